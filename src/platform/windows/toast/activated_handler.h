// The delegates a toast's events call: free-threaded objects (they answer IAgileObject and
// marshal through the free-threaded marshaller) that call their callback on whatever thread
// Windows raises the event. The callbacks must themselves be safe to call late.
#pragma once

#include <functional>

#include "toast/com.h"

namespace norvo::win::winrt {

// Each is null only when there is no memory for it.
ComPtr<IToastActivatedHandler> make_activated_handler(std::function<void()> on_click);
// The reason is TimedOut's, say, when the system does not say.
ComPtr<IToastDismissedHandler> make_dismissed_handler(std::function<void(ToastDismissalReason)> on_dismissed);
ComPtr<IToastFailedHandler> make_failed_handler(std::function<void(HRESULT)> on_failed);

}  // namespace norvo::win::winrt

// The delegate the Activated event of a toast calls: a free-threaded object (it answers
// IAgileObject and marshals through the free-threaded marshaller) that calls its callback on
// whatever thread Windows raises the event. The callback must itself be safe to call late.
#pragma once

#include <functional>

#include "toast/com.h"

namespace norvo::win::winrt {

// Null only when there is no memory for it.
ComPtr<IToastActivatedHandler> make_activated_handler(std::function<void()> on_click);

}  // namespace norvo::win::winrt

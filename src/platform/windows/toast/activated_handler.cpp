#include "toast/activated_handler.h"

#include <new>
#include <utility>

#include "shell/diagnostics.h"

namespace norvo::win::winrt {
namespace {

// One delegate interface I, whose Invoke takes the toast and Args; `Callback` turns the
// arguments into what the program's callback wants.
template <typename I, typename Args, typename Callback>
class Delegate final : public ComObject<Delegate<I, Args, Callback>, I, IAgileObject> {
 public:
  explicit Delegate(Callback callback) : callback_(std::move(callback)) {}
  Delegate(const Delegate&) = delete;
  Delegate& operator=(const Delegate&) = delete;

  // Aggregates the free-threaded marshaller; without it the object is still agile.
  HRESULT make_free_threaded() noexcept {
    return CoCreateFreeThreadedMarshaler(static_cast<I*>(this), marshaller_.put());
  }

  // IMarshal is the aggregated marshaller's, when there is one.
  HRESULT query_other(REFIID riid, void** out) noexcept {
    if (IsEqualIID(riid, kIidIMarshal) && marshaller_) return marshaller_->QueryInterface(riid, out);
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE Invoke(IToastNotification*, Args* args) noexcept override {
    try {
      callback_(args);
    } catch (...) {
      // Nothing of it may reach Windows.
    }
    return S_OK;
  }

 private:
  const Callback callback_;
  ComPtr<IUnknown> marshaller_;
};

template <typename I, typename Args, typename Callback>
ComPtr<I> make_delegate(Callback callback) {
  using Object = Delegate<I, Args, Callback>;
  ComPtr<I> handler;
  try {
    handler = Object::make(std::move(callback));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (const HRESULT hr = static_cast<Object*>(handler.get())->make_free_threaded(); FAILED(hr)) {
    shell::report_failure("a notification's event handler has no free-threaded marshaller",
                          failure(system_message(hr)));
  }
  return handler;
}

}  // namespace

ComPtr<IToastActivatedHandler> make_activated_handler(std::function<void()> on_click) {
  // The argument is not needed: the callback already knows its notification.
  return make_delegate<IToastActivatedHandler, IInspectable>([on_click = std::move(on_click)](IInspectable*) {
    if (on_click) on_click();
  });
}

ComPtr<IToastDismissedHandler> make_dismissed_handler(std::function<void(ToastDismissalReason)> on_dismissed) {
  return make_delegate<IToastDismissedHandler, IToastDismissedEventArgs>(
      [on_dismissed = std::move(on_dismissed)](IToastDismissedEventArgs* args) {
        ToastDismissalReason reason = ToastDismissalReason_TimedOut;
        if (args && FAILED(args->get_Reason(&reason))) reason = ToastDismissalReason_TimedOut;
        if (on_dismissed) on_dismissed(reason);
      });
}

ComPtr<IToastFailedHandler> make_failed_handler(std::function<void(HRESULT)> on_failed) {
  return make_delegate<IToastFailedHandler, IToastFailedEventArgs>(
      [on_failed = std::move(on_failed)](IToastFailedEventArgs* args) {
        HRESULT code = E_FAIL;
        if (args && FAILED(args->get_ErrorCode(&code))) code = E_FAIL;
        if (on_failed) on_failed(code);
      });
}

}  // namespace norvo::win::winrt

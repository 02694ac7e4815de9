#include "toast/activated_handler.h"

#include <new>
#include <utility>

#include "shell/diagnostics.h"

namespace norvo::win::winrt {
namespace {

class ActivatedHandler final : public ComObject<ActivatedHandler, IToastActivatedHandler, IAgileObject> {
 public:
  explicit ActivatedHandler(std::function<void()> on_click) : on_click_(std::move(on_click)) {}
  ActivatedHandler(const ActivatedHandler&) = delete;
  ActivatedHandler& operator=(const ActivatedHandler&) = delete;

  // Aggregates the free-threaded marshaller; without it the object is still agile.
  HRESULT make_free_threaded() noexcept {
    return CoCreateFreeThreadedMarshaler(static_cast<IToastActivatedHandler*>(this), marshaller_.put());
  }

  // IMarshal is the aggregated marshaller's, when there is one.
  HRESULT query_other(REFIID riid, void** out) noexcept {
    if (IsEqualIID(riid, kIidIMarshal) && marshaller_) return marshaller_->QueryInterface(riid, out);
    return E_NOINTERFACE;
  }

  // The sender and the argument are not needed: the callback already knows its notification.
  HRESULT STDMETHODCALLTYPE Invoke(IToastNotification*, IInspectable*) noexcept override {
    try {
      if (on_click_) on_click_();
    } catch (...) {
      // Nothing of it may reach Windows.
    }
    return S_OK;
  }

 private:
  const std::function<void()> on_click_;
  ComPtr<IUnknown> marshaller_;
};

}  // namespace

ComPtr<IToastActivatedHandler> make_activated_handler(std::function<void()> on_click) {
  ComPtr<IToastActivatedHandler> handler;
  try {
    handler = ActivatedHandler::make(std::move(on_click));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (const HRESULT hr = static_cast<ActivatedHandler*>(handler.get())->make_free_threaded(); FAILED(hr)) {
    shell::report_failure("a notification's click handler has no free-threaded marshaller", failure(system_message(hr)));
  }
  return handler;
}

}  // namespace norvo::win::winrt

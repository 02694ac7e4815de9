#include "toast/activated_handler.h"

#include <atomic>
#include <new>
#include <utility>

namespace norvo::win::winrt {
namespace {

class ActivatedHandler final : public IToastActivatedHandler, public IAgileObject {
 public:
  explicit ActivatedHandler(std::function<void()> on_click) : on_click_(std::move(on_click)) {}
  ActivatedHandler(const ActivatedHandler&) = delete;
  ActivatedHandler& operator=(const ActivatedHandler&) = delete;

  // Aggregates the free-threaded marshaller; without it the object is still agile.
  void make_free_threaded() noexcept {
    (void)CoCreateFreeThreadedMarshaler(static_cast<IToastActivatedHandler*>(this), marshaller_.put());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == kIidIUnknown || riid == IToastActivatedHandler::iid) {
      *out = static_cast<IToastActivatedHandler*>(this);
    } else if (riid == kIidIAgileObject) {
      *out = static_cast<IAgileObject*>(this);
    } else if (riid == kIidIMarshal && marshaller_) {
      return marshaller_->QueryInterface(riid, out);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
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
  ~ActivatedHandler() = default;

  std::atomic<ULONG> refs_{1};
  const std::function<void()> on_click_;
  ComPtr<IUnknown> marshaller_;
};

}  // namespace

ComPtr<IToastActivatedHandler> make_activated_handler(std::function<void()> on_click) {
  auto* handler = new (std::nothrow) ActivatedHandler(std::move(on_click));
  if (!handler) return nullptr;
  handler->make_free_threaded();
  ComPtr<IToastActivatedHandler> out = ComPtr<IToastActivatedHandler>::share(handler);
  handler->Release();  // the one from construction; `out` holds it now
  return out;
}

}  // namespace norvo::win::winrt

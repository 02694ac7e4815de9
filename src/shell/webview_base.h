// The web view as the application sees it, written once over a platform's engine: addresses
// resolved against the local origin, calls from other threads queued to the main thread, and
// one rule for a view whose window or application is gone.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_base.h"

namespace norvo::shell {

class WebViewBase : public WebView, public std::enable_shared_from_this<WebViewBase> {
 public:
  // Run at once on the main thread, queued to it from elsewhere. They fail once the window is
  // gone or the application has ended; a call queued meanwhile is dropped.
  Status navigate(std::string_view address) final;
  Status evaluate_script(std::string_view script) final;

  // Main thread: the window is gone, calls fail from now on.
  void detach();

 protected:
  WebViewBase(std::shared_ptr<detail::AppLink> link, std::string local_origin)
      : link_(std::move(link)), local_origin_(std::move(local_origin)) {}

  // --- Hooks, main thread, only while the view is usable ---
  // `address` is absolute.
  virtual void native_navigate(const std::string& address) = 0;
  virtual void native_evaluate(const std::string& script) = 0;
  // After detach(): what the view still holds of its engine may go.
  virtual void native_detach() {}

 private:
  enum class Op { navigate, script };
  Status run(Op op, std::string text);
  Status usable() const;  // the failure once the window or the application is gone

  std::shared_ptr<detail::AppLink> link_;
  std::string local_origin_;
  std::atomic<bool> detached_{false};
};

}  // namespace norvo::shell

#include "shell/webview_base.h"

#include "core/local_origin/local_origin.h"

namespace norvo::shell {

Status WebViewBase::navigate(std::string_view address) {
  return run(Op::navigate, local_origin::resolve_address(address, local_origin_));
}

Status WebViewBase::evaluate_script(std::string_view script) { return run(Op::script, std::string(script)); }

Status WebViewBase::usable() const {
  if (detached_) return failure("the window is gone");
  std::lock_guard lock(link_->mutex);
  if (link_->ended) return failure("the application has ended");
  return {};
}

Status WebViewBase::run(Op op, std::string text) {
  if (auto status = usable(); !status) return status;
  auto perform = [op](WebViewBase& view, const std::string& argument) {
    if (!view.usable()) return;
    if (op == Op::navigate) view.native_navigate(argument);
    else view.native_evaluate(argument);
  };
  if (link_->on_main_thread()) {
    perform(*this, text);
    return {};
  }
  return detail::post(link_, [self = shared_from_this(), perform, text = std::move(text)](AppBase&) {
    perform(*self, text);
  });
}

void WebViewBase::detach() {
  detached_ = true;
  native_detach();
}

}  // namespace norvo::shell

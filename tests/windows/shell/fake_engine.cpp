#include "fake_engine.h"

namespace norvo::win {
namespace test {
namespace {

FakeEngineState* state = new FakeEngineState();  // one test at a time, on the main thread

class FakeEngine final : public WebEngine {
 public:
  FakeEngine() { state->alive = true; }
  ~FakeEngine() override { state->alive = false; }
  void navigate(const std::string& address) override { state->calls.push_back("navigate " + address); }
  void execute_script(const std::string& script) override { state->calls.push_back("script " + script); }
  std::string address() const override { return "http://norvo.localhost/index.html"; }
  void set_bounds(const RECT& bounds) override { state->bounds = bounds; }
  void set_visible(bool visible) override { state->calls.push_back(visible ? "visible 1" : "visible 0"); }
  void focus() override { state->calls.push_back("focus"); }
};

// Delivers `done` from the message loop, as the real engine does.
constexpr UINT kDeliver = WM_APP + 77;

LRESULT CALLBACK deliver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == kDeliver) {
    auto* done = reinterpret_cast<std::function<void(Result<std::unique_ptr<WebEngine>>)>*>(lparam);
    (*done)(std::unique_ptr<WebEngine>(std::make_unique<FakeEngine>()));
    delete done;
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

FakeEngineState& fake_engine() { return *state; }

void reset_fake_engine() { *state = FakeEngineState(); }

std::unique_ptr<WebEngine> make_fake_engine() { return std::make_unique<FakeEngine>(); }

}  // namespace test

void create_web_engine(HWND parent, WebEngineSettings settings, WebEngineEvents events,
                       std::function<void(Result<std::unique_ptr<WebEngine>>)> done) {
  auto& s = test::fake_engine();
  s.parent = parent;
  s.settings = std::move(settings);
  s.events = std::move(events);
  switch (s.start) {
    case test::FakeEngineState::Start::fail_now:
      done(failure(s.failure));
      return;
    case test::FakeEngineState::Start::never:
      s.pending_done = std::move(done);
      return;
    case test::FakeEngineState::Start::ready_later: {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = test::deliver_proc;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"NorvoFakeEngineDeliver";
      RegisterClassW(&window_class);
      HWND courier = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
      PostMessageW(courier, test::kDeliver, 0,
                   reinterpret_cast<LPARAM>(new std::function<void(Result<std::unique_ptr<WebEngine>>)>(std::move(done))));
      return;
    }
  }
}

}  // namespace norvo::win

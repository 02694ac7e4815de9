// A recording stand-in for the web engine, linked into the tests in place of WebView2's:
// the Win32 window is tested against it for everything around the engine.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "web_engine.h"

namespace norvo::win::test {

struct FakeEngineState {
  enum class Start { ready_later, fail_now, never };
  Start start = Start::ready_later;
  std::string failure = "the WebView2 Runtime is missing";

  // What the window asked and gave.
  HWND parent = nullptr;
  WebEngineSettings settings;
  WebEngineEvents events;
  std::vector<std::string> calls;  // "navigate <address>", "script <text>", "visible 0|1"
  RECT bounds{};
  bool alive = false;
  // `done` of a start that was told never to finish; the test may call it late.
  std::function<void(Result<std::unique_ptr<WebEngine>>)> pending_done;
};

// The state the next create_web_engine call uses and records into (fresh per test).
FakeEngineState& fake_engine();
void reset_fake_engine();
// An engine object for a `done` the test delivers itself.
std::unique_ptr<WebEngine> make_fake_engine();

}  // namespace norvo::win::test

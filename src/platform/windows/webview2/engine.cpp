// WebView2 behind the WebEngine interface.
#include "web_engine.h"

namespace norvo::win {

void create_web_engine(HWND, WebEngineSettings, WebEngineEvents,
                       std::function<void(Result<std::unique_ptr<WebEngine>>)> done) {
  done(failure("the WebView2 Runtime is missing"));
}

}  // namespace norvo::win

// The command channel's transport over the engine's web messages.
//
// A request is posted with the document's own address added as `url`; replies arrive as
// 'message' events. The native side trusts the engine's record of which document sent the
// message, not `url`. This engine has no separate script world, so the transport keeps its
// own reference to postMessage before the page's scripts run.
#pragma once

#include <string>
#include <string_view>

#include "shell/page_channel.h"

namespace norvo::win::webview2 {

inline constexpr std::string_view channel_transport = R"js(  var webview = window.chrome && window.chrome.webview;
  if (webview) {
    var post = webview.postMessage.bind(webview);
    send = function (request) {
      request.url = document.URL;
      post(request);
    };
    webview.addEventListener('message', function (event) {
      settle(event.data);
    });
  })js";

inline const std::string channel_script = shell::page_channel::script(channel_transport);

// This engine runs document scripts in every frame; the program's belong to the top one.
inline std::string top_frame_only(std::string_view script) {
  std::string out = "if (window === window.top) {\n";
  out += script;
  out += "\n}\n";
  return out;
}

}  // namespace norvo::win::webview2

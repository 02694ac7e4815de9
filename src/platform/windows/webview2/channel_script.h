// The page side of the command channel over the engine's web messages.
//
// A page gets `window.__NORVO_IPC__.invoke(command, args) -> Promise`. Each call is posted as
// {id, command, args (JSON text, "" for none), url (the document's own address)}; the native
// side answers {id, ok, value} and the promise settles with the value or an Error. The
// native side trusts the engine's record of which document sent the message, not `url`.
// This engine has no separate script world, so the shim keeps its own references to what it
// needs before the page's scripts run.
#pragma once

#include <string>
#include <string_view>

namespace norvo::win::webview2 {

inline constexpr std::string_view channel_script = R"js((function () {
  'use strict';
  if (window.top !== window.self || window.__NORVO_IPC__) return;
  var webview = window.chrome && window.chrome.webview;
  var post = webview ? webview.postMessage.bind(webview) : null;
  var stringify = JSON.stringify;
  var pending = Object.create(null);
  var nextId = 0;
  if (webview) {
    webview.addEventListener('message', function (event) {
      var reply = event.data;
      if (!reply || typeof reply.id !== 'number') return;
      var entry = pending[reply.id];
      if (!entry) return;
      delete pending[reply.id];
      if (reply.ok) entry.resolve(reply.value);
      else entry.reject(new Error(String(reply.value)));
    });
  }
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      if (!post) throw new Error('command channel unavailable');
      var text = '';
      if (args !== undefined) {
        text = stringify(args);
        if (typeof text !== 'string') throw new TypeError('arguments are not JSON');
      }
      nextId += 1;
      pending[nextId] = { resolve: resolve, reject: reject };
      post({ id: nextId, command: String(command), args: text, url: document.URL });
    });
  }
  Object.defineProperty(window, '__NORVO_IPC__', {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false, configurable: false, writable: false
  });
})();
)js";

// This engine runs document scripts in every frame; the program's belong to the top one.
inline std::string top_frame_only(std::string_view script) {
  std::string out = "if (window === window.top) {\n";
  out += script;
  out += "\n}\n";
  return out;
}

}  // namespace norvo::win::webview2

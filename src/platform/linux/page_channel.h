// The command channel's transport on this engine.
//
// The engine's message handler lives in an isolated script world that only the top frame's
// user script uses: page scripts (and every sub-frame, whatever its origin) cannot see it.
// The top frame's page gets `window.__NORVO_IPC__.invoke(command, args) -> Promise`, which
// passes each call to the isolated world as a DOM event; the isolated world posts it with
// the document's own address, and the reply travels back the same way.
#pragma once

#include <string>
#include <string_view>

#include "shell/page_channel.h"

namespace norvo::gtk::page_channel {

inline constexpr const char* world = "norvo-ipc";
inline constexpr const char* handler = "norvo";

// Runs in the isolated world of the top frame.
inline constexpr std::string_view isolated_script = R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers ? handlers.norvo : undefined;
  function reply(id, ok, value) {
    window.dispatchEvent(new CustomEvent('norvo-ipc-reply', {
      detail: JSON.stringify({ id: id, ok: ok, value: value })
    }));
  }
  window.addEventListener('norvo-ipc-request', function (event) {
    var request;
    try {
      request = JSON.parse(String(event.detail));
    } catch (err) {
      return;
    }
    if (!request || typeof request.id !== 'number') return;
    if (!channel) {
      reply(request.id, false, 'command channel unavailable');
      return;
    }
    channel.postMessage({
      url: document.URL,
      command: String(request.command),
      args: typeof request.args === 'string' ? request.args : ''
    }).then(function (value) {
      reply(request.id, true, value === undefined ? null : value);
    }, function (err) {
      reply(request.id, false, err && err.message !== undefined ? String(err.message) : String(err));
    });
  }, true);
})();
)js";

// The page's side of that transport: requests go to the isolated world as DOM events, with
// the engine's own references kept before any page script runs; replies come back the same
// way.
inline constexpr std::string_view page_transport = R"js(  var parse = JSON.parse;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent;
  send = function (request) {
    dispatch.call(window, new Custom('norvo-ipc-request', { detail: stringify(request) }));
  };
  window.addEventListener('norvo-ipc-reply', function (event) {
    var reply;
    try {
      reply = parse(String(event.detail));
    } catch (err) {
      return;
    }
    settle(reply);
  }, true);)js";

// Runs in the page's world of the top frame, before any other script.
inline const std::string page_script = shell::page_channel::script(page_transport);

}  // namespace norvo::gtk::page_channel

// The page side of the command channel, the same for every engine.
//
// The top frame's page gets `window.__NORVO_IPC__.invoke(command, args) -> Promise`, frozen and
// fixed before any of the page's own scripts run. Each call becomes a request {id, command,
// args (JSON text, "" for none)}; the native side answers {id, ok, value} and the promise
// settles with the value or an Error. How a request leaves the page and how its reply comes
// back is the engine's: its transport.
#pragma once

#include <string>
#include <string_view>

namespace norvo::shell::page_channel {

// A transport is script text run inside the channel's scope, before the page's scripts. It
// keeps its own references to what it uses, sets `send` to a function that passes a request
// on (left null, every call fails with "command channel unavailable"), and hands each reply
// object to `settle(reply)`. `stringify` is JSON.stringify as the page found it.
inline std::string script(std::string_view transport) {
  std::string out = R"js((function () {
  'use strict';
  if (window.top !== window.self || window.__NORVO_IPC__) return;
  var stringify = JSON.stringify;
  var pending = Object.create(null);
  var nextId = 0;
  var send = null;
  function settle(reply) {
    if (!reply || typeof reply.id !== 'number') return;
    var entry = pending[reply.id];
    if (!entry) return;
    delete pending[reply.id];
    if (reply.ok) entry.resolve(reply.value);
    else entry.reject(new Error(String(reply.value)));
  }
)js";
  out += transport;
  out += R"js(
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      if (!send) throw new Error('command channel unavailable');
      var text = '';
      if (args !== undefined) {
        text = stringify(args);
        if (typeof text !== 'string') throw new TypeError('arguments are not JSON');
      }
      nextId += 1;
      var id = nextId;
      pending[id] = { resolve: resolve, reject: reject };
      send({ id: id, command: String(command), args: text });
    });
  }
  Object.defineProperty(window, '__NORVO_IPC__', {
    value: Object.freeze({ invoke: invoke }),
    enumerable: false, configurable: false, writable: false
  });
})();
)js";
  return out;
}

}  // namespace norvo::shell::page_channel

// New-tab clicks: a link that would open a new tab or window (target "_blank", Ctrl- or
// Shift-click) goes to the default program instead, since the window has no tabs.
(function () {
  'use strict';

  if (window.__norvoNewTabInstalled || window.top !== window.self) {
    return;
  }
  window.__norvoNewTabInstalled = true;

  var PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

  function firstLink(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) {
        return path[i];
      }
    }
    return null;
  }

  function openExternal(url) {
    var ipc = window.__NORVO_IPC__;
    if (!ipc || typeof ipc.invoke !== 'function') {
      return;
    }
    try {
      Promise.resolve(ipc.invoke('open_external', { url: url })).catch(function () {});
    } catch (err) {
      // Refused: nothing more to do.
    }
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    var link = firstLink(event);
    if (!link || !link.hasAttribute('href')) {
      return;
    }
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    var url;
    try {
      url = new URL(link.href);
    } catch (err) {
      return;
    }
    if (PROTOCOLS.indexOf(url.protocol) < 0) {
      return;
    }
    event.preventDefault();
    openExternal(url.href);
  }, false);
})();

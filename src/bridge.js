// Page bridge: runs at the start of every main-frame document, before the page's own scripts.
// Native notifications, foreign links to the default programs, the unread count and the
// page-load report.
(function () {
  'use strict';

  if (window.__norvoBridgeInstalled || window.top !== window.self) {
    return;
  }
  window.__norvoBridgeInstalled = true;

  var AUTH_DOMAINS = "@NORVO_AUTH_DOMAINS@";
  var LOCAL_HOST = "@NORVO_LOCAL_HOST@";
  var EXTERNAL_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

  var openNotifications = {};
  var lastId = 0;
  var nativeOpen = window.open;

  function noop() {}

  // Calls a native command through the shell's page-side bridge; always a promise.
  function invoke(command, args) {
    var ipc = window.__NORVO_IPC__;
    if (!ipc || typeof ipc.invoke !== 'function') {
      return Promise.reject(new Error('IPC оболочки недоступен'));
    }
    try {
      // Commands without arguments are called without an argument object.
      return Promise.resolve(args === undefined ? ipc.invoke(command) : ipc.invoke(command, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function send(command, args) {
    invoke(command, args).catch(noop);
  }

  // String conversion that never throws: a value whose toString throws counts as empty.
  function text(value) {
    if (!value) {
      return '';
    }
    try {
      return String(value);
    } catch (err) {
      return '';
    }
  }

  var SURROGATE = /[\uD800-\uDFFF]/;

  // The text with every unpaired surrogate replaced by U+FFFD, as String.prototype.toWellFormed
  // does. A preview cut with slice() in the middle of an emoji would otherwise be sent as an
  // escape that is not text.
  function wellFormed(value) {
    if (typeof value.toWellFormed === 'function') {
      return value.toWellFormed();
    }
    if (!SURROGATE.test(value)) {
      return value;
    }
    var out = '';
    for (var i = 0; i < value.length; i++) {
      var unit = value.charCodeAt(i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        var next = value.charCodeAt(i + 1);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          out += value.charAt(i) + value.charAt(i + 1);
          i++;
        } else {
          out += '\uFFFD';
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out += '\uFFFD';
      } else {
        out += value.charAt(i);
      }
    }
    return out;
  }

  function option(options, name) {
    try {
      return options ? options[name] : undefined;
    } catch (err) {
      return undefined;
    }
  }

  // --- Notifications -------------------------------------------------------

  class NorvoNotification {
    constructor(title, options) {
      this.title = text(title);
      this.body = text(option(options, 'body'));
      this.tag = text(option(options, 'tag'));
      this.onclick = null;
      this.onclose = null;
      lastId += 1;
      this._id = lastId;
      openNotifications[this._id] = this;
      send('show_notification', {
        id: this._id, title: wellFormed(this.title), body: wellFormed(this.body), tag: wellFormed(this.tag),
      });
    }

    close() {
      delete openNotifications[this._id];
    }

    addEventListener(type, listener) {
      if (type === 'click') {
        this.onclick = listener;
      }
    }

    static requestPermission(callback) {
      if (typeof callback === 'function') {
        try {
          callback('granted');
        } catch (err) {
          // The page's callback failing must not lose the promise.
        }
      }
      return Promise.resolve('granted');
    }
  }
  Object.defineProperty(NorvoNotification, 'permission', {
    get: function () { return 'granted'; },
    enumerable: true,
  });

  window.Notification = NorvoNotification;

  window.__norvoNotificationClick = function (id, tag) {
    var notification = Object.prototype.hasOwnProperty.call(openNotifications, id)
      ? openNotifications[id] : undefined;
    if (notification && typeof notification.onclick === 'function') {
      try {
        notification.onclick.call(notification, { target: notification });
      } catch (err) {
        // The page's handler ran; its failure is its own.
      }
      return;
    }
    // The page reloaded since, or the notification was closed: route by tag.
    if (typeof tag === 'string' && tag.indexOf('chat-') === 0) {
      var chat;
      try {
        chat = encodeURIComponent(tag.slice(5));
      } catch (err) {
        return; // lone surrogate: not a chat identifier
      }
      window.location.href = '/chat?chat=' + chat;
    }
  };

  // --- In-app test and external addresses ----------------------------------

  function withoutWww(host) {
    return host.indexOf('www.') === 0 ? host.slice(4) : host;
  }

  function isInApp(url) {
    var own = window.location.origin;
    if (own !== 'null' && url.origin === own) {
      return true;
    }
    var host = url.hostname.toLowerCase();
    if (host !== '' && withoutWww(host) === withoutWww(window.location.hostname.toLowerCase())) {
      return true;
    }
    for (var i = 0; i < AUTH_DOMAINS.length; i++) {
      var domain = AUTH_DOMAINS[i];
      if (host === domain || host.slice(-(domain.length + 1)) === '.' + domain) {
        return true;
      }
    }
    return false;
  }

  // The absolute address to hand to the default programs, or null to leave it to the web view.
  function externalUrl(href) {
    var url;
    try {
      url = new URL(href, window.location.href);
    } catch (err) {
      return null;
    }
    if (EXTERNAL_PROTOCOLS.indexOf(url.protocol) < 0 || isInApp(url)) {
      return null;
    }
    return url.href;
  }

  function isWebUrl(url) {
    return url.indexOf('http:') === 0 || url.indexOf('https:') === 0;
  }

  // --- Link interception (capture phase, before the page's own handlers) ---

  document.addEventListener('click', function (event) {
    var target = event.target;
    var link = target && typeof target.closest === 'function' ? target.closest('a[href]') : null;
    if (!link || event.defaultPrevented) {
      return;
    }
    var url = externalUrl(link.getAttribute('href'));
    if (url && (link.getAttribute('target') === '_blank' || !isWebUrl(url))) {
      event.preventDefault();
      send('open_external', { url: url });
    }
  }, true);

  // --- window.open ---------------------------------------------------------

  // A page opens something outside only for the user's press, once for each press: a script
  // running on its own, or looping after one click, opens nothing more.
  var pressSpent = false;
  ['pointerdown', 'mousedown', 'keydown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.isTrusted) {
        pressSpent = false;
      }
    }, true);
  });

  function takePress() {
    var activation = navigator.userActivation;
    if ((activation && !activation.isActive) || pressSpent) {
      return false;
    }
    pressSpent = true;
    return true;
  }

  window.open = function open(href) {
    var url = href ? externalUrl(text(href)) : null;
    if (url) {
      if (takePress()) {
        send('open_external', { url: url });
      }
      return null;
    }
    // In-app and sign-in pop-ups stay in the web view and keep their opener.
    return nativeOpen.apply(window, arguments);
  };

  // --- Unread count (Badging API), on the site's own pages only ------------

  function onSite() {
    var base;
    try {
      base = new URL(String(window.__NORVO_BASE__));
    } catch (err) {
      return false;
    }
    var here = window.location;
    return here.protocol === base.protocol && here.port === base.port &&
      withoutWww(here.hostname.toLowerCase()) === withoutWww(base.hostname.toLowerCase());
  }

  function opened() {
    try {
      return !!window.opener;
    } catch (err) {
      return true;
    }
  }

  // The count as the API's unsigned long long with [EnforceRange]: a number that is not
  // finite or out of range is a TypeError.
  function badgeCount(contents) {
    var value = Number(contents);
    if (!isFinite(value)) {
      throw new TypeError('setAppBadge: the count must be a finite number');
    }
    value = Math.trunc(value);
    if (value < 0 || value > Number.MAX_SAFE_INTEGER) {
      throw new TypeError('setAppBadge: the count is out of range');
    }
    return value;
  }

  function setBadge(count) {
    return invoke('set_badge', { count: count }).then(noop, noop);
  }

  // A window the site opened (a pop-up) is not the main window: its counts are not ours.
  if (onSite() && !opened()) {
    var badging = {
      setAppBadge: function setAppBadge(contents) {
        // No argument asks for a mark without a number: there is no number to show.
        if (contents === undefined) {
          return Promise.resolve();
        }
        var count;
        try {
          count = badgeCount(contents);
        } catch (err) {
          return Promise.reject(err);
        }
        return setBadge(count);
      },
      clearAppBadge: function clearAppBadge() {
        return setBadge(0);
      },
    };
    Object.keys(badging).forEach(function (name) {
      try {
        Object.defineProperty(window.navigator, name, {
          value: badging[name], writable: true, configurable: true, enumerable: true,
        });
      } catch (err) {
        // A page that froze navigator keeps what it has.
      }
    });
  }

  // --- Page-load report ----------------------------------------------------

  var protocol = window.location.protocol;
  if ((protocol === 'http:' || protocol === 'https:') && window.location.hostname !== LOCAL_HOST) {
    var entry = null;
    if (window.performance && typeof window.performance.getEntriesByType === 'function') {
      entry = window.performance.getEntriesByType('navigation')[0] || null;
    }
    if (entry && entry.responseStatus >= 500) {
      send('page_failed', { url: window.location.href });
    } else if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', function () {
        send('page_ready');
      }, { once: true });
    } else {
      send('page_ready');
    }
  }
})();

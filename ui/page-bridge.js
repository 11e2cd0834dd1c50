// window.__CORVANE__, the page's one way to the launcher: invoke, event.listen,
// app and window. Whoever shows the page puts it into the main frame before
// the page's own scripts run, calling this one function with its transport:
//   calls      where a command is POSTed: 'ipc://localhost/' (the window) or
//              '/ipc/' (the loopback test host)
//   frame_key  sent with every call; only the main frame ever holds it, so
//              the launcher refuses calls made from any other frame
//   events     null: the launcher hands events to __deliver itself (the
//              window); else the address of a server-sent event stream
//   shell      true: the version and the window buttons are the shell's
//              built-ins; false: the version is `version` and the window
//              buttons do nothing
//   shots      where screenshots are read: 'cvshot://localhost' (the window)
//              or '/cvshot' (the test host), then /<instance>/<file>
((transport) => {
  'use strict';
  // A frame inside the page gets nothing, and a second run keeps the first.
  if (window.top !== window || window.__CORVANE__) return;
  // The element that carried this script (the test host's) leaves the page
  // with the key in it.
  if (document.currentScript) document.currentScript.remove();
  // Kept before the page's scripts run: a later change to window.fetch never
  // sees a call or its key.
  const send = window.fetch.bind(window);
  const listeners = new Map();

  function failureText(text) {
    try {
      const value = JSON.parse(text);
      if (typeof value === 'string') return value;
    } catch (_) {
      // not JSON (the unknown-command answer): the text itself is the message
    }
    return text;
  }

  async function invoke(name, args, options) {
    const extra = {};
    for (const [key, value] of Object.entries((options && options.headers) || {})) extra[key] = String(value);
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const headers = {
      ...extra,
      'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
      'x-cv-frame': transport.frame_key,
    };
    const request = { method: 'POST', headers, body: bytes ? args : JSON.stringify(args === undefined ? {} : args) };
    // The request holds its own copy of the body from here on: a file of
    // hundreds of MB is not kept while the command runs.
    args = null;
    const sent = send(transport.calls + encodeURIComponent(name), request);
    request.body = null;
    let answer;
    try {
      answer = await sent;
    } catch (error) {
      throw `Couldn't reach the launcher (${(error && error.message) || error})`;
    }
    if (!answer.ok) throw failureText(await answer.text());
    const type = answer.headers.get('Content-Type') || '';
    return type.startsWith('application/json') ? answer.json() : answer.arrayBuffer();
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry(payload); } catch (error) { console.error(error); }
    }
  }

  // The event stream opens with the first listener; a stream that fails to
  // open must not leave listen() waiting forever.
  let stream = null;
  let opened = Promise.resolve();
  function follow(event) {
    if (!transport.events) return;
    if (!stream) {
      stream = new EventSource(transport.events);
      opened = new Promise((resolve) => {
        stream.addEventListener('open', () => resolve(), { once: true });
        stream.addEventListener('error', () => resolve(), { once: true });
      });
    }
    stream.addEventListener(event, (message) => {
      let payload;
      try {
        payload = JSON.parse(message.data);
      } catch (_) {
        return;
      }
      deliver(event, payload);
    });
  }

  function listen(event, handler) {
    if (!listeners.has(event)) {
      listeners.set(event, new Set());
      follow(event);
    }
    const entry = (payload) => handler({ event, payload });
    listeners.get(event).add(entry);
    return opened.then(() => () => {
      const set = listeners.get(event);
      if (set) set.delete(entry);
    });
  }

  // A built-in of the shell, or what stands in for it without one.
  const builtin = (name, otherwise = null) => () =>
    (transport.shell ? invoke('shell:' + name, {}) : Promise.resolve(otherwise));
  const dragToggle = builtin('window|drag_toggle_maximize');
  const api = Object.freeze({
    invoke,
    event: Object.freeze({ listen }),
    app: Object.freeze({ getVersion: builtin('app|version', transport.version) }),
    window: Object.freeze({
      minimize: builtin('window|minimize'),
      toggleMaximize: builtin('window|toggle_maximize'),
      close: builtin('window|close'),
      isMinimized: builtin('window|is_minimized', false),
      startDragging: builtin('window|start_dragging'),
    }),
    shots: String(transport.shots || ''),
    __deliver: deliver,
  });
  Object.defineProperty(window, '__CORVANE__', { value: api, writable: false, configurable: false });

  // Only a press on the marked element itself counts: buttons and links inside
  // the bar keep their clicks.
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.hasAttribute('data-cv-drag-region')) return;
    e.preventDefault();
    (e.detail === 2 ? dragToggle() : api.window.startDragging()).catch((error) => console.error(error));
  }, true);
})

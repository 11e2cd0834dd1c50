#include "shell/page_script.hpp"

namespace cv::shell {

std::string_view page_script() {
  static constexpr std::string_view script = R"JS((() => {
  'use strict';
  if (window.__CORVANE__) return;
  const base = 'ipc://localhost/';
  const listeners = new Map();

  async function invoke(name, args, options) {
    const headers = {};
    const extra = (options && options.headers) || {};
    for (const key of Object.keys(extra)) headers[key] = String(extra[key]);
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(args === undefined ? {} : args);
    }
    let answer;
    try {
      answer = await fetch(base + encodeURIComponent(name), { method: 'POST', headers, body });
    } catch (error) {
      throw String((error && error.message) || error);
    }
    const type = answer.headers.get('Content-Type') || '';
    if (answer.ok) {
      return type.startsWith('application/json') ? answer.json() : answer.arrayBuffer();
    }
    const text = await answer.text();
    let message = text;
    try {
      const parsed = JSON.parse(text);
      if (typeof parsed === 'string') message = parsed;
    } catch (_) {
      // not JSON: the text itself is the message
    }
    throw message;
  }

  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = (payload) => handler({ event, payload });
    listeners.get(event).add(entry);
    return Promise.resolve(() => {
      const set = listeners.get(event);
      if (set) set.delete(entry);
    });
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry(payload); } catch (error) { console.error(error); }
    }
  }

  const builtin = (name) => () => invoke('shell:' + name, {});
  const api = Object.freeze({
    invoke,
    event: Object.freeze({ listen }),
    app: Object.freeze({ getVersion: builtin('app|version') }),
    window: Object.freeze({
      minimize: builtin('window|minimize'),
      toggleMaximize: builtin('window|toggle_maximize'),
      close: builtin('window|close'),
      isMinimized: builtin('window|is_minimized'),
      startDragging: builtin('window|start_dragging'),
    }),
    __deliver: deliver,
  });
  Object.defineProperty(window, '__CORVANE__', { value: api, writable: false, configurable: false });

  // Only a press on the marked element itself counts: buttons and links inside
  // the bar keep their clicks.
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.hasAttribute('data-cv-drag-region')) return;
    e.preventDefault();
    const name = e.detail === 2 ? 'window|drag_toggle_maximize' : 'window|start_dragging';
    invoke('shell:' + name, {}).catch((error) => console.error(error));
  }, true);
})();
)JS";
  return script;
}

std::string event_script(std::string_view event, const ordered_json& payload) {
  auto literal = [](const auto& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  };
  return "window.__CORVANE__ && window.__CORVANE__." + std::string(kDeliverEvent) + "(" +
         literal(ordered_json(std::string(event))) + ", " + literal(payload) + ");";
}

}  // namespace cv::shell

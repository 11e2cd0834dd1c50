#include "bridge_script.hpp"

#include <algorithm>
#include <cctype>

#include "main/endpoints.hpp"

namespace cv::test {

namespace {

// Keep the object's shape identical to the window's: the page cannot tell
// the transports apart.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const version = '@VERSION@';
  let source = null;
  let ready = null;

  function events() {
    if (!source) {
      source = new EventSource('/events');
      // A stream that fails to open must not leave listen() waiting forever.
      ready = new Promise((resolve) => {
        source.addEventListener('open', () => resolve(), { once: true });
        source.addEventListener('error', () => resolve(), { once: true });
      });
    }
    return ready;
  }

  function failureText(text) {
    try {
      const value = JSON.parse(text);
      if (typeof value === 'string') return value;
    } catch (_) { /* the unknown-command answer is plain text */ }
    return text;
  }

  async function invoke(name, args, options) {
    const headers = {};
    for (const [key, value] of Object.entries((options && options.headers) || {})) {
      headers[key] = String(value);
    }
    let body;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(args === undefined ? {} : args);
    }
    let response;
    try {
      response = await fetch('/ipc/' + encodeURIComponent(name), { method: 'POST', headers, body });
    } catch (error) {
      throw `Couldn't reach the launcher (${error})`;
    }
    if (!response.ok) throw failureText(await response.text());
    const type = response.headers.get('Content-Type') || '';
    return type.startsWith('application/json') ? response.json() : response.arrayBuffer();
  }

  function listen(name, handler) {
    const wait = events();
    const deliver = (message) => {
      let payload;
      try {
        payload = JSON.parse(message.data);
      } catch (_) {
        return;
      }
      handler({ event: name, payload });
    };
    source.addEventListener(name, deliver);
    return wait.then(() => () => source.removeEventListener(name, deliver));
  }

  const nothing = () => Promise.resolve();
  Object.defineProperty(window, '__CORVANE__', {
    value: Object.freeze({
      invoke,
      event: Object.freeze({ listen }),
      app: Object.freeze({ getVersion: () => Promise.resolve(version) }),
      window: Object.freeze({
        minimize: nothing,
        toggleMaximize: nothing,
        close: nothing,
        isMinimized: () => Promise.resolve(false),
        startDragging: nothing,
      }),
    }),
    writable: false,
    configurable: false,
  });
})();
)JS";

std::size_t find_ignoring_case(const std::string& text, std::string_view needle) {
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
  return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

}  // namespace

std::string bridge_script() {
  std::string script(kScript);
  script.replace(script.find("@VERSION@"), 9, kVersion);
  return script;
}

std::string with_bridge(std::string html) {
  const std::string tag = "<script src=\"" + std::string(kBridgePath) + "\"></script>\n";
  auto at = find_ignoring_case(html, "<script");
  if (at == std::string::npos) at = find_ignoring_case(html, "</head>");
  if (at == std::string::npos) at = 0;
  html.insert(at, tag);
  return html;
}

}  // namespace cv::test

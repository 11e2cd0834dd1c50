// The page's one way to the backend: the global object the transport puts in
// before this script runs (the window's ipc scheme, or the loopback test host).

const api = window.__CORVANE__;

export const hasBridge = Boolean(api);

// A screenshot's address: the transport's base, then the instance id and the
// file name, each percent-encoded.
export function shotAddress(instance, file) {
  return `${api.shots}/${encodeURIComponent(instance)}/${encodeURIComponent(file)}`;
}

// A command's answer, or a rejection carrying the backend's sentence.
export function invoke(name, args = {}, options = undefined) {
  return api.invoke(name, args, options);
}

// Byte-body commands: header values must be printable ASCII.
export function invokeBytes(name, bytes, headers = {}) {
  const clean = {};
  for (const [key, value] of Object.entries(headers)) clean[key] = headerValue(value);
  return api.invoke(name, bytes, { headers: clean });
}

export function headerValue(text) {
  return String(text).replace(/[^\x20-\x7E]/g, '_');
}

export function listen(name, handler) {
  return api.event.listen(name, (message) => handler(message.payload));
}

export function appVersion() {
  return api.app.getVersion();
}

export const appWindow = {
  minimize: () => api.window.minimize(),
  toggleMaximize: () => api.window.toggleMaximize(),
  close: () => api.window.close(),
  isMinimized: () => api.window.isMinimized(),
};

// The sentence of a rejection, whatever shape the transport gave it.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

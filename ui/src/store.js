// The page's own preferences in local storage, every key beginning "cv.".
// Storage that fails is ignored: a read then gives nothing.

export function readKey(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key, value) {
  try {
    window.localStorage.setItem(key, String(value));
  } catch {
    // only the remembered preference is lost
  }
}

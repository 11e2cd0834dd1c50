// Number, size and time wording shared by every view, and the one reading of
// a list in an answer.

// An answer's list, or none when the answer holds something else.
export const listOf = (value) => (Array.isArray(value) ? value : []);

// A formatter made at its first use: making one loads the locale's data,
// which the first frame and most views never need.
export function onFirstUse(make) {
  let made = null;
  return () => {
    made ??= make();
    return made;
  };
}

const thousands = onFirstUse(() => new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 }));

export function withSeparators(n) {
  return thousands().format(Number(n) || 0);
}

// "1 mod", "3 mods".
export function counted(n, one, many) {
  const count = Number(n) || 0;
  return `${count} ${count === 1 ? one : many}`;
}

// Mebibytes as gigabytes: 4096 -> "4 GB", 4608 -> "4.5 GB".
export function gigabytes(mb) {
  const gb = mb / 1024;
  return `${Number.isInteger(gb) ? gb : gb.toFixed(1)} GB`;
}

export function byteSize(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return n < 10240 ? `${(n / 1024).toFixed(1)} KB` : `${Math.round(n / 1024)} KB`;
  return n < 10485760 ? `${(n / 1048576).toFixed(1)} MB` : `${Math.round(n / 1048576)} MB`;
}

const relative = onFirstUse(() => new Intl.RelativeTimeFormat('en', { numeric: 'always' }));

// Time since `thenMs`, in English relative wording.
export function timeAgo(thenMs, nowMs = Date.now()) {
  const seconds = Math.max(0, (nowMs - thenMs) / 1000);
  if (seconds < 60) return 'just now';
  const minutes = seconds / 60;
  if (minutes < 60) return relative().format(-Math.floor(minutes), 'minute');
  const hours = minutes / 60;
  if (hours < 24) return relative().format(-Math.floor(hours), 'hour');
  const days = hours / 24;
  if (days < 7) return relative().format(-Math.floor(days), 'day');
  const weeks = days / 7;
  if (weeks < 4.35) return relative().format(-Math.floor(weeks), 'week');
  const months = weeks / 4.35;
  if (months < 12) return relative().format(-Math.floor(months), 'month');
  return relative().format(-Math.floor(months / 12), 'year');
}

// The last-played line; `lastPlayed` is in unix seconds, 0 for never.
export function lastPlayedText(lastPlayed, nowMs = Date.now()) {
  return lastPlayed ? `Played ${timeAgo(lastPlayed * 1000, nowMs)}` : 'Never played';
}

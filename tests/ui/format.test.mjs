// The page's number, size and time wording, run directly in node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { byteSize, gigabytes, lastPlayedText, timeAgo, withSeparators } from '../../ui/src/format.js';

test('mebibytes as gigabytes', () => {
  const cases = [[4096, '4 GB'], [4608, '4.5 GB'], [1024, '1 GB'], [4100, '4.0 GB'], [32768, '32 GB'], [1536, '1.5 GB']];
  for (const [mb, text] of cases) assert.equal(gigabytes(mb), text, String(mb));
});

test('byte sizes', () => {
  const cases = [
    [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [10239, '10.0 KB'], [10240, '10 KB'],
    [524288, '512 KB'], [1048576, '1.0 MB'], [5767168, '5.5 MB'], [10485760, '10 MB'], [734003200, '700 MB'],
  ];
  for (const [n, text] of cases) assert.equal(byteSize(n), text, String(n));
});

test('times since, in English relative wording', () => {
  const now = Date.parse('2026-03-01T12:00:00Z');
  const minute = 60 * 1000;
  const day = 24 * 60 * minute;
  const cases = [
    [0, 'just now'], [59 * 1000, 'just now'], [minute, '1 minute ago'], [59 * minute, '59 minutes ago'],
    [60 * minute, '1 hour ago'], [23 * 60 * minute, '23 hours ago'], [day, '1 day ago'], [6 * day, '6 days ago'],
    [7 * day, '1 week ago'], [30 * day, '4 weeks ago'], [31 * day, '1 month ago'], [364 * day, '11 months ago'],
    [366 * day, '1 year ago'], [3 * 366 * day, '3 years ago'],
  ];
  for (const [ago, text] of cases) assert.equal(timeAgo(now - ago, now), text, `${ago} ms`);
  assert.equal(lastPlayedText(0, now), 'Never played');
  assert.equal(lastPlayedText((now - 2 * day) / 1000, now), 'Played 2 days ago');
});

test('thousands separators', () => {
  const cases = [[0, '0'], [999, '999'], [1000, '1,000'], [1234567, '1,234,567']];
  for (const [n, text] of cases) assert.equal(withSeparators(n), text);
});

// The page's one rule for stale answers: of the requests of one kind, only
// the newest one's answer is drawn. next() starts a request and gives its
// current(), true until a later next() or drop(); now() gives the current()
// of the request already running, for a step that must not start another.
export function newest() {
  let count = 0;
  const asOf = (mine) => () => mine === count;
  return {
    next: () => asOf(++count),
    now: () => asOf(count),
    drop: () => { count += 1; },
  };
}

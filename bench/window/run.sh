#!/usr/bin/env bash
# The window's start, measured from outside under Xvfb: time to the window
# being mapped, to the page's first command and to the first painted frame
# (more than 16 colours), and the PSS of every process of the launcher 10 s
# after start. Each run has fresh data and cache folders; the figures are the
# median of the runs. Other WebKit programs running meanwhile share pages
# with the launcher and lower its PSS: the summary says how many there were.
# Run by hand, never by ctest.
#   bench/window/run.sh [LAUNCHER [RUNS]]     (default build/src/shell/corvane-launcher-probe, 5)
# The launcher must be the probe build: the shipped one writes no marks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=$(realpath "${1:-$here/../../build/src/shell/corvane-launcher-probe}")
runs=${2:-5}

if [[ ${BENCH_WINDOW_INSIDE:-} != 1 ]]; then
  BENCH_WINDOW_INSIDE=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$launcher" "$runs"
fi

out=$(mktemp -d)
trap 'rm -rf "$out" 2>/dev/null || true' EXIT
for i in $(seq 1 "$runs"); do
  tmp=$out/run$i
  mkdir -p "$tmp/data" "$tmp/config" "$tmp/home" "$tmp/cache"
  XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home XDG_CACHE_HOME=$tmp/cache \
    python3 "$here/watch.py" "$launcher" 10 >>"$out/runs.jsonl"
  sleep 1
done
python3 - "$out/runs.jsonl" <<'PY'
import json, statistics, sys
runs = [json.loads(line) for line in open(sys.argv[1])]
def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None
print(f"{len(runs)} runs, median (each run's figures after the colon)")
for key, label in [("mapped_ms", "window mapped"), ("first_command_ms", "first command"),
                   ("first_frame_ms", "first painted frame")]:
    print(f"  {label:22} {median([r[key] for r in runs])} ms : {[r[key] for r in runs]}")
print(f"  {'PSS, all processes':22} {median([r['pss_mib'] for r in runs])} MiB : {[r['pss_mib'] for r in runs]}")
print(f"    (other processes sharing WebKit's pages: {[r['others_sharing'] for r in runs]})")
names = sorted({p['name'] for r in runs for p in r['processes']})
for name in names:
    pss = [sum(p['pss_kib'] for p in r['processes'] if p['name'] == name) / 1024 for r in runs]
    threads = [sum(p['threads'] for p in r['processes'] if p['name'] == name) for r in runs]
    print(f"    {name:20} {median(pss):.1f} MiB PSS, {median(threads)} threads")
PY

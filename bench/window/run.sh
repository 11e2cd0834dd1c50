#!/usr/bin/env bash
# The window's start against a bare web view (bench_window: a GTK window with
# one WebKit view showing a static page from a custom scheme), measured from
# outside under Xvfb: time to the window being mapped, to the page's first
# command and to the first painted frame (more than 16 colours), the CPU
# seconds of all processes in the first 10 s, the PSS of all processes at 10 s
# and the CPU used from then on while idle. Rounds are interleaved (bare,
# launcher, bare, launcher, ...) so that a machine busy with other work slows
# both alike: the ratios are the median of each round's launcher / bare, and
# hold when the absolute figures are inflated. Each start has fresh data and
# cache folders. Other WebKit programs running meanwhile share pages with the
# one measured and lower its PSS: the summary says how many there were.
# Run by hand, never by ctest.
#   bench/window/run.sh [LAUNCHER [ROUNDS [BARE]]]
#     (default build/src/shell/corvane-launcher-probe, 5, build/bench/window/bench_window)
# The launcher must be the probe build: the shipped one writes no marks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
launcher=$(realpath "${1:-$here/../../build/src/shell/corvane-launcher-probe}")
rounds=${2:-5}
bare=$(realpath "${3:-$here/../../build/bench/window/bench_window}")
sample_at=10
idle_for=10

# A session bus of its own: on a desktop's bus a launcher already running
# would take each start over, and nothing would be measured.
if [[ ${BENCH_WINDOW_INSIDE:-} != 1 ]]; then
  BENCH_WINDOW_INSIDE=1 exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$launcher" "$rounds" "$bare"
fi

out=$(mktemp -d)
trap 'rm -rf "$out" 2>/dev/null || true' EXIT
start_one() {  # NAME TITLE PROGRAM ROUND
  local tmp=$out/$1-$4
  mkdir -p "$tmp/data" "$tmp/config" "$tmp/home" "$tmp/cache"
  XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home XDG_CACHE_HOME=$tmp/cache \
    python3 "$here/watch.py" "$2" "$3" "$sample_at" "$idle_for" >>"$out/$1.jsonl"
  sleep 1
}
for i in $(seq 1 "$rounds"); do
  start_one bare "Bare web view" "$bare" "$i"
  start_one launcher "Corvane Launcher" "$launcher" "$i"
done

python3 - "$out/bare.jsonl" "$out/launcher.jsonl" <<'PY'
import json, statistics, sys
bare = [json.loads(line) for line in open(sys.argv[1])]
ours = [json.loads(line) for line in open(sys.argv[2])]

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None

def ratio(key):
    pairs = [(o[key], b[key]) for o, b in zip(ours, bare) if o[key] is not None and b[key]]
    return median([o / b for o, b in pairs])

def text(value, digits=0):
    return "-" if value is None else f"{value:.{digits}f}"

print(f"{len(ours)} interleaved rounds; median, then the ratio: median of each round's launcher / bare")
print(f"  {'':26} {'bare':>9} {'launcher':>9} {'ratio':>6}   launcher's rounds")
rows = [("mapped_ms", "window mapped, ms", 0), ("first_command_ms", "first command, ms", 0),
        ("first_frame_ms", "first painted frame, ms", 0), ("cpu_s", "CPU in the first 10 s, s", 2),
        ("pss_mib", "PSS at 10 s, MiB", 1), ("idle_cpu_pct", "idle CPU after, % of a core", 2)]
for key, label, digits in rows:
    r = ratio(key) if key != "first_command_ms" else None
    print(f"  {label:26} {text(median([b.get(key) for b in bare]), digits):>9} "
          f"{text(median([o.get(key) for o in ours]), digits):>9} {text(r, 2):>6}   "
          f"{[o.get(key) for o in ours]}")
print(f"    (other processes sharing WebKit's pages, bare: {[b['others_sharing'] for b in bare]}, "
      f"launcher: {[o['others_sharing'] for o in ours]})")
for who, runs in (("bare", bare), ("launcher", ours)):
    names = sorted({p['name'] for r in runs for p in r['processes']})
    for name in names:
        pss = [sum(p['pss_kib'] for p in r['processes'] if p['name'] == name) / 1024 for r in runs]
        threads = [sum(p['threads'] for p in r['processes'] if p['name'] == name) for r in runs]
        cpu = [sum(p['cpu_s'] for p in r['processes'] if p['name'] == name) for r in runs]
        print(f"    {who:9} {name:20} {median(pss):.1f} MiB PSS, {median(threads)} threads, "
              f"{median(cpu):.2f} s CPU")
PY

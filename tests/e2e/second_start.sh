#!/usr/bin/env bash
# A second start beside a running launcher, under Xvfb on a session bus of
# the test's own: it hands on the startup id and activation token the desktop
# gave it, and the first window is presented with the startup id; when the
# first launcher does not answer on the bus (stopped), the second gives up
# within a few seconds and the data folder's lock refuses it with its
# sentence, leaving the first running.
#   second_start.sh LAUNCHER
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  for log in "$tmp"/*.log; do
    [[ -s $log ]] && { echo "== $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

# Waits up to 20 s for pid to end; true once it has.
ended_within_bound() {
  local pid=$1
  for _ in $(seq 1 80); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.25
  done
  return 1
}

inside() {
  local launcher=$1 tmp=$2 id leader code monitor said
  "$launcher" >"$tmp/first.log" 2>&1 &
  first=$!
  trap 'kill -CONT "$first" 2>/dev/null; kill "$first" 2>/dev/null || true' EXIT
  for _ in $(seq 1 120); do
    id=$(xdotool search --onlyvisible --pid "$first" --name '^Corvane Launcher$' 2>/dev/null | head -n 1 || true)
    [[ -n $id ]] && break
    kill -0 "$first" 2>/dev/null || fail "the first launcher ended before its window showed"
    sleep 0.25
  done
  [[ -n $id ]] || fail "the first launcher showed no window within 30 s"

  # What the second start sends on the bus, as the first receives it.
  dbus-monitor --session "type='method_call',member='Activate'" >"$tmp/bus.log" 2>&1 &
  monitor=$!
  # A monitor loses its own name on the bus once it watches.
  for _ in $(seq 1 40); do
    grep -q 'member=NameLost' "$tmp/bus.log" && break
    sleep 0.25
  done
  grep -q 'member=NameLost' "$tmp/bus.log" || fail "dbus-monitor did not start watching"
  code=0
  DESKTOP_STARTUP_ID=second-start_TIME4242 XDG_ACTIVATION_TOKEN=token-of-the-desktop \
    timeout 20 "$launcher" >"$tmp/second.log" 2>&1 || code=$?
  ((code == 0)) || fail "a second start ended with $code"
  # GDK keeps the display's startup id on the client leader window.
  leader=$(xprop -id "$id" WM_CLIENT_LEADER | sed -n 's/.*window id # //p')
  [[ -n $leader ]] || fail "the window has no client leader"
  local startup=
  for _ in $(seq 1 40); do
    startup=$(xprop -id "$leader" _NET_STARTUP_ID)
    [[ $startup == *'"second-start_TIME4242"' ]] && break
    sleep 0.25
  done
  [[ $startup == *'"second-start_TIME4242"' ]] || fail "the first window was not presented with the second start's id: $startup"
  kill "$monitor"
  wait "$monitor" 2>/dev/null || true
  # A dictionary entry prints its key and, on the next line, its value.
  grep -A1 '"desktop-startup-id"' "$tmp/bus.log" | grep -qF '"second-start_TIME4242"' ||
    fail "the second start did not hand on its startup id"
  grep -A1 '"activation-token"' "$tmp/bus.log" | grep -qF '"token-of-the-desktop"' ||
    fail "the second start did not hand on its activation token"

  # A first launcher that owns the name but cannot answer. Without a display
  # the refusal is only the sentence on stderr.
  kill -STOP "$first"
  env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" >/dev/null 2>"$tmp/stopped.log" &
  local second=$!
  ended_within_bound "$second" || { kill "$second"; fail "a second start still waited after 20 s for a launcher that does not answer"; }
  code=0
  wait "$second" || code=$?
  kill -CONT "$first"
  said=$(cat "$tmp/stopped.log")
  ((code == 101)) || fail "a second start beside a stopped launcher ended with $code, not 101"
  [[ $said == "the launcher could not start: Another Corvane Launcher is already using the data folder. Close it before starting a new one." ]] ||
    fail "a second start beside a stopped launcher said: $said"
  kill -0 "$first" 2>/dev/null || fail "a second start ended the first"
  echo "second start passed"
}

if [[ ${1:-} == --inside ]]; then
  shift
  inside "$@"
  exit 0
fi

launcher=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT
mkdir -p "$tmp/data" "$tmp/config" "$tmp/home" "$tmp/cache"
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home XDG_CACHE_HOME=$tmp/cache
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$(realpath "$0")" --inside "$launcher" "$tmp"

#!/usr/bin/env bash
# A second start beside a running launcher, under Xvfb on a session bus of
# the test's own: it hands on the startup id and activation token the desktop
# gave it, and the first window is presented with the startup id; when the
# first launcher does not answer on the bus (stopped), the second gives up
# within a few seconds and the data folder's lock refuses it with its
# sentence, leaving the first running. Beside a first still starting (held
# in its start by the GTK module SLOW_START, past the bus's answer bound),
# the second waits for it and hands over. Each first is closed as a player
# closes it and must end with 0. What each launcher wrote is printed when the
# test ends, passed or failed, once every launcher has ended: a sanitizer's
# report at a launcher's end reaches ctest's log.
#   second_start.sh LAUNCHER CLOSE_WINDOW SLOW_START
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to 20 s for pid to end; true once it has.
ended_within_bound() {
  local pid=$1
  for _ in $(seq 1 80); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.25
  done
  return 1
}

# The visible main window of a launcher's process, waited for up to 60 s.
window_of() {
  local pid=$1 id=
  for _ in $(seq 1 240); do
    id=$(xdotool search --onlyvisible --pid "$pid" --name '^Corvane Launcher$' 2>/dev/null | head -n 1 || true)
    [[ -n $id ]] && break
    kill -0 "$pid" 2>/dev/null || fail "the launcher ended before its window showed"
    sleep 0.25
  done
  [[ -n $id ]] || fail "the launcher showed no window within 60 s"
  echo "$id"
}

# Fails unless the window was presented with the startup id (GDK keeps the
# display's startup id on the client leader window).
presented_with() {
  local id=$1 startup_id=$2 leader startup=
  leader=$(xprop -id "$id" WM_CLIENT_LEADER | sed -n 's/.*window id # //p')
  [[ -n $leader ]] || fail "the window has no client leader"
  for _ in $(seq 1 40); do
    startup=$(xprop -id "$leader" _NET_STARTUP_ID)
    [[ $startup == *"\"$startup_id\"" ]] && return 0
    sleep 0.25
  done
  fail "the window was not presented with the second start's id: $startup"
}

# Closes the window as a player does; the launcher must end with 0.
close_launcher() {
  local pid=$1 id=$2 code=0
  "$close_window" "$id" || fail "could not ask the window to close"
  ended_within_bound "$pid" || fail "closing the window left the launcher running"
  wait "$pid" || code=$?
  ((code == 0)) || fail "closing the window ended the launcher with $code"
}

# Whether pid holds a file lock (the data folder's is its only one).
holds_a_lock() {
  local pid=$1 locks
  locks=$(cat /proc/locks)
  awk -v pid="$pid" '$2 == "FLOCK" && $5 == pid { found = 1 } END { exit !found }' <<<"$locks"
}

# On a failure: the launchers still running are ended and awaited, so their
# output is whole.
end_launchers() {
  local pid
  for pid in ${first:-} ${slow:-}; do
    kill -0 "$pid" 2>/dev/null || continue
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

inside() {
  local launcher=$1 tmp=$2 id monitor said code
  "$launcher" >"$tmp/first.log" 2>&1 &
  first=$!
  trap end_launchers EXIT
  id=$(window_of "$first")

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
  presented_with "$id" second-start_TIME4242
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
  close_launcher "$first" "$id"

  # A first launcher still starting: it holds the bus name and the data
  # folder, and answers once its window's loop runs, seconds later.
  GTK_MODULES=$slow_start "$launcher" >"$tmp/slow-first.log" 2>&1 &
  slow=$!
  for _ in $(seq 1 240); do
    holds_a_lock "$slow" && break
    kill -0 "$slow" 2>/dev/null || fail "the slow launcher ended before it took the data folder"
    sleep 0.25
  done
  holds_a_lock "$slow" || fail "the slow launcher did not take the data folder within 60 s"
  code=0
  DESKTOP_STARTUP_ID=while-starting_TIME77 env -u DISPLAY -u WAYLAND_DISPLAY \
    timeout 60 "$launcher" >"$tmp/while-starting.log" 2>&1 || code=$?
  ((code == 0)) || fail "a second start beside a launcher still starting ended with $code: $(cat "$tmp/while-starting.log")"
  id=$(window_of "$slow")
  presented_with "$id" while-starting_TIME77
  close_launcher "$slow" "$id"
  echo "second start passed"
}

if [[ ${1:-} == --inside ]]; then
  shift
  launcher=$1 close_window=$2 slow_start=$3
  inside "$launcher" "$4"
  exit 0
fi

launcher=$(realpath "$1")
close_window=$(realpath "$2")
slow_start=$(realpath "$3")
source "$(dirname "$0")/launcher_folders.sh"
# The test's own bound ends it ahead of ctest's, which kills without a word,
# so the launchers' output is still shown.
code=0
timeout -k 10 170 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
  "$(realpath "$0")" --inside "$launcher" "$close_window" "$slow_start" "$tmp" || code=$?
((code != 124)) || fail "the second start test did not end within 170 s"
exit "$code"

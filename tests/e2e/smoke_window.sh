#!/usr/bin/env bash
# Smoke test of the real window: starts the launcher's window under Xvfb with
# its own data folders (the build with the probe, corvane-launcher-probe; the
# shipped one has none) and checks that an undecorated, centred window opens, that
# the page loads and is answered through the real bridge (the shell's probe,
# CV_SHELL_PROBE_FILE: JSON and byte calls, refusals, an event from a worker,
# the 3D preview drawing a skin), that a page of another origin is refused, that the
# screen is not blank, that a second start brings the window forward (or is
# refused by the data folder's lock where no session bus joins the two), and
# that the page's close button ends the process with 0. The shipped launcher,
# started without a display, must say so and end with 101. The screenshot
# stays in the build folder. What each launcher wrote is printed when the test
# ends, passed or failed: a launcher that died says why there, and a
# sanitizer's report on standard error reaches ctest's log.
#   smoke_window.sh LAUNCHER PROBE_LAUNCHER OUT_DIR
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# Every wait below bounds a fault only: the sanitized window on a loaded
# machine (the whole suite at twice the cores) takes many times as long as
# it does alone.

# The map state of the window, and whether it has the input focus.
window_state() {
  local id=$1 info focus
  info=$(xwininfo -id "$id")
  focus=$(xdotool getwindowfocus)
  echo "$(sed -n 's/.*Map State: //p' <<<"$info") $(((focus == id)) && echo focused || echo unfocused)"
}

# A second start in the session brings the first window forward, even from
# hiding (as behind the tray), and ends with 0, taking nothing. Without the
# session bus the data folder's lock refuses it, in a box whose sentence (on
# stderr too once the box is closed) names no path.
second_start() {
  local launcher=$1 id=$2 tmp=$3 code=0 state said
  xdotool windowunmap --sync "$id"
  [[ $(window_state "$id") == "IsUnMapped unfocused" ]] || fail "the window did not hide: $(window_state "$id")"
  timeout 60 "$launcher" >"$tmp/second.log" 2>&1 || code=$?
  ((code == 0)) || fail "a second start ended with $code"
  [[ ! -s $tmp/second.log ]] || fail "a second start wrote to its output"
  for _ in $(seq 1 160); do
    state=$(window_state "$id")
    [[ $state == "IsViewable focused" ]] && break
    sleep 0.25
  done
  [[ $state == "IsViewable focused" ]] || fail "a second start left the first window $state"

  env -u DBUS_SESSION_BUS_ADDRESS "$launcher" >/dev/null 2>"$tmp/lone.log" &
  local lone=$! box=
  for _ in $(seq 1 240); do
    box=$(xdotool search --onlyvisible --pid "$lone" 2>/dev/null | head -n 1 || true)
    [[ -n $box ]] && break
    kill -0 "$lone" 2>/dev/null || break
    sleep 0.25
  done
  [[ -n $box ]] || { kill "$lone" 2>/dev/null; fail "a start without the bus showed no refusal"; }
  xdotool windowfocus --sync "$box" key Escape
  code=0
  timeout 30 tail --pid="$lone" -f /dev/null || { kill "$lone" 2>/dev/null; fail "closing the refusal left the start running"; }
  wait "$lone" || code=$?
  said=$(cat "$tmp/lone.log")
  ((code == 101)) || fail "a refused start ended with $code, not 101"
  [[ $said == "the launcher could not start: Another Corvane Launcher is already using the data folder. Close it before starting a new one." ]] ||
    fail "a refused start said: $said"
  kill -0 "$pid" 2>/dev/null || fail "a second start ended the first"
}

inside() {
  local launcher=$1 out=$2 tmp=$3
  local probe=$tmp/probe.json log=$tmp/launcher.log
  # Arguments are not the launcher's business; these must change nothing.
  CV_SHELL_PROBE_FILE=$probe "$launcher" --help --display=:999 >"$log" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT

  for _ in $(seq 1 480); do
    [[ -s $probe ]] && break
    kill -0 "$pid" 2>/dev/null || fail "the launcher ended before its page answered"
    sleep 0.25
  done
  [[ -s $probe ]] || fail "no probe report within 120 s"

  # Outputs are read whole before grep: with pipefail, grep -q leaving early
  # would fail the pipeline on the writer's SIGPIPE.
  local tree id props
  tree=$(xwininfo -root -tree)
  id=$(awk '/"Corvane Launcher"/ && / 1200x760\+/ && !id {id = $1} END {print id}' <<<"$tree")
  [[ -n $id ]] || { echo "$tree" >&2; fail "no 1200x760 window titled Corvane Launcher"; }
  # Xvfb is 1280x800, so centred means at 40,20.
  grep '"Corvane Launcher"' <<<"$tree" | grep ' 1200x760+40+20 ' >/dev/null || fail "the window is not centred"
  props=$(xprop -id "$id" _MOTIF_WM_HINTS WM_NORMAL_HINTS _NET_WM_ICON)
  # Motif hints: flags 0x2 (decorations given) and decorations 0x0 (none).
  grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0,' <<<"$props" || fail "the window asks for native decorations"
  grep -q 'minimum size: 980 by 620' <<<"$props" || fail "no 980x620 minimum size"
  grep -q 'Icon (16 x 16)' <<<"$props" || fail "the window has no icon"

  local expected=(
    '"page": "cv://localhost/index.html"'
    '"prefers_dark_theme_at_start": false'
    '"prefers_dark_theme": true'
    '"bridge": "object"'
    '"title": "Corvane Launcher"'
    '"memory_mb": 4096'
    '"version": "0.5.0"'
    '"minimised": false'
    '"hide": "Command shell:window|hide not allowed by ACL"'
    '"unknown": "Command no_such_command not found"'
    '"inline_script_ran": false'
    '"raw_from_json": "No file came through."'
    '"event": "probe"'
    "\"shot\": \"200 image/png $shot_size\""
    '"shot_picture": "4x3"'
    '"text": "a</script>'
    '"add_account_hit": "the button"'
    '"frame_blank": "undefined, save_settings 403, open_url 403"'
    '"frame_srcdoc": "undefined, save_settings 403, open_url 403"'
  )
  for line in "${expected[@]}"; do
    grep -qF -- "$line" "$probe" || { cat "$probe" >&2; fail "probe report lacks: $line"; }
  done
  # The 3D preview drew the skin in the window's WebGL: each part's colour shows.
  grep -qE '"preview3d": "head [1-9][0-9]{2,}, body [1-9][0-9]{2,}, arms [1-9][0-9]{2,}, legs [1-9][0-9]{2,}"' "$probe" ||
    { cat "$probe" >&2; fail "the 3D preview did not draw the skin"; }
  # A byte body reaches the command as bytes, so it gets past the "no file" refusal.
  grep -q '"raw_from_bytes": "No file came through."' "$probe" && fail "a byte body arrived as JSON"
  grep -q '"raw_from_bytes"' "$probe" || fail "the byte-body call was not answered"
  grep -qE '"foreign": "(refused: |answered 403 )' "$probe" || { cat "$probe" >&2; fail "a page of another origin was answered"; }
  # The foreign page and the frames asked save_settings for 2048 MB: nothing may have been written.
  local settings=$XDG_DATA_HOME/CorvaneLauncher/settings.json
  if [[ -e $settings ]] && grep -q 2048 "$settings"; then fail "a foreign page or a frame changed the settings"; fi

  # The page paints a moment after it loads: wait for more than a few colours.
  local shot=$out/smoke-window.png colours=0
  for _ in $(seq 1 120); do
    import -window root "$shot"
    colours=$(identify -format '%k' "$shot")
    ((colours > 16)) && break
    sleep 0.25
  done
  ((colours > 16)) || fail "the screen looks blank ($colours colours, see $shot)"
  kill -0 "$pid" 2>/dev/null || fail "the launcher ended early"
  # The picture kept is the play view with the seeded card, once the page's
  # opening (under 3.4 s) has gone.
  sleep 4
  import -window root "$shot"

  second_start "$launcher" "$id" "$tmp"

  # The page's own close button, pressed with the pointer, ends the process with 0.
  local at x y
  at=$(sed -n 's/.*"close_at": "\([0-9]*,[0-9]*\)".*/\1/p' "$probe")
  [[ -n $at ]] || fail "the page has no close button"
  x=$((40 + ${at%,*})) y=$((20 + ${at#*,}))
  # The page's opening may still cover it and take the first press.
  for _ in $(seq 1 6); do
    xdotool mousemove "$x" "$y" click 1
    for _ in $(seq 1 20); do
      kill -0 "$pid" 2>/dev/null || break 2
      sleep 0.25
    done
  done
  kill -0 "$pid" 2>/dev/null && fail "pressing close left the launcher running"
  local code=0
  wait "$pid" || code=$?
  ((code == 0)) || fail "closing the window ended the launcher with $code"
  echo "window smoke test passed ($colours colours in $shot)"
}

if [[ ${1:-} == --inside ]]; then
  shift
  inside "$@"
  exit 0
fi

launcher=$(realpath "$1")
probe_launcher=$(realpath "$2")
out=$(realpath "$3")
mkdir -p "$out"
source "$(dirname "$0")/launcher_folders.sh"
# One instance, already installed and played so that nothing is fetched for
# it, for the play view to show; and one screenshot of it for the page to read
# through the cvshot scheme.
demo=$XDG_DATA_HOME/CorvaneLauncher/instances/demo
shots=$demo/minecraft/screenshots
mkdir -p "$shots"
cat >"$demo/instance.json" <<'JSON'
{
  "id": "demo",
  "name": "Demo World",
  "version": "1.20.1",
  "loader": "fabric",
  "loader_version": "0.16.10",
  "profile": "fabric-loader-0.16.10-1.20.1",
  "created": 1700000000,
  "last_played": 1700000000,
  "play_seconds": 5400
}
JSON
convert -size 4x3 xc:'#D8BC8D' "png:$shots/shot one.png"
shot_size=$(stat -c %s "$shots/shot one.png")
export shot_size

# Without a display the application cannot be built: the sentence and 101.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" >/dev/null 2>"$tmp/no-display.log"
code=$?
set -e
errors=$(cat "$tmp/no-display.log")
((code == 101)) || fail "without a display the exit code is $code, not 101"
[[ $errors == "the launcher could not start: "* ]] || fail "without a display stderr says: $errors"

# A session bus of its own: the launchers of this test meet there and nowhere
# else. The test's own bound ends it ahead of ctest's, which kills without a
# word, so the launchers' output is still shown.
code=0
timeout -k 10 300 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$(realpath "$0")" --inside "$probe_launcher" "$out" "$tmp" || code=$?
((code != 124)) || fail "the window test did not end within 300 s"
exit "$code"

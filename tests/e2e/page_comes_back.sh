#!/usr/bin/env bash
# A window that outlives its page: the probe build of the launcher under Xvfb,
# its web requests routed to corvane-test-fakes, installs a pack in its page
# whose one file is a held download; with the job held, the test ends the
# page's web process as the out-of-memory killer would; a sign-in waits in
# the page too, and the tab's session storage holds a value. The page must come
# back, answer through the real bridge, show the job on its card, the
# sign-in's dialog with the same code, and the kept value; once the
# download is let go, the job leaves the card and the file is on disk. Ended
# three times more in a row, the page is not started again: a message box
# says so, and its Close ends the launcher with 0. Any step it cannot set up
# fails the test. What each process wrote is printed when the test ends.
#   page_comes_back.sh PROBE_LAUNCHER TEST_FAKES
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# The page's web process: the launcher's descendant running WebKitWebProcess.
web_process_of() {
  local launcher=$1 line pid ppid
  declare -A parent=()
  local -a webs=()
  while read -r pid ppid line; do
    parent[$pid]=$ppid
    [[ $line == *WebKitWebProcess* ]] && webs+=("$pid")
  done < <(ps -e -o pid=,ppid=,args=)
  for pid in "${webs[@]}"; do
    local at=$pid
    while [[ -n ${parent[$at]:-} && $at != 1 ]]; do
      at=${parent[$at]}
      [[ $at == "$launcher" ]] && { echo "$pid"; return 0; }
    done
  done
  return 1
}

# Waits up to 120 s for the web process other than the one given.
new_web_process() {
  local launcher=$1 old=${2:-} web=
  for _ in $(seq 1 480); do
    web=$(web_process_of "$launcher" || true)
    [[ -n $web && $web != "$old" ]] && { echo "$web"; return 0; }
    kill -0 "$launcher" 2>/dev/null || fail "the launcher ended (its web process was $old)"
    sleep 0.25
  done
  fail "no new web process within 120 s (the old one was ${old:-none})"
}

# Waits up to 120 s for the probe's report to hold key, then prints its value.
report_of() {
  local key=$1 value=
  for _ in $(seq 1 480); do
    if [[ -s $report ]]; then
      value=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(json.dumps(r[sys.argv[2]]) if sys.argv[2] in r else "")' "$report" "$key")
      [[ -n $value ]] && { echo "$value"; return 0; }
    fi
    kill -0 "$pid" 2>/dev/null || fail "the launcher ended before the probe noted $key"
    sleep 0.25
  done
  [[ -s $report ]] && cat "$report" >&2
  fail "the probe noted no $key within 120 s"
}

# Waits up to 120 s for the probe to count n pages loaded.
loaded() {
  local n=$1
  for _ in $(seq 1 480); do
    [[ $(report_of loads) -ge $n ]] && return 0
    sleep 0.25
  done
  fail "no page load $n within 120 s"
}

# Whether the JSON value holds what python's expression over it says.
holds() {
  local value=$1 check=$2
  python3 -c 'import json,sys; v=json.loads(sys.argv[1]); sys.exit(0 if eval(sys.argv[2]) else 1)' "$value" "$check"
}

inside() {
  local launcher=$1 fakes_exe=$2
  out=$3 tmp=$4
  report=$tmp/probe.json
  # The fakes serve until their input ends: it is the test's descriptor 3.
  mkfifo "$tmp/fakes.in"
  "$fakes_exe" <"$tmp/fakes.in" >"$tmp/fakes.out" 2>"$tmp/fakes.log" &
  fakes=$!
  exec 3>"$tmp/fakes.in"
  pid=
  trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null || true; exec 3>&- 2>/dev/null || true; wait "$fakes" 2>/dev/null || true' EXIT
  local first=
  for _ in $(seq 1 240); do
    first=$(head -n 1 "$tmp/fakes.out" 2>/dev/null || true)
    [[ -n $first ]] && break
    kill -0 "$fakes" 2>/dev/null || fail "the fakes ended before they served"
    sleep 0.25
  done
  [[ $first == '{'*'"routes"'* ]] || fail "the fakes said no routes: $first"

  # A pack whose one file waits at the fakes' file host until told.
  python3 - "$tmp/held.mrpack" <<'PY' || fail "could not make the pack"
import hashlib, json, sys, zipfile
body = b"held kept\n"
index = {"formatVersion": 1, "game": "minecraft", "versionId": "1", "name": "Held Pack",
         "files": [{"path": "config/held.txt", "hashes": {"sha1": hashlib.sha1(body).hexdigest()},
                    "downloads": ["https://cdn.modrinth.com/data/held/kept"], "fileSize": len(body)}],
         "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.16.10"}}
with zipfile.ZipFile(sys.argv[1], "w") as pack:
    pack.writestr("modrinth.index.json", json.dumps(index))
PY

  CV_SHELL_PROBE_FILE=$report CV_SHELL_PROBE_PACK=$tmp/held.mrpack CV_SHELL_PROBE_FAKES=$first \
    "$launcher" >"$tmp/launcher.log" 2>&1 3>&- &
  pid=$!

  local held web again done_ id
  held=$(report_of held)
  holds "$held" 'v["cards"].get("held-pack") == "Installing Held Pack"' ||
    fail "the first page did not show the held install: $held"
  holds "$held" 'v["signin"] and v["kept"] == "kept"' ||
    fail "the first page did not wait for a sign-in: $held"
  web=$(web_process_of "$pid") || fail "the launcher has no web process"
  kill -KILL "$web"

  # The page comes back: it answers through the bridge and shows the job.
  again=$(report_of again)
  holds "$again" 'v["memory_mb"] == 4096' || fail "the page started again did not answer: $again"
  holds "$again" 'v["jobs"] == {"held-pack": ["Installing Held Pack"]}' ||
    fail "list_jobs did not name the held install: $again"
  holds "$again" 'v["cards"].get("held-pack") == "Installing Held Pack" and v["status"] == "Held Pack: Installing Held Pack"' ||
    fail "the page started again did not show the held install: $again"
  holds "[$held, $again]" 'v[1]["signin"] == v[0]["signin"]' ||
    fail "the page started again did not show the waiting sign-in's code: $again"
  holds "$again" 'v["kept"] == "kept"' ||
    fail "the page started again lost the tab's session storage: $again"
  web=$(new_web_process "$pid" "$web")

  echo "open kept" >&3
  done_=$(report_of done)
  holds "$done_" 'v["cards"].get("held-pack") == "" and v["status"] == "Ready"' ||
    fail "the job stayed on the page after its download was let go: $done_"
  [[ $(cat "$XDG_DATA_HOME/CorvaneLauncher/instances/held-pack/minecraft/config/held.txt") == "held kept" ]] ||
    fail "the pack's file is not on disk"
  import -window root "$out/page-came-back.png" || true

  # Three more ends in a row: two more starts, then a message box.
  local main
  main=$(xdotool search --onlyvisible --pid "$pid" --name '^Corvane Launcher$' | head -n 1) ||
    fail "no window of the launcher"
  local n
  for n in 3 4; do
    kill -KILL "$web"
    web=$(new_web_process "$pid" "$web")
    loaded "$n"
  done
  kill -KILL "$web"
  local box=
  for _ in $(seq 1 240); do
    box=$(xdotool search --onlyvisible --pid "$pid" --name '^Corvane Launcher$' 2>/dev/null | grep -vx "$main" | head -n 1 || true)
    [[ -n $box ]] && break
    kill -0 "$pid" 2>/dev/null || fail "the launcher ended when its page could not start again"
    sleep 0.25
  done
  [[ -n $box ]] || fail "no message box once the page was not started again"
  sleep 1
  if web=$(web_process_of "$pid"); then fail "the page was started a fifth time ($web)"; fi
  import -window root "$out/page-gave-up.png" || true
  xdotool windowfocus --sync "$box" key Return
  local code=0
  timeout 30 tail --pid="$pid" -f /dev/null || fail "closing the message box left the launcher running"
  wait "$pid" || code=$?
  ((code == 0)) || fail "closing the message box ended the launcher with $code"
  echo "the page came back after its web process ended, and gave up after four ends in a row"
}

if [[ ${1:-} == --inside ]]; then
  shift
  inside "$@"
  exit 0
fi

launcher=$(realpath "$1")
fakes_exe=$(realpath "$2")
out=$(realpath "$3")
mkdir -p "$out"
for tool in xvfb-run dbus-run-session xdotool import python3 ps; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
source "$(dirname "$0")/launcher_folders.sh"
code=0
timeout -k 10 300 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$(realpath "$0")" --inside "$launcher" "$fakes_exe" "$out" "$tmp" || code=$?
((code != 124)) || fail "the test did not end within 300 s"
exit "$code"

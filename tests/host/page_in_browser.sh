#!/usr/bin/env bash
# The page through the loopback host in headless chromium: the HTTP bridge's
# global object, get_settings and the app version reach the page's text.
# The host's output is printed when the test ends, passed or failed, and a
# host that does not stop in order with 0 fails it.
#   page_in_browser.sh <corvane-test-host>
set -euo pipefail
host_exe=$1

work=$(mktemp -d)
host_pid=
cleanup() {
  local code=$? ended=0
  if [[ -n $host_pid ]]; then
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || ended=$?
  fi
  for file in host.out host.err; do
    [[ -s $work/$file ]] && { echo "--- the test host's $file:"; cat "$work/$file"; }
  done
  rm -rf "$work"
  if ((ended != 0)); then echo "the test host ended with $ended"; code=1; fi
  exit "$code"
}
trap cleanup EXIT

mkdir -p "$work/data" "$work/config" "$work/home"
# The Corvane service and the update site (the page asks for a clip) lead nowhere.
XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config HOME=$work/home \
  "$host_exe" --port 0 --route api.corvane.net=127.0.0.1:1 --route updates.corvane.net=127.0.0.1:1 \
  >"$work/host.out" 2>"$work/host.err" &
host_pid=$!

port=
for _ in $(seq 100); do
  line=$(head -n 1 "$work/host.out" 2>/dev/null || true)
  if [[ $line == "listening on 127.0.0.1:"* ]]; then port=${line##*:}; break; fi
  sleep 0.1
done
[[ -n $port ]] || { echo "the host did not say its port"; exit 1; }

# The DOM is taken once the page marks its start-up answered: the load event
# comes before the start-up's answers, which nothing on the page waits for.
dom=$(cd "$(dirname "$0")/../.." && HOME=$work/home timeout 120 node --input-type=module -e '
import { chromium } from "playwright-core";
const browser = await chromium.launch({ executablePath: process.env.CV_CHROMIUM || "/usr/bin/chromium",
  headless: true, args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage();
  await page.goto(process.argv[1]);
  await page.waitForFunction(() => document.documentElement.dataset.loaded === "true", null, { timeout: 60000 });
  process.stdout.write(await page.content());
} finally {
  await browser.close();
}' "http://127.0.0.1:$port/")

fail=0
for want in '<title>Corvane Launcher</title>' 'id="version">v0.5.0<' 'id="memory-label">4 GB<' 'id="status-text">Ready<'; do
  if [[ $dom != *"$want"* ]]; then echo "missing from the page: $want"; fail=1; fi
done
if ((fail)); then echo "$dom"; exit 1; fi
echo "page ready through the loopback host"

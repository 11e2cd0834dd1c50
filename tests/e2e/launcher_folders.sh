# Sourced by the window tests, outside their display and bus: a folder of the
# test's own, $tmp, holding the launchers' data, config, home and cache
# folders and their output, $tmp/*.log. Every log is printed when the test
# ends, passed or failed, so a launcher that died says why there and a
# sanitizer's report on standard error reaches ctest's log. A web process
# that is still ending may write its caches while they go; a leftover
# temporary folder is no failure of the window.

# Under AddressSanitizer the window's libraries, built without frame pointers,
# hide who allocated a leak found at exit from the fast unwinder: the slow one
# shows it, so tests/sanitizers/lsan.supp can tell their leaks from ours.
if [[ -n ${ASAN_OPTIONS:-} ]]; then export ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0; fi

tmp=$(mktemp -d)
show_outputs() {
  local file
  for file in "$tmp"/*.log; do
    [[ -s $file ]] || continue
    echo "--- $(basename "$file"):" >&2
    cat "$file" >&2
  done
}
trap 'show_outputs; rm -rf "$tmp" 2>/dev/null || true' EXIT
mkdir -p "$tmp/data" "$tmp/config" "$tmp/home" "$tmp/cache"
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp/home XDG_CACHE_HOME=$tmp/cache

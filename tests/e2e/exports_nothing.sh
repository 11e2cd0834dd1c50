#!/usr/bin/env bash
# The window's executables export no symbol of their own, so the libraries
# they load bind their calls to their own code, never to ours. All their
# dynamic table may define is library data copied into the executable at
# load (a copy relocation: std::cout, environ, the sanitizers' flags).
#   exports_nothing.sh EXECUTABLE...
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
code=0
for exe in "$@"; do
  # Read whole first: a tool that fails must fail the test, not leave an
  # empty list that passes.
  relocations=$(readelf -rW "$exe") || fail "readelf could not read $exe"
  symbols=$(nm -D --defined-only "$exe") || fail "nm could not read $exe"
  # A C++ executable always defines some (std::cout is copied in at least).
  [[ -n $symbols ]] || fail "nm listed no symbol that $(basename "$exe") defines"
  copied=$(awk '$3 ~ /_COPY$/ { print $1 }' <<<"$relocations")
  # Exported: upper-case types, and the GNU unique ("u") and indirect ("i")
  # ones; other lower-case ones are local.
  own=$(awk -v copied="$copied" '
          BEGIN { n = split(copied, list, "\n"); for (i = 1; i <= n; i++) copy[list[i]] = 1 }
          $2 ~ /^[A-Zui]$/ && !copy[$1] { print $3 }' <<<"$symbols")
  if [[ -n $own ]]; then
    echo "FAIL: $(basename "$exe") exports $(wc -l <<<"$own") symbols of its own, such as:" >&2
    head -n 5 <<<"$own" | c++filt >&2
    code=1
  fi
done
((code == 0)) && echo "the window's executables export nothing of their own"
exit "$code"

#!/usr/bin/env bash
# The window's executables export no symbol of their own, so the libraries
# they load bind their calls to their own code, never to ours. All their
# dynamic table may define is library data copied into the executable at
# load (a copy relocation: std::cout, environ, the sanitizers' flags).
#   exports_nothing.sh EXECUTABLE...
set -euo pipefail
code=0
for exe in "$@"; do
  own=$(awk 'NR == FNR { if ($3 ~ /_COPY$/) copied[$1] = 1; next }
             $2 ~ /[A-Z]/ && !copied[$1] { print $3 }' <(readelf -rW "$exe") <(nm -D --defined-only "$exe"))
  if [[ -n $own ]]; then
    echo "FAIL: $(basename "$exe") exports $(wc -l <<<"$own") symbols of its own, such as:" >&2
    head -n 5 <<<"$own" | c++filt >&2
    code=1
  fi
done
((code == 0)) && echo "the window's executables export nothing of their own"
exit "$code"

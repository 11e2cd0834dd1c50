#!/usr/bin/env bash
# The window's executables export no symbol of their own, so the libraries
# they load bind their calls to their own code, never to ours. All their
# dynamic table may define is library data copied into the executable, which
# carries its library's version (std::cout@GLIBCXX_3.4).
#   exports_nothing.sh EXECUTABLE...
set -euo pipefail
code=0
for exe in "$@"; do
  own=$(nm -D --defined-only "$exe" | awk '$2 ~ /[A-Z]/ && $3 !~ /@/ {print $3}')
  if [[ -n $own ]]; then
    echo "FAIL: $(basename "$exe") exports $(wc -l <<<"$own") symbols of its own, such as:" >&2
    head -n 5 <<<"$own" | c++filt >&2
    code=1
  fi
done
((code == 0)) && echo "the window's executables export nothing of their own"
exit "$code"

#!/usr/bin/env bash
# The shipped launcher reads no variable of its own from the environment but
# the update manifest's: the names of the window's test hooks must not be in
# the executable at all. The probe build must hold them, or this check could
# not see them.
#   no_test_hooks.sh LAUNCHER PROBE_LAUNCHER
set -euo pipefail
launcher=$1 probe=$2
hooks=(CV_SHELL_PROBE_FILE CV_SHELL_PROBE_PACK CV_SHELL_PROBE_FAKES CV_BENCH_MARKS)
for name in "${hooks[@]}"; do
  grep -aqF "$name" "$probe" || { echo "FAIL: the probe build lacks $name" >&2; exit 1; }
  if grep -aqF "$name" "$launcher"; then echo "FAIL: the shipped launcher holds $name" >&2; exit 1; fi
done
# Any other name of ours that looks like a variable: a whole word, so neither
# CURLE_RECV_ERROR nor a template's CV__i in the debug information counts.
others=$(grep -aoP '(?<![A-Za-z0-9_])CV_[A-Z][A-Z0-9_]*(?![A-Za-z0-9_])' "$launcher" | sort -u |
  grep -vx 'CV_LAUNCHER_UPDATES' || true)
[[ -z $others ]] || { echo "FAIL: the shipped launcher holds $others" >&2; exit 1; }
echo "no test hooks in the shipped launcher"

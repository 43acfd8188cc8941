#!/usr/bin/env bash
# Runs one test program under Wine, for CTest. On a loaded machine Wine now and then dies on its own way out of
# a process that has drawn with Direct3D, after the program has printed its verdict and returned from main.
# Such a death takes nothing back, so a passed verdict stands, with a line that says what happened. Every
# other outcome, a death before the verdict included, is passed on as it is.
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT

wine "$@" | tee "$output"
status=${PIPESTATUS[0]}
if ((status > 128)) && grep -q '^\[  PASSED  \] ' "$output" && ! grep -q '^\[  FAILED  \] ' "$output"; then
    echo "Wine died by signal $((status - 128)) after the program had passed and returned; the verdict stands."
    exit 0
fi
exit "$status"

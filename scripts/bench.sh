#!/usr/bin/env bash
# Times the release build against the platform's floor; fails when a ratio is over its limit.
# scripts/bench.sh --brief runs each row once and judges no time.
source "$(dirname "$0")/common.sh"

install_packages
build release Benchmarks >&2
start_virtual_display
start_wine >&2
run wine build/release/bin/Benchmarks.exe "$@"

#!/usr/bin/env bash
# Times the release build against the platform's floor; fails when a ratio is over its limit.
# scripts/bench.sh --brief runs each row once and judges no time.
source "$(dirname "$0")/common.sh"

install_packages
build release Benchmarks >&2
start_virtual_display
start_wine >&2

# What the figures depend on, so that a table made from them can say where they come from.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo none)
[[ -z $(git status --porcelain 2>/dev/null) ]] || commit+=" with local changes"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(wine --version), commit $commit"
run wine build/release/bin/Benchmarks.exe "$@"

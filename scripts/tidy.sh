#!/usr/bin/env bash
# scripts/tidy.sh [FILE...]    runs the checks of .clang-tidy over the given files, or over all
source "$(dirname "$0")/common.sh"

install_packages clang-tidy
cmake --preset release --log-level=WARNING >/dev/null

headers=$(x86_64-w64-mingw32-g++-posix -print-file-name=include)/c++
# tests/adoption/FirstFrame.cpp plays the README's smallest use, which its test takes from the README.
readme=build/tidy/readme
mkdir -p "$readme"
awk '/^## The smallest real use/ { found = 1 } found && /^```$/ { exit }
     found && inside { print } found && /^```cpp$/ { inside = 1 }' README.md >"$readme/SmallestUse.inc"
# The fuzz targets are built natively, beside a stand-in for Windows, by scripts/fuzz.sh, not by this build.
if (($#)); then printf '%s\n' "$@"; else sources | grep '\.cpp$' | grep -v '^\./fuzz/'; fi |
    xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p build/release \
        --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-w \
        --extra-arg=-isystem"$headers" --extra-arg=-isystem"$headers/x86_64-w64-mingw32" \
        --extra-arg=-I"$PWD/$readme"
echo "clang-tidy found nothing."

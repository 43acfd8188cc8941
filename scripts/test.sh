#!/usr/bin/env bash
# scripts/test.sh              checks formatting, then builds and tests both presets
# scripts/test.sh ARGUMENTS    builds the release preset and hands the arguments to CTest, e.g. -L ipc
source "$(dirname "$0")/common.sh"

install_packages clang-format
presets=(release)
if (($# == 0)); then
    presets+=(checked)
    sources | xargs clang-format --dry-run --Werror
fi

for preset in "${presets[@]}"; do
    build "$preset"
done

mount_small_disk build/small-disk
start_virtual_display
start_wine
hold_wine_desktop
for preset in "${presets[@]}"; do
    run ctest --preset "$preset" --parallel "$(nproc)" "$@"
done

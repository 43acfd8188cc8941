#!/usr/bin/env bash
# scripts/demo.sh              builds the sample game and plays it in a window
# scripts/demo.sh --headless   plays a fixed script and writes build/demo.png; also the way without a display
source "$(dirname "$0")/common.sh"

install_packages
build release hud NerovastUI_Host

arguments=()
if [[ ${1-} == --headless || -z ${DISPLAY-} ]]; then
    arguments=(--headless build/demo.png)
    start_virtual_display
fi
start_wine
run wine build/release/bin/hud.exe "${arguments[@]}"

#!/usr/bin/env bash
# Compiles src/ui/render/shaders after a change to a source there. Commit the .inc files that it writes.
source "$(dirname "$0")/common.sh"

install_packages
build release CompileShaders
start_virtual_display
start_wine
run wine build/release/bin/CompileShaders.exe src/ui/render/shaders

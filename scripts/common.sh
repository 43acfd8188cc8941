# Shared by the scripts in this folder: packages, building, and a Wine session that ends with the script.
# shellcheck shell=bash
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

export WINEPREFIX="$PWD/build/wine"
export WINEDEBUG=-all
# No install prompts, no debugger waiting on a crash, and a d3d9.dll beside the executable comes first.
export WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d;d3d9=n,b'

# Newer kernels put a process's heap anywhere in a gigabyte that holds an address which Wine must have, and a
# process that is unlucky ends without a word before it has begun. Where allowed, run without that lottery.
fixed_layout=(setarch --addr-no-randomize)
"${fixed_layout[@]}" true 2>/dev/null || fixed_layout=()

# Installs whatever is missing of the project's packages and of those given.
install_packages() {
    local package missing=() as_root=()
    for package in g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth libgl1 libgl1-mesa-dri libglx-mesa0 \
        libboost1.81-dev libsparsehash-dev libutfcpp-dev libstb-dev googletest cmake ninja-build procps "$@"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing missing packages: ${missing[*]}"
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build PRESET [TARGET...]
build() {
    local preset=$1
    shift
    [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" --log-level=WARNING >/dev/null
    run cmake --build --preset "$preset" ${1:+--target "$@"}
}

# The project's C++ files.
sources() {
    find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sort
}

# Runs a long command. The shell acts on a signal while it waits, but not during a foreground command.
run() {
    "${fixed_layout[@]}" "$@" &
    running_pid=$!
    wait "$running_pid" || return
    running_pid=
}

start_virtual_display() {
    mkdir -p build
    local number=build/display.$$
    mkfifo "$number"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
    xvfb_pid=$!
    DISPLAY=:$(head -n 1 "$number")
    export DISPLAY
    rm "$number"
    [[ $DISPLAY != : ]] || { echo "Xvfb did not start." >&2; exit 1; }
}

# One server for the whole run: a process then starts in a twentieth of a second instead of in three.
start_wine() {
    [[ -d $WINEPREFIX ]] || echo "Making a Wine prefix in build/wine"
    mkdir -p "$WINEPREFIX"
    stop_wine
    wine_started=1
    wineserver -p >/dev/null 2>&1
    run wine wineboot >/dev/null 2>&1
}

# Wine's desktop process comes and goes with the programs that use it, and inherits the output of the one that
# made it come. CTest would wait on that pipe long after the test has ended, so one window keeps the desktop up.
# Until the desktop is up, the first test to start could still be the one that makes it come.
hold_wine_desktop() {
    "${fixed_layout[@]}" wine notepad >/dev/null 2>&1 &
    local tries
    for ((tries = 0; tries < 300; tries++)); do
        ! wine_desktop_is_up || return 0
        sleep 0.1
    done
    echo "Wine's desktop did not come up; tests may be held at their ends." >&2
}

wine_desktop_is_up() {
    local pid
    for pid in $(pgrep -f 'explorer\.exe /desktop'); do
        grep -qzx "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && return 0
    done
    return 1
}

stop_wine() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}

# As root: a file system of 256 KiB at FOLDER, for tests that fill a disk, named in NEROVAST_SMALL_DISK.
mount_small_disk() {
    ((EUID == 0)) || return 0
    mkdir -p "$1"
    ! mountpoint -q "$1" || umount --lazy "$1"
    if mount -t tmpfs -o size=256k,mode=0755 small-disk "$1"; then
        small_disk=$PWD/$1
        export NEROVAST_SMALL_DISK=$small_disk
    fi
}

clean_up() {
    [[ -z ${running_pid-} ]] || kill "$running_pid" 2>/dev/null || true
    [[ -z ${wine_started-} ]] || stop_wine
    [[ -z ${xvfb_pid-} ]] || kill "$xvfb_pid" 2>/dev/null || true
    wait
    [[ -z ${small_disk-} ]] || umount --lazy "$small_disk" || true
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS [NAME...]]
#                              builds the readers of host bytes natively with libFuzzer and the sanitizers, and
#                              fuzzes each target, or those named, for SECONDS (60 when not given), one by one
# scripts/fuzz.sh --coverage   builds them for coverage instead, and reports the lines of their files that the
#                              corpus of the last run reaches
# Prints one line a target; exits non-zero after any finding, whose reproducer is kept under build/fuzz/findings.
source "$(dirname "$0")/common.sh"

install_packages clang libclang-rt-14-dev llvm
out=build/fuzz
mkdir -p "$out"

foundation="src/Libraries/Foundation/Memory.cpp src/Libraries/Foundation/Logger.cpp src/Libraries/Foundation/LogStream.cpp"
blobs="$foundation src/Libraries/IPC/BlobReader.cpp"
values="$blobs src/Binding/Value.cpp"
binding="$values src/Binding/Binder.cpp src/Binding/HandlerRegistry.cpp src/Binding/JStoNativeBinder.cpp"
queue="$blobs src/Libraries/Foundation/Kernel.cpp src/Libraries/IPC/Detail/SMDataQueue.cpp"
queue+=" fuzz/shim/Windows.cpp fuzz/shim/SharedMemory.cpp"
channel="$binding ${queue#"$blobs"} src/Protocol/MessageReader.cpp src/Libraries/IPC/ChannelId.cpp"
channel+=" src/Libraries/IPC/IPC.cpp src/Libraries/IPC/Detail/IPCImpl.cpp src/Libraries/IPC/Detail/RPCImpl.cpp"

# NAME TARGET LIBRARY-SOURCES, and beside each, the files whose lines count for its coverage. The queue's
# SharedMemory.cpp, which maps through Boost.Interprocess on Windows alone, has a stand-in in fuzz/shim.
targets=(
    "blob_reader BlobReaderTarget.cpp $blobs"
    "script_values ScriptValuesTarget.cpp $values"
    "script_dispatch ScriptDispatchTarget.cpp $binding"
    "message_frames MessageFramesTarget.cpp $channel"
    "damaged_queue DamagedQueueTarget.cpp $queue"
    "sound_queue SoundQueueTarget.cpp $queue"
)
covered_files=(
    "src/Libraries/IPC/BlobReader"
    "src/Binding/Value.cpp src/Binding/ValueAccess.h"
    "src/Binding/JStoNativeBinder.cpp src/Binding/HandlerRegistry src/Binding/Value.cpp"
    "src/Libraries/IPC/Detail/RPCImpl.cpp src/Protocol/MessageReader src/Libraries/IPC/BlobReader"
    "src/Libraries/IPC/Detail/SMDataQueue.cpp"
    "src/Libraries/IPC/Detail/SMDataQueue.cpp"
)

mode=fuzz
seconds=${1:-60}
if [[ $seconds == --coverage ]]; then
    mode=coverage
    seconds=0
fi
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS [NAME...] | --coverage]" >&2; exit 2; }
chosen=" ${*:2} "

# The library's files as they are, beside a stand-in for the few Windows calls they make.
common_flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -I$PWD/src -I$PWD/include -I$PWD/fuzz -I$PWD/fuzz/shim
    -isystem $PWD/fuzz/shim/include -DNEROVAST_BUILDING_LIBRARY '-D__declspec(x)=' -Wall"
if [[ $mode == fuzz ]]; then
    compile_flags="$common_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
    link_flags="-fsanitize=fuzzer,address,undefined"
else
    compile_flags="$common_flags -fprofile-instr-generate -fcoverage-mapping"
    link_flags="-fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping"
fi

# A ninja file, so that a second run builds only what changed.
{
    echo "cxx = clang++"
    echo "rule compile"
    echo "  command = \$cxx -MMD -MF \$out.d $(echo $compile_flags) -c \$in -o \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "rule link"
    echo "  command = \$cxx $link_flags \$in -o \$out"
    for target in "${targets[@]}"; do
        read -r name main sources <<<"$target"
        objects=()
        for source in fuzz/$main $sources; do
            object=$mode/obj/${source%.cpp}.o
            objects+=("$object")
            echo "build $object: compile $PWD/$source"
        done
        echo "build $mode/$name: link ${objects[*]}"
    done
} | awk '!/^build .*: compile/ || !seen[$0]++' >"$out/build-$mode.ninja"
run ninja -C "$out" -f "build-$mode.ninja" --quiet >"$out/build-$mode.log" 2>&1 || {
    cat "$out/build-$mode.log" >&2
    exit 1
}

failed=0
passed=0
for index in "${!targets[@]}"; do
    read -r name _ <<<"${targets[$index]}"
    [[ $chosen == "  " || $chosen == *" $name "* ]] || continue
    corpus=$out/corpus/$name
    findings=$out/findings/$name
    mkdir -p "$corpus" "$findings"

    if [[ $mode == coverage ]]; then
        profile=$out/profiles/$name
        mkdir -p "$profile"
        LLVM_PROFILE_FILE="$profile/%p.profraw" "$out/coverage/$name" -runs=0 "$corpus" fuzz/seeds/$name \
            >"$profile/run.log" 2>&1
        llvm-profdata merge -sparse "$profile"/*.profraw -o "$profile/merged.profdata"
        # shellcheck disable=SC2086
        llvm-cov report "$out/coverage/$name" -instr-profile="$profile/merged.profdata" \
            $(for file in ${covered_files[$index]}; do ls src/${file#src/}* 2>/dev/null; done) |
            awk -v name="$name" '$1 == "TOTAL" { print "coverage " name ": " $(NF-3) " of " $(NF-5) " lines (" $(NF-4) " missed)" }'
        continue
    fi

    log=$out/$name.log
    # Runs on one core each; what an earlier run found in the corpus is where the next one starts.
    "$out/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "fuzz/seeds/$name" >"$log" 2>&1 && status=0 || status=$?
    runs=$(awk '/stat::number_of_executed_units/ { print $NF }' "$log" | tail -n 1)
    finding=$(grep -o "Test unit written to [^ ]*" "$log" | tail -n 1 | sed "s/Test unit written to //" || true)
    if ((status == 0)) && [[ -z $finding ]]; then
        echo "fuzz $name: ${runs:-0} runs, clean"
        passed=$((passed + 1))
    else
        echo "fuzz $name: finding ${finding:-$log}"
        grep -m 3 -E 'ERROR: |fuzz check failed|runtime error|is corrupt' "$log" | sed 's/^/    /' || true
        failed=$((failed + 1))
    fi
done
[[ $mode == coverage ]] || echo "fuzz: $passed passed, $failed failed"
((failed == 0))

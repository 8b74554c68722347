#!/bin/sh
# Long fuzz runs, for a developer before committing a decoder. Builds the fuzz targets with
# clang (build-fuzz) and runs each, or those named, for FUZZ_SECONDS (default 600) on top of
# its committed corpus; new inputs go to build-fuzz/long/<target>. With FUZZ_MERGE=1 the new
# inputs that add coverage are merged into the committed corpus afterwards.
#   sh scripts/fuzz.sh [target...]
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
. scripts/build-env.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_FUZZ=ON \
    -DHV_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS" --target fuzzers
seconds=${FUZZ_SECONDS:-600}
status=0
while read -r program corpus; do
    [ -n "$program" ] || continue
    name=$(basename "$program")
    if [ $# -gt 0 ]; then
        wanted=no
        for target in "$@"; do
            [ "$target" = "$name" ] && wanted=yes
        done
        [ "$wanted" = yes ] || continue
    fi
    work=build-fuzz/long/$name
    mkdir -p "$work"
    echo "== $name: $seconds s"
    # shellcheck disable=SC2086
    if ! "$program" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
            -artifact_prefix="$work/" "$work" $corpus; then
        echo "== $name failed; the input is in $work/" >&2
        status=1
        continue
    fi
    if [ "${FUZZ_MERGE:-0}" = 1 ] && [ -n "$corpus" ]; then
        "$program" -merge=1 -max_len=4096 "$corpus" "$work"
    fi
done < build-fuzz/fuzzers.txt
exit $status

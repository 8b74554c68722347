#!/bin/sh
# Builds and runs every test once, under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan, a Debug build: unoptimised code compiles in well under half the time of -O1
# with the sanitizers, more than the tests gain at -O1), then builds only the fuzz targets
# with clang (build-fuzz) and runs each over its corpus and a short fixed budget of new
# inputs. This is what CI runs.
#   sh scripts/test.sh plain   every test in the plain build instead (build/, that of the
#                              demo and the benchmarks)
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
. scripts/build-env.sh
build() {
    dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$JOBS"
}
if [ "${1:-}" = plain ]; then
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    exec ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300
fi
build build-asan -DCMAKE_BUILD_TYPE=Debug -DHV_SANITIZE=ON -DHV_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 300
# libFuzzer targets: the committed corpora, then a few thousand new inputs or 30 s each.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_FUZZ=ON \
    -DHV_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$JOBS" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -L fuzz -j "$JOBS" --timeout 600

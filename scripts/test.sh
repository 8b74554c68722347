#!/bin/sh
# Builds one clang tree (build-ci, Debug) with AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage, and runs in it every test with a short smoke run of each
# benchmark (label "bench"), then each fuzz target over its corpus and a short fixed budget of
# new inputs (label "fuzz"). Before the tests it configures and builds a small outer project
# that takes the tree in as a subdirectory and links one of its libraries (testing/embed,
# build-embed). Each step prints its wall and CPU time. This is what CI runs.
#   sh scripts/test.sh plain   every test in the plain build instead (build/, that of the
#                              demo and the benchmarks)
# Unoptimised code compiles in well under half the time of -O1 with the sanitizers, more than
# the tests gain at -O1.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
. scripts/build-env.sh
# timed STEP COMMAND...: runs the command and prints the step's wall and CPU seconds.
timed() {
    step=$1; shift
    /usr/bin/time -f "time of $step: wall %e s, CPU %U s user + %S s system" "$@"
}
if [ "${1:-}" = plain ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j "$JOBS"
    exec ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300
fi
# Line tables are all a sanitizer report needs; the test programs precompile their common
# headers and run in shards, and the sources of cmake/unity_groups.cmake compile a group at a
# time (cmake/HvTargets.cmake).
CC=clang CXX=clang++ timed configure cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHV_SANITIZE=ON \
    -DHV_FUZZ=ON -DHV_BUILD_BENCH=ON -DHV_PCH=ON -DHV_TEST_SHARDS=ON -DHV_UNITY=ON \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
timed build cmake --build build-ci -j "$JOBS"
# The outer project only has to configure, build and link: no debug information there, and
# the sources of a unity group compile as one unit.
timed embed sh -c 'cmake -S testing/embed -B build-embed -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHV_BUILD_BENCH=OFF \
    -DHV_UNITY=ON -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    >/dev/null && cmake --build build-embed -j "$1" --target hv_embed && build-embed/hv_embed' embed "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests wait on their stand-in servers: one and a half jobs per core keeps the cores busy.
timed tests ctest --test-dir build-ci --output-on-failure -j $((JOBS + (JOBS + 1) / 2)) --timeout 300 -LE fuzz
timed fuzzing ctest --test-dir build-ci --output-on-failure -j "$JOBS" --timeout 300 -L fuzz

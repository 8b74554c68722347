#!/bin/sh
# Runs .ci/run on a clean clone of the committed HEAD and prints its wall and CPU time, and
# those of its steps (configure, build, embed, tests, fuzzing).
#   sh scripts/ci-time.sh [CPUS]   CPUS limits the run to those cores (taskset), e.g. 0,1
# Run it twice in a row to see the cost with a warm compiler cache.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hv-ci-time.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
git clone -q "$repo" "$work/clone"
pin=""
[ $# -gt 0 ] && pin="taskset -c $1"
log=$work/run.log
status=0
# shellcheck disable=SC2086
/usr/bin/time -f "%e %U %S" -o "$work/time" $pin sh "$work/clone/.ci/run" >"$log" 2>&1 || status=$?
tail -n 5 "$log"
grep '^time of ' "$log" | awk '{ printf "%-18s wall %5.1f min, CPU %5.1f min\n", $3, $5 / 60, ($8 + $12) / 60 }'
# time(1) puts "Command exited with non-zero status N" before the figures when the run fails.
read -r wall user system <<EOF
$(tail -n 1 "$work/time")
EOF
awk -v w="$wall" -v u="$user" -v s="$system" 'BEGIN {
    printf "wall %.1f min, CPU %.1f min (user %.1f, system %.1f)\n", w / 60, (u + s) / 60, u / 60, s / 60 }'
if [ "$status" -ne 0 ]; then
    cp "$log" "${TMPDIR:-/tmp}/hv-ci-time.log"
    echo "log: ${TMPDIR:-/tmp}/hv-ci-time.log" >&2
fi
exit "$status"

#!/bin/sh
# Builds the demo program, the stand-in host and the stand-in type manager (nothing else),
# starts the stand-in servers and walks the main road.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "Building the demo program, the stand-in host and the stand-in type manager: build/examples/hvdemo, build/servers/hvstandins, build/servers/typemgr/hvtypemgr"
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target hvdemo hvstandins hvtypemgr
exec build/examples/hvdemo "$@"

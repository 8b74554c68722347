#!/bin/sh
# Builds the demo program and the stand-in host (nothing else), starts the stand-in servers
# and walks the main road.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "Building the demo program and the stand-in host: build/examples/hvdemo, build/servers/hvstandins"
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target hvdemo hvstandins
exec build/examples/hvdemo "$@"

#!/bin/sh
# Installs the Debian packages a fresh machine lacks (needs root or sudo).
set -eu
PACKAGES="build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev libtirpc-dev uuid-dev libsqlite3-dev
libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev python3 ccache mold time
libcurl4-openssl-dev libxerces-c-dev libicu-dev nlohmann-json3-dev locales
libperl-dev git"
missing=""
for p in $PACKAGES; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing

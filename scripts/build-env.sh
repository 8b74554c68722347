# Sourced by the build scripts: parallel jobs and the compiler cache.
# ccache keeps its objects under the user's cache folder; paths are taken relative to the
# checkout, so a fresh clone elsewhere reuses what another clone compiled.
JOBS=$(nproc 2>/dev/null || echo 2)
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Precompiled headers: what their users compile can come from the cache too.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

#!/bin/sh
# The help-start script: installed as doc/<topic folder>/help_start.topic.sh of the product
# tree. Its one argument is the topic folder and the topic ("\" or "/" separated), relative to
# the documentation folder; empty for the help contents. The page opens with xdg-open in the
# background, so the caller does not wait for the viewer.
set -eu
doc=$(cd "$(dirname "$0")/../.." && pwd)
topic=$(printf '%s' "${1:-}" | tr '\\' '/')
if [ -z "$topic" ]; then
    page="$doc/index.html"
else
    page="$doc/$topic"
fi
if ! command -v xdg-open >/dev/null 2>&1; then
    echo "help_start.topic.sh: xdg-open is not installed" >&2
    exit 2
fi
nohup xdg-open "$page" >/dev/null 2>&1 &

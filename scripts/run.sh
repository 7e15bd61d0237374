#!/usr/bin/env bash
# Starts Zindle; without a display it runs under a virtual one.
set -euo pipefail
build_dir=${1:-build}
exe="$build_dir/bin/Zindle"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe"
fi
exec "$exe"

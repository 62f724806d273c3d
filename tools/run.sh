#!/usr/bin/env bash
# Starts the shell on the current display.
set -eu
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "corvale-desktop needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  exit 1
fi
exec "$1"

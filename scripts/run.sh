#!/usr/bin/env bash
# Installs what is needed, builds and starts Velloran.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ]; then
  echo "No display found: starting Velloran under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1400x1000x24" build/velloran
fi
exec build/velloran

#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit and window
# suites on this machine (window tests under Xvfb), then the Windows build
# of the same suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export LC_ALL=C.UTF-8
scripts/with-xvfb.sh ctest --test-dir build --output-on-failure
scripts/with-xvfb.sh scripts/test-windows.sh
# Reached only when every suite passed (set -e ends the script otherwise):
# unit, engine and window here; under Wine unit, window and engine, the
# engine libraries' check, and the portable folder compared with this build.
echo "suites: 8 passed, 0 failed"

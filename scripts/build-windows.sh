#!/usr/bin/env bash
# Cross-builds the program and its Windows test suites for 64-bit Windows.
#
#   scripts/build-windows.sh [extra cmake -D options]
#
# Output in build-win/: velloran.exe, tests/velloran_unit_tests.exe,
# tests/velloran_window_tests.exe and the test automation server
# tests/win/velloran_test_automation.dll. Tcl/Tk and the engine's libraries
# are cross-built first when their caches are missing
# (scripts/build-tcltk-win.sh, scripts/build-engine-win.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${VELLORAN_WIN_BUILD_DIR:-$ROOT/build-win}"
JOBS="${VELLORAN_JOBS:-2}"

# shellcheck source=scripts/lib/cache.sh
. "$ROOT/scripts/lib/cache.sh"
require_commands x86_64-w64-mingw32-g++-posix cmake
for f in /usr/src/googletest/CMakeLists.txt /usr/include/nlohmann/json.hpp /usr/include/boost/stacktrace.hpp; do
  [[ -f "$f" ]] || { echo "missing $f: run scripts/install-deps.sh first" >&2; exit 1; }
done

# The caches are found at their fixed folders once built.
"$ROOT/scripts/build-tcltk-win.sh"
"$ROOT/scripts/build-engine-win.sh"
TCLTK="$TCLTK_WIN_PREFIX"
ENGINE_LIBS="$ENGINE_WIN_PREFIX"

# Header-only libraries come from the host through a folder that holds only
# them, so that no other host header can reach the cross build.
HOST_HEADERS="$BUILD/host-headers"
mkdir -p "$HOST_HEADERS"
ln -sfn /usr/include/nlohmann "$HOST_HEADERS/nlohmann"
ln -sfn /usr/include/boost "$HOST_HEADERS/boost"

cmake -S "$ROOT" -B "$BUILD" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLORAN_TCLTK_WIN_DIR="$TCLTK" \
  -DVELLORAN_ENGINE_WIN_DIR="$ENGINE_LIBS" \
  -DVELLORAN_HOST_HEADERS="$HOST_HEADERS" "$@" >"$BUILD/cmake.log" 2>&1 ||
  { cat "$BUILD/cmake.log" >&2; exit 1; }
cmake --build "$BUILD" -j"$JOBS"

#!/usr/bin/env bash
# Builds the portable 64-bit Windows folder dist/velloran-win64/: the program,
# its command line and the DWG reader beside it, the Tcl/Tk DLLs and zlib,
# Tcl's and Tk's script libraries in lib/, and the licence texts of all it
# ships in licenses/. Nothing in it needs installing; copy the folder and run
# velloran.exe. The same folder is written as dist/velloran-win64.zip.
#
#   scripts/package-windows.sh [--no-build]
#
# Nothing is printed on standard output; the folder is always
# dist/velloran-win64/ beside the sources.
set -euo pipefail
exec 1>&2
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${VELLORAN_WIN_BUILD_DIR:-$ROOT/build-win}"
DIST="$ROOT/dist/velloran-win64"
HOST=x86_64-w64-mingw32

if [[ "${1:-}" != "--no-build" ]]; then
  "$ROOT/scripts/build-windows.sh"
fi
[[ -f "$BUILD/velloran.exe" ]] || { echo "package-windows: $BUILD/velloran.exe missing" >&2; exit 1; }
# The libraries the build was linked with, as its configuration names them.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
TCLTK=$(cached VELLORAN_TCLTK_WIN_DIR)
ENGINE_LIBS=$(cached VELLORAN_ENGINE_WIN_DIR)
if [[ -z "$TCLTK" ]]; then
  . "$ROOT/scripts/lib/cache.sh"
  "$ROOT/scripts/build-tcltk-win.sh"
  TCLTK="$TCLTK_WIN_PREFIX"
fi

rm -rf "$DIST"
mkdir -p "$DIST/lib"
programs=(velloran.exe velloran-cli.exe)
# The built-in engine reads DWG drawings in a process of its own.
[[ -f "$BUILD/velloran-dwg.exe" ]] && programs+=(velloran-dwg.exe)
for p in "${programs[@]}"; do
  cp "$BUILD/$p" "$DIST/"
  $HOST-strip --strip-debug "$DIST/$p"
done
cp "$TCLTK/bin/tcl86.dll" "$TCLTK/bin/tk86.dll" "$TCLTK/bin/zlib1.dll" "$DIST/"
# tcl8/ holds the Tcl modules (msgcat among them) that Tk's dialogs load.
cp -r "$TCLTK/lib/tcl8.6" "$TCLTK/lib/tk8.6" "$TCLTK/lib/tcl8" "$DIST/lib/"
# The licence texts: ours, then each library's as its sources carry it.
mkdir -p "$DIST/licenses/velloran" "$DIST/licenses/tcl-tk" "$DIST/licenses/libredwg"
cp "$ROOT/LICENSE" "$DIST/licenses/velloran/LICENSE"
cp "$DIST/lib/tk8.6/demos/license.terms" "$DIST/licenses/tcl-tk/license.terms"
cp "$ROOT/third_party/libredwg/COPYING" "$DIST/licenses/libredwg/COPYING"
if [[ -f "$BUILD/velloran-dwg.exe" ]]; then
  [[ -d "$ENGINE_LIBS/share/licenses" ]] ||
    { echo "package-windows: no licence texts in $ENGINE_LIBS/share/licenses" >&2; exit 1; }
  cp -r "$ENGINE_LIBS/share/licenses/." "$DIST/licenses/"
fi
# Headers of the C API and demos are of no use to a user.
rm -rf "$DIST/lib/tk8.6/demos"

# Every DLL the program and its DLLs load must be in the folder or be part
# of Windows itself.
system_dll='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|imm32|msvcrt|netapi32|userenv|ws2_32|uxtheme|winmm|version|shlwapi|dbghelp|dbgeng|bcrypt|crypt32|rpcrt4|api-ms-win-.*)\.dll$'
missing=0
for f in "$DIST"/*.exe "$DIST"/*.dll; do
  while read -r dll; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    [[ "$lower" =~ $system_dll ]] && continue
    [[ -f "$DIST/$dll" ]] && continue
    echo "package-windows: $(basename "$f") needs $dll, which is not in the folder" >&2
    missing=1
  done < <($HOST-objdump -p "$f" | awk '/DLL Name:/ {print $3}')
done
((missing == 0)) || exit 1

# The zip holds the folder itself, so that it unpacks into velloran-win64/.
rm -f "$ROOT/dist/velloran-win64.zip"
(cd "$ROOT/dist" && cmake -E tar cf velloran-win64.zip --format=zip velloran-win64)
echo "package-windows: $DIST"

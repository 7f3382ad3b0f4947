#!/usr/bin/env bash
# Builds the portable 64-bit Windows folder dist/velloran-win64/: the program,
# the Tcl/Tk DLLs and zlib beside it, and Tcl's and Tk's script libraries in
# lib/. Nothing in it needs installing; copy the folder and run velloran.exe.
#
#   scripts/package-windows.sh [--no-build]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${VELLORAN_WIN_BUILD_DIR:-$ROOT/build-win}"
DIST="$ROOT/dist/velloran-win64"
HOST=x86_64-w64-mingw32

if [[ "${1:-}" != "--no-build" ]]; then
  "$ROOT/scripts/build-windows.sh" >/dev/null
fi
TCLTK=$("$ROOT/scripts/build-tcltk-win.sh")
[[ -f "$BUILD/velloran.exe" ]] || { echo "package-windows: $BUILD/velloran.exe missing" >&2; exit 1; }

rm -rf "$DIST"
mkdir -p "$DIST/lib"
cp "$BUILD/velloran.exe" "$BUILD/velloran-cli.exe" "$DIST/"
$HOST-strip --strip-debug "$DIST/velloran.exe" "$DIST/velloran-cli.exe"
cp "$TCLTK/bin/tcl86.dll" "$TCLTK/bin/tk86.dll" "$TCLTK/bin/zlib1.dll" "$DIST/"
# tcl8/ holds the Tcl modules (msgcat among them) that Tk's dialogs load.
cp -r "$TCLTK/lib/tcl8.6" "$TCLTK/lib/tk8.6" "$TCLTK/lib/tcl8" "$DIST/lib/"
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
echo "$DIST"

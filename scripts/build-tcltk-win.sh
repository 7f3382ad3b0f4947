#!/usr/bin/env bash
# Cross-builds Tcl and Tk 8.6 for 64-bit Windows (x86_64-w64-mingw32) from
# Debian's source packages into a cache folder outside the clone, and reuses
# that cache when it is already complete.
#
#   scripts/build-tcltk-win.sh            prints the install prefix at the end
#
# Cache: $VELLORAN_CACHE_DIR (default ~/.cache/velloran)/tcltk-win64, holding
# bin/ (tcl86.dll, tk86.dll, zlib1.dll), lib/ (import libraries, tcl8.6/,
# tk8.6/) and include/.
set -euo pipefail

HOST=x86_64-w64-mingw32
CACHE_ROOT="${VELLORAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velloran}"
PREFIX="$CACHE_ROOT/tcltk-win64"
STAMP="$PREFIX/.complete"

log() { printf '[tcltk-win] %s\n' "$*" >&2; }
# shellcheck source=scripts/lib/debian-source.sh
. "$(dirname "$0")/lib/debian-source.sh"

if [[ -f "$STAMP" && -f "$PREFIX/lib/libtcl86.dll.a" && -f "$PREFIX/lib/libtk86.dll.a" ]]; then
  echo "$PREFIX"
  exit 0
fi

need_packages=()
command -v "$HOST-gcc-posix" >/dev/null || need_packages+=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix)
command -v dpkg-source >/dev/null || need_packages+=(dpkg-dev)
command -v make >/dev/null || need_packages+=(make)
if ((${#need_packages[@]})); then
  log "installing ${need_packages[*]}"
  as_root apt-get update -qq
  as_root apt-get install -y -qq "${need_packages[@]}"
fi

WORK="$CACHE_ROOT/tcltk-win64-build"
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK" "$PREFIX"
cd "$WORK"

log "fetching and unpacking the source packages"
TCL_SRC=$(debian_source_unpack "$WORK" tcl8.6)
TK_SRC=$(debian_source_unpack "$WORK" tk8.6)
[[ -d "$TCL_SRC/win" && -d "$TK_SRC/win" ]] || { log "source packages lack win/ folders"; exit 1; }

JOBS="${VELLORAN_JOBS:-2}"
export CC="$HOST-gcc-posix" RC="$HOST-windres" AR="$HOST-ar" RANLIB="$HOST-ranlib"

log "building Tcl"
mkdir -p "$WORK/tcl-build"
(cd "$WORK/tcl-build" &&
  "$TCL_SRC/win/configure" --host=$HOST --prefix="$PREFIX" --enable-64bit --enable-threads >configure.log 2>&1 &&
  make -j"$JOBS" >make.log 2>&1 &&
  make install >install.log 2>&1) || { log "Tcl build failed; see $WORK/tcl-build/*.log"; exit 1; }

log "building Tk"
mkdir -p "$WORK/tk-build"
(cd "$WORK/tk-build" &&
  "$TK_SRC/win/configure" --host=$HOST --prefix="$PREFIX" --enable-64bit --enable-threads \
      --with-tcl="$WORK/tcl-build" >configure.log 2>&1 &&
  make -j"$JOBS" >make.log 2>&1 &&
  make install >install.log 2>&1) || { log "Tk build failed; see $WORK/tk-build/*.log"; exit 1; }

# The Tcl build links against zlib1.dll; the program's folder needs it too.
if [[ ! -f "$PREFIX/bin/zlib1.dll" ]]; then
  [[ -f "$WORK/tcl-build/zlib1.dll" || -f /usr/$HOST/lib/zlib1.dll ]] || as_root apt-get install -y -qq libz-mingw-w64
  for z in "$WORK/tcl-build/zlib1.dll" /usr/$HOST/lib/zlib1.dll; do
    if [[ -f "$z" ]]; then cp "$z" "$PREFIX/bin/"; break; fi
  done
fi
for f in bin/tcl86.dll bin/tk86.dll bin/zlib1.dll lib/libtcl86.dll.a lib/libtk86.dll.a \
         lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl include/tcl.h include/tk.h; do
  [[ -f "$PREFIX/$f" ]] || { log "missing $f after install"; ls -R "$PREFIX" >&2 | head -50; exit 1; }
done
rm -rf "$WORK"
touch "$STAMP"
log "done: $PREFIX"
echo "$PREFIX"

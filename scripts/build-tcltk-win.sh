#!/usr/bin/env bash
# Cross-builds Tcl and Tk 8.6 for 64-bit Windows (x86_64-w64-mingw32) from
# Debian's source packages into a cache folder outside the clone, and reuses
# that cache when it is already complete.
#
#   scripts/build-tcltk-win.sh            builds the cache unless it is complete
#   scripts/build-tcltk-win.sh --status   exit 0 when the cache is complete, 1 when not
#
# Nothing is printed on standard output: progress goes to standard error, and
# callers find the cache at $TCLTK_WIN_PREFIX (scripts/lib/cache.sh):
# $VELLORAN_CACHE_DIR (default ~/.cache/velloran)/tcltk-win64, holding
# bin/ (tcl86.dll, tk86.dll, zlib1.dll), lib/ (import libraries, tcl8.6/,
# tk8.6/) and include/.
#
# The cache counts as complete only when its stamp names the current recipe
# and every file below is there: a cache left half-built by an interrupted
# run has no stamp (it is written last) and is built again.
set -euo pipefail
exec 1>&2

HOST=x86_64-w64-mingw32
# shellcheck source=scripts/lib/cache.sh
. "$(dirname "$0")/lib/cache.sh"
PREFIX="$TCLTK_WIN_PREFIX"
STAMP="$PREFIX/.complete"
# Raised whenever the way Tcl/Tk is built changes.
RECIPE=2
FILES=(bin/tcl86.dll bin/tk86.dll bin/zlib1.dll lib/libtcl86.dll.a lib/libtk86.dll.a
       lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl lib/tk8.6/msgs/zh_cn.msg include/tcl.h include/tk.h)

log() { printf '[tcltk-win] %s\n' "$*" >&2; }
# shellcheck source=scripts/lib/debian-source.sh
. "$(dirname "$0")/lib/debian-source.sh"

cache_complete() {
  [[ -f "$STAMP" ]] && grep -qx "recipe $RECIPE" "$STAMP" && cache_files_present "$PREFIX" "${FILES[@]}"
}

case "${1:-}" in
  "") ;;
  --status) cache_complete; exit ;;
  *) log "unknown option $1 (usage: $0 [--status])"; exit 2 ;;
esac

cache_complete && exit 0
cache_lock tcltk-win64
# Another run may have finished it while this one waited for the lock.
cache_complete && exit 0

require_commands "$HOST-gcc-posix" "$HOST-windres" dpkg-source make

WORK="$VELLORAN_CACHE_ROOT/tcltk-win64-build"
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
  for z in "$WORK/tcl-build/zlib1.dll" /usr/$HOST/lib/zlib1.dll; do
    if [[ -f "$z" ]]; then cp "$z" "$PREFIX/bin/"; break; fi
  done
fi
for f in "${FILES[@]}"; do
  [[ -s "$PREFIX/$f" ]] || { log "missing $f after install"; exit 1; }
done
rm -rf "$WORK"
printf 'recipe %s\n' "$RECIPE" >"$STAMP"
log "done: $PREFIX"

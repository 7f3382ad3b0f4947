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

if [[ -f "$STAMP" && -f "$PREFIX/lib/libtcl86.dll.a" && -f "$PREFIX/lib/libtk86.dll.a" ]]; then
  echo "$PREFIX"
  exit 0
fi

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

need_packages=()
command -v "$HOST-gcc-posix" >/dev/null || need_packages+=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix)
command -v dpkg-source >/dev/null || need_packages+=(dpkg-dev)
command -v make >/dev/null || need_packages+=(make)
if ((${#need_packages[@]})); then
  log "installing ${need_packages[*]}"
  as_root apt-get update -qq
  as_root apt-get install -y -qq "${need_packages[@]}"
fi

# Debian's source packages are reached through the machine's own apt
# sources: every enabled entry of this release gets a deb-src twin. Nothing
# about where the archive lives is written here.
has_deb_src() {
  grep -RqsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}
enable_deb_src() {
  local codename out tmp
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  out=/etc/apt/sources.list.d/velloran-src.sources
  tmp=$(mktemp)
  # deb822 files: copy each stanza of type deb whose suites belong to this
  # release, with Types changed to deb-src.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" && "$f" != "$out" ]] || continue
    awk -v codename="$codename" '
      function flush() {
        if (n && is_deb && (codename == "" || suites ~ ("(^|[ \t])" codename))) {
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; is_deb = 0; suites = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { if ($0 ~ /(^|[ \t])deb([ \t]|$)/) is_deb = 1; lines[++n] = "Types: deb-src"; next }
      /^Suites:/ { suites = $0; sub(/^Suites:[ \t]*/, "", suites) }
      /^Enabled:[ \t]*no/ { is_deb = 0 }
      { lines[++n] = $0 }
      END { flush() }
    ' "$f" >>"$tmp"
  done
  # One-line files: "deb ..." becomes "deb-src ...".
  local lists=()
  [[ -f /etc/apt/sources.list ]] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list; do [[ -f "$f" ]] && lists+=("$f"); done
  local one_line
  one_line=$(mktemp)
  for f in "${lists[@]}"; do
    awk -v codename="$codename" '$1 == "deb" && (codename == "" || $0 ~ ("[ \t]" codename)) { $1 = "deb-src"; print }' "$f" >>"$one_line"
  done
  if [[ -s "$one_line" ]]; then
    as_root install -m 0644 "$one_line" /etc/apt/sources.list.d/velloran-src.list
  fi
  if [[ -s "$tmp" ]]; then
    as_root install -m 0644 "$tmp" "$out"
  fi
  rm -f "$tmp" "$one_line"
  if [[ ! -s "$out" && ! -s /etc/apt/sources.list.d/velloran-src.list ]]; then
    log "no apt source of this release found to derive a deb-src entry from"
    exit 1
  fi
  log "enabled Debian source packages (deb-src entries derived from the apt sources)"
  as_root apt-get update -qq
}

WORK="$CACHE_ROOT/tcltk-win64-build"
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK" "$PREFIX"
cd "$WORK"

if ! apt-get source --download-only -qq tcl8.6 tk8.6 >/dev/null 2>&1; then
  has_deb_src || enable_deb_src
  if ! apt-get source --download-only -qq tcl8.6 tk8.6 >/dev/null 2>&1; then
    # The source index may be stale even with deb-src present.
    as_root apt-get update -qq
  fi
fi
log "fetching and unpacking the source packages"
apt-get source -qq tcl8.6 tk8.6 >/dev/null
TCL_SRC=$(find "$WORK" -maxdepth 1 -type d -name 'tcl8.6-*' | head -n1)
TK_SRC=$(find "$WORK" -maxdepth 1 -type d -name 'tk8.6-*' | head -n1)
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

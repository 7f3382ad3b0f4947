#!/usr/bin/env bash
# Cross-builds the built-in engine's libraries for 64-bit Windows
# (x86_64-w64-mingw32, the -posix compilers the program is built with) from
# Debian's source packages into a cache folder outside the clone, and reuses
# that cache when it is already complete.
#
#   scripts/build-engine-win.sh           builds the cache unless it is complete
#   scripts/build-engine-win.sh --check   also builds tests/win/engine_libs_smoke.cpp
#                                         against the cache and runs it under
#                                         Wine (when wine is installed)
#   scripts/build-engine-win.sh --status  exit 0 when the cache is complete, 1 when not
#
# Nothing is printed on standard output: progress goes to standard error, and
# callers find the cache at $ENGINE_WIN_PREFIX (scripts/lib/cache.sh).
#
# Built, static only, in this order: zlib, libpng, libjpeg-turbo, qpdf (zlib,
# libjpeg, native crypto), HarfBuzz with its subset library (no FreeType,
# glib, ICU or cairo), Clipper (polygon clipping, for the PDF import). Each with its own build system, -O2, no tools, tests
# or documents. A cold build runs the smoke check itself.
#
# Cache: $VELLORAN_CACHE_DIR (default ~/.cache/velloran)/engine-win64, holding
# include/, lib/*.a, lib/pkgconfig/*.pc (for PKG_CONFIG_LIBDIR),
# share/licenses/<name>/ (each library's licence texts) and sources.txt (the
# Debian source versions built). It counts as complete only when its stamp
# names the current recipe and every file the build relies on is there: a
# cache left half-built by an interrupted run has no stamp (it is written
# last) and is built again.
set -euo pipefail
exec 1>&2

HOST=x86_64-w64-mingw32
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/cache.sh
. "$(dirname "$0")/lib/cache.sh"
PREFIX="$ENGINE_WIN_PREFIX"
STAMP="$PREFIX/.complete"
# Raised whenever the way the libraries are built changes, so that an older
# cache is rebuilt rather than reused.
RECIPE=2
LIBS=(libqpdf.a libpolyclipping.a libjpeg.a libharfbuzz-subset.a libharfbuzz.a libpng16.a libz.a)
PC_MODULES=(libqpdf polyclipping harfbuzz-subset harfbuzz libpng libjpeg zlib)
# What the program's build and the portable folder read from the cache.
FILES=(include/zlib.h include/png.h include/jpeglib.h include/qpdf/QPDF.hh include/harfbuzz/hb-subset.h
       include/polyclipping/clipper.hpp share/licenses/polyclipping/License.txt
       sources.txt share/licenses/qpdf/LICENSE.txt share/licenses/harfbuzz/COPYING)

log() { printf '[engine-win] %s\n' "$*" >&2; }
# shellcheck source=scripts/lib/debian-source.sh
. "$(dirname "$0")/lib/debian-source.sh"

check=0
status=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  --status) status=1 ;;
  *) log "unknown option $1 (usage: $0 [--check|--status])"; exit 2 ;;
esac

cache_complete() {
  [[ -f "$STAMP" ]] && grep -qx "recipe $RECIPE" "$STAMP" || return 1
  local lib pc
  for lib in "${LIBS[@]}"; do cache_files_present "$PREFIX" "lib/$lib" || return 1; done
  for pc in "${PC_MODULES[@]}"; do cache_files_present "$PREFIX" "lib/pkgconfig/$pc.pc" || return 1; done
  cache_files_present "$PREFIX" "${FILES[@]}"
}
((status)) && { cache_complete; exit; }

# Builds the smoke program with the link line the .pc files give and runs it
# under Wine in a prefix of its own, when Wine is there.
smoke_check() {
  local out=$1 exe flags font wine_prefix
  exe="$out/engine_libs_smoke.exe"
  mkdir -p "$out"
  flags=$(PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH='' \
    pkg-config --static --cflags --libs "${PC_MODULES[@]}")
  # shellcheck disable=SC2086
  "$HOST-g++-posix" -std=c++20 -O1 -static -o "$exe" "$ROOT/tests/win/engine_libs_smoke.cpp" $flags \
    >"$out/smoke-build.log" 2>&1 || { cat "$out/smoke-build.log" >&2; log "smoke program did not build"; return 1; }
  log "smoke program linked: $flags"
  if ! command -v wine >/dev/null; then
    log "wine is not installed: smoke program built, not run"
    return 0
  fi
  font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  [[ -f "$font" ]] || { log "no $font: run scripts/install-deps.sh first"; return 1; }
  wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/velloran-engine-smoke.XXXXXX")
  local rc=0
  (
    export WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # The prefix is made first, so that its messages stay out of the log.
    wine wineboot --init >/dev/null 2>&1 || true
    timeout 300 wine "$exe" "$(winepath -w "$font")" >"$out/smoke-run.log" 2>&1
  ) || rc=$?
  WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$wine_prefix" wineserver -w >/dev/null 2>&1 || true
  rm -rf "$wine_prefix"
  tr -d '\r' <"$out/smoke-run.log" >&2
  ((rc == 0)) || { log "smoke program failed under Wine (exit $rc)"; return 1; }
  log "smoke program passed under Wine"
}

checked_cache() {
  if ((check)); then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/velloran-engine-check.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    smoke_check "$scratch"
  fi
  exit 0
}

cache_complete && checked_cache
cache_lock engine-win64
# Another run may have finished it while this one waited for the lock.
cache_complete && checked_cache

require_commands "$HOST-g++-posix" dpkg-source cmake ninja meson nasm pkg-config python3

started=$SECONDS
WORK="$VELLORAN_CACHE_ROOT/engine-win64-build"
rm -rf "$WORK" "$PREFIX"
mkdir -p "$WORK" "$PREFIX/include" "$PREFIX/lib/pkgconfig"

log "fetching and unpacking the source packages"
declare -A SRC
for pkg in zlib libpng1.6 libjpeg-turbo qpdf harfbuzz libpolyclipping; do
  SRC[$pkg]=$(debian_source_unpack "$WORK/src" "$pkg")
done

JOBS="${VELLORAN_JOBS:-2}"
# Only our own prefix answers pkg-config, never the host's libraries.
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig"
export PKG_CONFIG_PATH=""
unset PKG_CONFIG_SYSROOT_DIR

# The program's own toolchain file, so that every library is compiled by the
# compilers the program is; the prefix joins the places searched.
cat >"$WORK/toolchain.cmake" <<EOF
include("$ROOT/cmake/mingw-w64-x86_64.cmake")
list(APPEND CMAKE_FIND_ROOT_PATH "$PREFIX")
EOF
CMAKE_COMMON=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake"
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_PREFIX_PATH="$PREFIX"
  -DBUILD_SHARED_LIBS=OFF
)

# step NAME COMMAND...: runs one build step with its output in a log file.
step() {
  local name=$1
  shift
  local logfile="$WORK/logs/$name.log"
  mkdir -p "$WORK/logs"
  if ! "$@" >>"$logfile" 2>&1; then
    tail -n 40 "$logfile" >&2
    log "$name failed; see $logfile"
    exit 1
  fi
}

licence() {
  local name=$1 src=$2
  shift 2
  local dir="$PREFIX/share/licenses/$name" f
  mkdir -p "$dir"
  for f in "$@"; do cp "$src/$f" "$dir/"; done
  # Debian's statement of every file's copyright and licence.
  cp "$src/debian/copyright" "$dir/debian-copyright"
}

# ---- zlib ------------------------------------------------------------------
# Its CMake project always builds the DLL and test programs too; only the
# static library is built, and installed by hand under the usual name.
log "building zlib"
S=${SRC[zlib]} B="$WORK/build/zlib"
step zlib cmake -S "$S" -B "$B" "${CMAKE_COMMON[@]}"
step zlib cmake --build "$B" -j"$JOBS" --target zlibstatic
cp "$B/libzlibstatic.a" "$PREFIX/lib/libz.a"
cp "$S/zlib.h" "$B/zconf.h" "$PREFIX/include/"
cp "$B/zlib.pc" "$PREFIX/lib/pkgconfig/"
# The licence is stated in the README (and zlib.h).
licence zlib "$S" README

# ---- libpng ----------------------------------------------------------------
log "building libpng"
S=${SRC[libpng1.6]} B="$WORK/build/libpng"
step libpng cmake -S "$S" -B "$B" "${CMAKE_COMMON[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
  -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include" \
  -DSKIP_INSTALL_EXPORT=ON
step libpng cmake --build "$B" -j"$JOBS"
step libpng cmake --install "$B"
licence libpng "$S" LICENSE

# ---- libjpeg-turbo ---------------------------------------------------------
# Only the libjpeg (6b API) static library: its tools are always part of the
# project's default target, so the library target is built and installed by
# hand.
log "building libjpeg-turbo"
S=${SRC[libjpeg-turbo]} B="$WORK/build/libjpeg-turbo"
step libjpeg-turbo cmake -S "$S" -B "$B" "${CMAKE_COMMON[@]}" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
step libjpeg-turbo cmake --build "$B" -j"$JOBS" --target jpeg-static
cp "$B/libjpeg.a" "$PREFIX/lib/"
cp "$B/jconfig.h" "$S/jerror.h" "$S/jmorecfg.h" "$S/jpeglib.h" "$PREFIX/include/"
cp "$B/pkgscripts/libjpeg.pc" "$PREFIX/lib/pkgconfig/"
licence libjpeg-turbo "$S" LICENSE.md README.ijg

# ---- qpdf ------------------------------------------------------------------
# Native crypto only (no GnuTLS or OpenSSL); the library target alone, and
# only the "dev" install component (headers, static library, .pc file).
log "building qpdf"
S=${SRC[qpdf]} B="$WORK/build/qpdf"
# Its configure checks link "Advapi32", a name only a case-blind file system
# finds: on this host every check would fail (no size_t size, no fseeko64,
# no inttypes.h) and the library would be built misconfigured.
sed -i 's/\(CMAKE_REQUIRED_LIBRARIES\) Advapi32)/\1 advapi32)/' "$S/CMakeLists.txt"
grep -q 'CMAKE_REQUIRED_LIBRARIES advapi32)' "$S/CMakeLists.txt" || { log "qpdf: advapi32 check not patched"; exit 1; }
step qpdf cmake -S "$S" -B "$B" "${CMAKE_COMMON[@]}" \
  -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
  -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_CMAKE_PACKAGE=OFF -DINSTALL_MANUAL=OFF
grep -q 'Native crypto enabled: ON' "$WORK/logs/qpdf.log" || { log "qpdf: native crypto not chosen"; exit 1; }
grep -qE '(GNU TLS|OpenSSL) crypto enabled: ON' "$WORK/logs/qpdf.log" && { log "qpdf: an external crypto library was chosen"; exit 1; }
grep -q '^#define SIZEOF_SIZE_T 8' "$B/libqpdf/qpdf/qpdf-config.h" ||
  { log "qpdf: configure checks failed; see $B/CMakeFiles/CMakeError.log"; exit 1; }
step qpdf cmake --build "$B" -j"$JOBS" --target libqpdf
step qpdf cmake --install "$B" --component dev
# Its secure random source is CryptGenRandom (advapi32); the .pc file does
# not say so.
grep -q '^Libs.private:' "$PREFIX/lib/pkgconfig/libqpdf.pc" ||
  echo 'Libs.private: -ladvapi32' >>"$PREFIX/lib/pkgconfig/libqpdf.pc"
licence qpdf "$S" LICENSE.txt NOTICE.md

# ---- HarfBuzz --------------------------------------------------------------
log "building HarfBuzz"
S=${SRC[harfbuzz]} B="$WORK/build/harfbuzz"
cat >"$WORK/meson-cross.ini" <<EOF
[binaries]
c = '$HOST-gcc-posix'
cpp = '$HOST-g++-posix'
ar = '$HOST-ar'
strip = '$HOST-strip'
windres = '$HOST-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$PREFIX/lib/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
# Optimisation set on its own: with "--buildtype release" meson keeps -O3.
step harfbuzz meson setup "$B" "$S" --cross-file "$WORK/meson-cross.ini" \
  --prefix "$PREFIX" --libdir lib --default-library static \
  -Doptimization=2 -Ddebug=false -Db_ndebug=true --wrap-mode nodownload \
  -Dglib=disabled -Dgobject=disabled -Dcairo=disabled -Dchafa=disabled \
  -Dicu=disabled -Dgraphite=disabled -Dgraphite2=disabled -Dfreetype=disabled \
  -Dgdi=disabled -Ddirectwrite=disabled -Dcoretext=disabled \
  -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled -Dbenchmark=disabled
step harfbuzz meson compile -C "$B" -j "$JOBS"
step harfbuzz meson install -C "$B" --quiet
licence harfbuzz "$S" COPYING

# ---- Clipper -----------------------------------------------------------------
# One source file. Its CMake project installs only a shared library, so the
# static one is installed by hand, with its header where Debian puts it.
log "building Clipper"
S=${SRC[libpolyclipping]} B="$WORK/build/polyclipping"
step polyclipping cmake -S "$S/cpp" -B "$B" "${CMAKE_COMMON[@]}" -DCMAKE_INSTALL_LIBDIR=lib
step polyclipping cmake --build "$B" -j"$JOBS"
mkdir -p "$PREFIX/include/polyclipping"
cp "$B/libpolyclipping.a" "$PREFIX/lib/"
cp "$S/cpp/clipper.hpp" "$PREFIX/include/polyclipping/"
cp "$B/polyclipping.pc" "$PREFIX/lib/pkgconfig/"
licence polyclipping "$S" License.txt

# ---- what the cache holds ----------------------------------------------------
# Programs, manuals and CMake package files that the installs brought along
# are of no use to the program.
rm -rf "${PREFIX:?}/bin" "$PREFIX/share/man" "$PREFIX/lib/cmake" "$PREFIX/lib/libpng"
for lib in "${LIBS[@]}"; do
  [[ -f "$PREFIX/lib/$lib" ]] || { log "missing lib/$lib after install"; exit 1; }
done
for pkg in zlib libpng1.6 libjpeg-turbo qpdf harfbuzz libpolyclipping; do
  printf '%s %s\n' "$pkg" "$(debian_source_version "${SRC[$pkg]}")"
done >"$PREFIX/sources.txt"

smoke_check "$WORK/smoke"
rm -rf "$WORK"
for f in "${FILES[@]}"; do
  [[ -s "$PREFIX/$f" ]] || { log "missing $f after install"; exit 1; }
done
printf 'recipe %s\n' "$RECIPE" >"$STAMP"
log "done in $((SECONDS - started)) s: $PREFIX"

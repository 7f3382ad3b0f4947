#!/usr/bin/env bash
# The cross-built caches count as complete only when whole: a stamp of the
# current recipe and every file the build reads. A half-built cache (no
# stamp, a missing or empty file, an older recipe) is built again rather
# than used. The build scripts print nothing on standard output, whatever
# they do, so that no caller can read tool output as a value.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export VELLORAN_CACHE_DIR="$scratch/cache"
fails=0
check() {  # check NAME EXPECTED-STATUS SCRIPT
  local name=$1 want=$2 script=$3 out rc
  out=$("$ROOT/scripts/$script" --status 2>/dev/null)
  rc=$?
  if [[ $rc != "$want" ]]; then echo "FAIL $script: $name: status $rc, expected $want"; fails=$((fails + 1)); fi
  if [[ -n "$out" ]]; then echo "FAIL $script: $name: printed on standard output: $out"; fails=$((fails + 1)); fi
}
recipe_of() { sed -n 's/^RECIPE=//p' "$ROOT/scripts/$1"; }

# ---- Tcl/Tk ----
tcltk="$VELLORAN_CACHE_DIR/tcltk-win64"
check "no cache" 1 build-tcltk-win.sh
for f in bin/tcl86.dll bin/tk86.dll bin/zlib1.dll lib/libtcl86.dll.a lib/libtk86.dll.a \
         lib/tcl8.6/init.tcl lib/tk8.6/tk.tcl lib/tk8.6/msgs/zh_cn.msg include/tcl.h include/tk.h; do
  mkdir -p "$(dirname "$tcltk/$f")"; echo x >"$tcltk/$f"
done
check "files without a stamp (interrupted run)" 1 build-tcltk-win.sh
echo "recipe $(recipe_of build-tcltk-win.sh)" >"$tcltk/.complete"
check "complete" 0 build-tcltk-win.sh
: >"$tcltk/bin/tk86.dll"
check "an empty DLL" 1 build-tcltk-win.sh
echo x >"$tcltk/bin/tk86.dll"; rm "$tcltk/lib/tk8.6/msgs/zh_cn.msg"
check "a missing message catalogue" 1 build-tcltk-win.sh
echo x >"$tcltk/lib/tk8.6/msgs/zh_cn.msg"; echo "recipe 0" >"$tcltk/.complete"
check "an older recipe" 1 build-tcltk-win.sh

# ---- the engine's libraries ----
engine="$VELLORAN_CACHE_DIR/engine-win64"
check "no cache" 1 build-engine-win.sh
for f in lib/libqpdf.a lib/libpolyclipping.a lib/libjpeg.a lib/libharfbuzz-subset.a lib/libharfbuzz.a \
         lib/libpng16.a lib/libz.a \
         lib/pkgconfig/libqpdf.pc lib/pkgconfig/polyclipping.pc lib/pkgconfig/harfbuzz-subset.pc \
         lib/pkgconfig/harfbuzz.pc lib/pkgconfig/libpng.pc lib/pkgconfig/libjpeg.pc lib/pkgconfig/zlib.pc \
         include/zlib.h include/png.h include/jpeglib.h include/qpdf/QPDF.hh include/harfbuzz/hb-subset.h \
         include/polyclipping/clipper.hpp sources.txt share/licenses/qpdf/LICENSE.txt \
         share/licenses/harfbuzz/COPYING share/licenses/polyclipping/License.txt; do
  mkdir -p "$(dirname "$engine/$f")"; echo x >"$engine/$f"
done
check "files without a stamp (interrupted run)" 1 build-engine-win.sh
echo "recipe $(recipe_of build-engine-win.sh)" >"$engine/.complete"
check "complete" 0 build-engine-win.sh
rm "$engine/lib/pkgconfig/harfbuzz.pc"
check "a missing pkg-config file" 1 build-engine-win.sh
echo x >"$engine/lib/pkgconfig/harfbuzz.pc"; rm "$engine/share/licenses/qpdf/LICENSE.txt"
check "missing licence texts" 1 build-engine-win.sh

# A complete cache is used as it is: the build script returns at once with
# nothing on standard output.
echo x >"$engine/share/licenses/qpdf/LICENSE.txt"
out=$("$ROOT/scripts/build-engine-win.sh" 2>/dev/null) || { echo "FAIL build-engine-win.sh on a complete cache"; fails=$((fails + 1)); }
[[ -z "$out" ]] || { echo "FAIL build-engine-win.sh printed: $out"; fails=$((fails + 1)); }

if ((fails)); then echo "$fails failed"; exit 1; fi
echo "cache status: all cases passed"

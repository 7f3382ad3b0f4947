#!/usr/bin/env bash
# Runs the Windows build's test suites under Wine, in a fresh Wine prefix
# made in a scratch folder for this run and removed afterwards.
#
#   scripts/test-windows.sh [--no-build]
#
# Builds first (scripts/build-windows.sh) unless --no-build. Window tests
# need an X display: DISPLAY is used when set, else an Xvfb is started here.
# Exits non-zero when any suite fails.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="${VELLORAN_WIN_BUILD_DIR:-$ROOT/build-win}"

if [[ "${1:-}" != "--no-build" ]]; then
  "$ROOT/scripts/build-windows.sh" || exit 1
fi
# shellcheck source=scripts/lib/cache.sh
. "$ROOT/scripts/lib/cache.sh"
"$ROOT/scripts/build-tcltk-win.sh" || exit 1
TCLTK="$TCLTK_WIN_PREFIX"
require_commands wine wineserver winepath Xvfb || exit 1

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/velloran-wine.XXXXXX")
export WINEPREFIX="$SCRATCH/prefix"
export WINEDEBUG=-all
export XDG_DATA_HOME="$SCRATCH/xdg-data" XDG_CONFIG_HOME="$SCRATCH/xdg-config" XDG_CACHE_HOME="$SCRATCH/xdg-cache"
# Wine cannot make files with non-ASCII names under LANG=C; ours have them.
export LC_ALL=C.UTF-8
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

XVFB_PID=""
cleanup() {
  # Ends explorer.exe and every other process of this prefix.
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    sleep 1
    kill -0 "$XVFB_PID" 2>/dev/null && break
    XVFB_PID=""
  done
fi

# A fresh prefix can still be settling when wineboot returns (most of all on
# a busy machine): wait for its processes to end and for its registry to
# answer before anything is registered.
start=$SECONDS
wine wineboot --init >/dev/null 2>&1
wineserver -w
for _ in $(seq 30); do
  [[ -s "$WINEPREFIX/system.reg" ]] && wine reg query 'HKLM\Software\Classes' /ve >/dev/null 2>&1 && break
  sleep 2
done
echo "[test-windows] prefix ready in $((SECONDS - start)) s"

# ---- registrations the tests rely on ---------------------------------------
# Each write is tried a few times; the last failure shows the command's own
# error output.
reg() {
  local attempt err="$SCRATCH/reg.err"
  for attempt in 1 2 3 4 5; do
    wine reg add "$@" /f >/dev/null 2>"$err" && return 0
    sleep "$attempt"
    wineserver -w
  done
  echo "[test-windows] reg add $* failed after 5 attempts:" >&2
  tr -d '\r' <"$err" >&2
  exit 1
}
SERVER_DLL=$(winepath -w "$BUILD/tests/velloran_test_automation.dll")
SERVER_CLSID='{6B0D41E5-6A57-4B7E-9A3D-5E1C2B7F4A10}'
MISSING_CLSID='{6B0D41E5-6A57-4B7E-9A3D-5E1C2B7F4A11}'
reg "HKLM\\SOFTWARE\\Classes\\CLSID\\$SERVER_CLSID\\InprocServer32" /ve /d "$SERVER_DLL"
reg "HKLM\\SOFTWARE\\Classes\\CLSID\\$SERVER_CLSID\\InprocServer32" /v ThreadingModel /d Apartment
# The server answers for one AutoCAD candidate and under a name of its own.
for progid in Velloran.TestAutomation AutoCAD.Application.24; do
  reg "HKLM\\SOFTWARE\\Classes\\$progid\\CLSID" /ve /d "$SERVER_CLSID"
done
reg "HKLM\\SOFTWARE\\Classes\\Velloran.TestAutomation\\中文键"
# The same server as a local server (its own process, as AutoCAD runs),
# under a name of its own only, so that the driver's candidates still reach
# the in-process one.
LOCAL_SERVER_EXE=$(winepath -w "$BUILD/tests/velloran_test_local_server.exe")
LOCAL_CLSID='{6B0D41E5-6A57-4B7E-9A3D-5E1C2B7F4A12}'
reg "HKLM\\SOFTWARE\\Classes\\CLSID\\$LOCAL_CLSID\\LocalServer32" /ve /d "$LOCAL_SERVER_EXE"
reg "HKLM\\SOFTWARE\\Classes\\Velloran.TestAutomation.Local\\CLSID" /ve /d "$LOCAL_CLSID"
# A ProgID whose class has no server.
reg "HKLM\\SOFTWARE\\Classes\\Velloran.NoServer\\CLSID" /ve /d "$MISSING_CLSID"
# Registry scan fixture: a name without the dot after the prefix, a name in
# small letters, a 32-bit-only registration, and look-alikes that do not count.
reg "HKLM\\SOFTWARE\\Classes\\AutoCAD.ApplicationX"
reg "HKLM\\SOFTWARE\\Classes\\autocad.application.99"
reg "HKLM\\SOFTWARE\\WOW6432Node\\Classes\\AutoCAD.Application.23\\CLSID" /ve /d "$MISSING_CLSID"
reg "HKLM\\SOFTWARE\\Classes\\AutoCADLT.Application"
reg "HKLM\\SOFTWARE\\Classes\\AutoCAD.Drawing"
export VELLORAN_WINE_FIXTURE=1
# A crashing suite ends with its crash report instead of waiting in the
# debugger.
wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1

# Fonts for the engine: Windows' fonts folder is where its lookup reads them
# (engine/fonts/font_lookup_windows.cpp). A CJK font and a Latin one from
# the host stand in for SimSun and Arial, which a Wine prefix lacks.
FONTS="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$FONTS"
for f in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
         /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
         /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf; do
  [[ -f "$f" ]] && cp "$f" "$FONTS/"
done

# Tcl/Tk DLLs from the cross-built cache; Tcl finds its library relative to
# its DLL (../lib/tcl8.6), so nothing else is needed.
export WINEPATH="$(winepath -w "$TCLTK/bin")"

failed=0
# record NAME pass|fail: one line per suite for scripts/test.sh's count.
record() {
  [[ -n "${VELLORAN_SUITE_RESULTS:-}" ]] && echo "windows-$1 $2" >>"$VELLORAN_SUITE_RESULTS"
  return 0
}
run_suite() {
  local name=$1 exe=$2
  shift 2
  [[ -f "$exe" ]] || { echo "[test-windows] $name: $exe missing"; failed=1; record "$name" fail; return; }
  local out="$SCRATCH/$name.log" t=$SECONDS
  # Output to a file: programs the tests start (explorer.exe) hold on to a
  # pipe long after the suite has ended.
  (cd "$(dirname "$exe")" && timeout "${VELLORAN_WINE_SUITE_TIMEOUT:-1500}" wine "$exe" "$@" >"$out" 2>&1)
  local rc=$?
  tr -d '\r' <"$out"
  echo "[test-windows] $name: exit $rc in $((SECONDS - t)) s"
  if ((rc == 0)); then record "$name" pass; else failed=1; record "$name" fail; fi
}

run_suite unit "$BUILD/tests/velloran_unit_tests.exe"
run_suite window "$BUILD/tests/velloran_window_tests.exe"
# The engine's libraries, when the build links them.
if [[ -f "$BUILD/tests/velloran_engine_libs_smoke.exe" ]]; then
  run_suite engine-libs "$BUILD/tests/velloran_engine_libs_smoke.exe" \
    "$(winepath -w /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)"
fi

# The engine's suite, when the build has the engine (its libraries were
# cross-built: VELLORAN_ENGINE_WIN_DIR).
if grep -q '^VELLORAN_ENGINE_WIN_DIR:[A-Z]*=.' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  run_suite engine "$BUILD/tests/velloran_engine_tests.exe"
fi

# ---- the portable folder, as a user runs it --------------------------------
# The packaged folder under a Chinese name with a space, the built-in engine
# through velloran-cli.exe on drawings and a PDF in a Chinese folder, and its
# outputs compared with the Debian build's from the same sources.
DEBIAN_CLI="${VELLORAN_DEBIAN_CLI:-$ROOT/build/velloran-cli}"
if [[ -f "$BUILD/velloran-dwg.exe" ]]; then
  t=$SECONDS
  failed_before=$failed
  failed=0
  DIST="$ROOT/dist/velloran-win64"
  if "$ROOT/scripts/package-windows.sh" --no-build; then
    C="$WINEPREFIX/drive_c"
    mkdir -p "$C/工具/Velloran 便携版" "$C/图纸"
    cp -r "$DIST/." "$C/工具/Velloran 便携版/"
    cp "$ROOT/samples/一层平面图.dxf" "$ROOT/samples/flange.dxf" "$ROOT/samples/示例零件图.pdf" "$C/图纸/"
    CLI='C:\工具\Velloran 便携版\velloran-cli.exe'
    cli_ok() {  # every line of JSON says ok
      local json=$1
      [[ -s "$json" ]] && ! tr -d '\r' <"$json" | grep -qv '"status":"ok"'
    }
    (cd "$C" && wine "$CLI" --json --engine builtin -o 'C:\输出' 'C:\图纸\一层平面图.dxf' 'C:\图纸\flange.dxf' \
      >"$SCRATCH/cli-pdf.json" 2>"$SCRATCH/cli-pdf.err")
    (cd "$C" && wine "$CLI" --json --engine builtin --to dxf -o 'C:\输出' 'C:\图纸\示例零件图.pdf' \
      >"$SCRATCH/cli-dxf.json" 2>"$SCRATCH/cli-dxf.err")
    tr -d '\r' <"$SCRATCH/cli-pdf.json"; tr -d '\r' <"$SCRATCH/cli-dxf.json"
    if ! cli_ok "$SCRATCH/cli-pdf.json" || ! cli_ok "$SCRATCH/cli-dxf.json"; then
      tr -d '\r' <"$SCRATCH/cli-pdf.err"; tr -d '\r' <"$SCRATCH/cli-dxf.err"
      echo "[test-windows] portable: velloran-cli.exe did not convert every file"
      failed=1
    elif [[ ! -x "$DEBIAN_CLI" ]]; then
      echo "[test-windows] portable: no Debian build at $DEBIAN_CLI to compare with"
      failed=1
    else
      mkdir -p "$SCRATCH/debian"
      "$DEBIAN_CLI" --engine builtin -o "$SCRATCH/debian" "$ROOT/samples/一层平面图.dxf" "$ROOT/samples/flange.dxf" >/dev/null 2>&1
      "$DEBIAN_CLI" --engine builtin --to dxf -o "$SCRATCH/debian" "$ROOT/samples/示例零件图.pdf" >/dev/null 2>&1
      /usr/bin/python3 "$ROOT/tests/win/compare_engine_outputs.py" "$C/输出" "$SCRATCH/debian" || failed=1
    fi
  else
    echo "[test-windows] portable: packaging failed"
    failed=1
  fi
  echo "[test-windows] portable: done in $((SECONDS - t)) s"
  if ((failed)); then record portable fail; else record portable pass; fi
  ((failed_before)) && failed=1
fi

if ((failed)); then
  echo "[test-windows] FAILED"
  exit 1
fi
echo "[test-windows] all Windows suites passed"

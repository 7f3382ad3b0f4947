# shellcheck shell=bash
# Where the cross-built libraries live. Sourced by every script that builds
# or uses them, so that a caller finds a cache by its fixed folder rather than
# by parsing another script's output.
#
#   VELLORAN_CACHE_ROOT    $VELLORAN_CACHE_DIR, else ~/.cache/velloran
#   TCLTK_WIN_PREFIX       Tcl/Tk for Windows (scripts/build-tcltk-win.sh)
#   ENGINE_WIN_PREFIX      the engine's libraries for Windows (scripts/build-engine-win.sh)
#
#   cache_lock NAME        holds an exclusive lock on NAME for the rest of the
#                          script, so that two runs never build one cache at once
#   require_commands CMD...  fails with a hint to scripts/install-deps.sh when
#                          a command is missing; packages are installed there only
VELLORAN_CACHE_ROOT="${VELLORAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velloran}"
TCLTK_WIN_PREFIX="$VELLORAN_CACHE_ROOT/tcltk-win64"
ENGINE_WIN_PREFIX="$VELLORAN_CACHE_ROOT/engine-win64"

cache_lock() {
  mkdir -p "$VELLORAN_CACHE_ROOT"
  exec {VELLORAN_LOCK_FD}>"$VELLORAN_CACHE_ROOT/.$1.lock"
  if ! flock -n "$VELLORAN_LOCK_FD"; then
    printf '[cache] %s is being built by another run; waiting for it\n' "$1" >&2
    flock "$VELLORAN_LOCK_FD"
  fi
}

require_commands() {
  local missing=() c
  for c in "$@"; do command -v "$c" >/dev/null 2>&1 || missing+=("$c"); done
  if ((${#missing[@]})); then
    printf 'missing %s: run scripts/install-deps.sh first\n' "${missing[*]}" >&2
    return 1
  fi
}

# cache_files_present PREFIX FILE...: every FILE exists below PREFIX and is not empty.
cache_files_present() {
  local prefix=$1 f
  shift
  for f in "$@"; do [[ -s "$prefix/$f" ]] || return 1; done
}

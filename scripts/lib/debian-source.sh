# shellcheck shell=bash
# Helpers for the scripts that cross-build libraries from Debian's source
# packages (scripts/build-tcltk-win.sh, scripts/build-engine-win.sh).
# Sourced, not run; the caller sets `set -euo pipefail` and may define
# log() before sourcing (a plain one is supplied otherwise).
#
#   as_root CMD...                    runs CMD as root (directly or through sudo)
#   debian_source_unpack DIR PACKAGE  unpacks PACKAGE's source, Debian's
#                                     patches applied, into DIR and prints
#                                     the folder it made
#   debian_source_version FOLDER      prints the Debian version unpacked in
#                                     FOLDER (from debian_source_unpack)

declare -F log >/dev/null || log() { printf '[debian-source] %s\n' "$*" >&2; }

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

debian_source_has_deb_src() {
  grep -RqsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}

# Debian's source packages are reached through the machine's own apt
# sources: every enabled entry of this release gets a deb-src twin. Nothing
# about where the archive lives is written here.
debian_source_enable_deb_src() {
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
    return 1
  fi
  log "enabled Debian source packages (deb-src entries derived from the apt sources)"
  as_root apt-get update -qq
}

# The source package's versions that apt knows, newest first.
debian_source_versions() {
  local pkg=$1 v sorted=() i j
  while read -r v; do
    sorted+=("$v")
  done < <(apt-cache showsrc --only-source "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -u)
  # Insertion sort by Debian's own version order.
  for ((i = 1; i < ${#sorted[@]}; i++)); do
    v=${sorted[i]}
    for ((j = i - 1; j >= 0; j--)); do
      dpkg --compare-versions "${sorted[j]}" lt "$v" || break
      sorted[j + 1]=${sorted[j]}
    done
    sorted[j + 1]=$v
  done
  ((${#sorted[@]})) && printf '%s\n' "${sorted[@]}"
  return 0
}

# Folder that dpkg-source makes for a version: the source name and the
# upstream version, without epoch and Debian revision.
_debian_source_folder() {
  local pkg=$1 ver=${2#*:}
  [[ "$ver" == *-* ]] && ver=${ver%-*}
  printf '%s-%s\n' "$pkg" "$ver"
}

debian_source_unpack() {
  local dir=$1 pkg=$2 versions ver attempt
  mkdir -p "$dir"
  for attempt in 1 2 3; do
    versions=$(debian_source_versions "$pkg")
    if [[ -n "$versions" ]]; then
      # The newest version first; an older one of the same release when
      # the archive no longer serves the newest one's files.
      while read -r ver; do
        if (cd "$dir" && apt-get source -qq "$pkg=$ver" >"$dir/apt-source-$pkg.log" 2>&1); then
          local folder
          folder="$dir/$(_debian_source_folder "$pkg" "$ver")"
          [[ -d "$folder" ]] || { log "apt-get source $pkg=$ver made no $folder"; return 1; }
          printf '%s\n' "$ver" >"$folder/.debian-source-version"
          printf '%s\n' "$folder"
          return 0
        fi
        log "source of $pkg $ver could not be fetched; trying an older version"
      done <<<"$versions"
    fi
    case $attempt in
      1) debian_source_has_deb_src || debian_source_enable_deb_src ;;
      # The source index may be stale even with deb-src present.
      2) as_root apt-get update -qq ;;
    esac
  done
  log "no source of $pkg could be fetched (see $dir/apt-source-$pkg.log)"
  return 1
}

debian_source_version() {
  cat "$1/.debian-source-version"
}

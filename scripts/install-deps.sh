#!/usr/bin/env bash
# Installs everything the build, the program and the test suites need on
# Debian 12, from Debian's own packages. Safe to run again. This is the only
# script that installs packages: the others check for what they need and
# point here. apt-get's output goes to standard error, so that no caller
# capturing standard output ever reads it.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config
  # libraries
  tk8.6-dev tcl8.6-dev tkdnd nlohmann-json3-dev libicu-dev libboost-stacktrace-dev
  # the built-in engine
  libqpdf-dev libpolyclipping-dev libharfbuzz-dev libfontconfig-dev zlib1g-dev libpng-dev libjpeg-dev
  fonts-noto-cjk fonts-dejavu-core
  # judges of the engine's output in the tests: qpdf, poppler, ezdxf
  qpdf poppler-utils python3-ezdxf
  # the fidelity measure (scripts/fidelity.py)
  python3-numpy
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # windows: display, screenshots, CJK text
  xvfb xauth x11-utils xdotool imagemagick fonts-noto-cjk
  # the Windows program: cross compiler, Wine, Debian source packages
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64
  wine wine64 dpkg-dev
  # cross-building the engine's libraries from Debian's sources
  ninja-build meson nasm python3
  # opening the output folder from the window
  xdg-utils
  # the Tcl/Tk manual pages
  tcl8.6-doc tk8.6-doc
  # the cluster test: a one-node Slurm with its authentication daemon
  slurm-wlm munge
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  {
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  } >&2
fi

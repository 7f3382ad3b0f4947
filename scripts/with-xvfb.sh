#!/usr/bin/env bash
# Runs a command with a private Xvfb display, stopped afterwards.
set -euo pipefail
for n in $(seq 90 140); do
  [ -e "/tmp/.X${n}-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY="$display" "$@"

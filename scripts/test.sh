#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the suites on this
# machine (window tests under Xvfb), then the Windows build of the suites
# under Wine. Every suite runs even when an earlier one failed; the closing
# line counts the suites that really ran, and the exit status is 0 only when
# at least one ran and none failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export LC_ALL=C.UTF-8

results=$(mktemp "${TMPDIR:-/tmp}/velloran-suites.XXXXXX")
trap 'rm -f "$results"' EXIT
# scripts/test-windows.sh adds a line per suite of its own.
export VELLORAN_SUITE_RESULTS="$results"

# The suites ctest knows (unit, engine, window, scripts), one at a time.
mapfile -t suites < <(ctest --test-dir build -N | sed -n 's/^ *Test *#[0-9]*: *//p')
for name in "${suites[@]}"; do
  if scripts/with-xvfb.sh ctest --test-dir build --output-on-failure -R "^${name}\$"; then
    echo "$name pass" >>"$results"
  else
    echo "$name fail" >>"$results"
  fi
done

if ! scripts/with-xvfb.sh scripts/test-windows.sh; then
  # A failure before any Windows suite ran (the cross build, the prefix)
  # counts too.
  grep -q '^windows-.* fail$' "$results" || echo "windows fail" >>"$results"
fi

passed=$(grep -c ' pass$' "$results" || true)
failed=$(grep -c ' fail$' "$results" || true)
if ((failed)); then
  echo "failed suites: $(sed -n 's/ fail$//p' "$results" | tr '\n' ' ')"
fi
echo "suites: $passed passed, $failed failed"
((passed > 0 && failed == 0))

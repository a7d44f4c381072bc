#!/usr/bin/env bash
# Configures (once) and builds the project into build/. Shared by scripts/play and scripts/test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUDO_BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${LUDO_CMAKE_ARGS:-} >/dev/null
fi
# As many jobs as the cores and the free memory allow (scripts/jobs.sh).
jobs="$(bash "$root/scripts/jobs.sh")"
cmake --build "$build" -j "$jobs" "$@"

#!/bin/sh
# Throughput of whole matches of computer seats, on the pure match state and through the real
# play scene: runs ludo-sim for two, three and four seats and team-up matches on both engines.
# Usage: bench/bench_sim.sh [BUILD_DIR (default build)] [MATCHES per setting (default 2000)]
set -eu
build=${1:-build}
games=${2:-2000}
sim="$build/ludo-sim"
if [ ! -x "$sim" ]; then
  echo "bench_sim: $sim is not built (cmake --build $build --target ludo-sim)" >&2
  exit 2
fi
for engine in pure scene; do
  for setting in "--players 2" "--players 3" "--players 4" "--players 4 --team-up" "--players 4 --mode Quick --team-up"; do
    echo "== ludo-sim --games $games $setting --seed 1 --engine $engine"
    # shellcheck disable=SC2086
    "$sim" --games "$games" $setting --seed 1 --engine "$engine"
  done
done

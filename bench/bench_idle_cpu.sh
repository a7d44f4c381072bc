#!/bin/sh
# The CPU the game takes on a still screen in a real window: starts ludo under a virtual display
# (Xvfb, which gives no vertical sync), lets it settle, and prints the share of one core it used
# over the measured seconds, read from /proc/PID/stat. A still menu should stay well under a
# tenth of a core; before frames were paced it took nearly a whole one.
# Usage: bench/bench_idle_cpu.sh [BUILD_DIR (default build)] [SECONDS (default 10)] [ludo options...]
# e.g.   bench/bench_idle_cpu.sh build 10 --window 1280x720
#        bench/bench_idle_cpu.sh build 10 --players 4   (the play scene: its turn cues move, so it draws)
set -eu
build=${1:-build}
seconds=${2:-10}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
ludo="$build/ludo"
if [ ! -x "$ludo" ]; then
  echo "bench_idle_cpu: $ludo is not built (cmake --build $build --target ludo)" >&2
  exit 2
fi
case "$seconds" in
  ''|*[!0-9]*) echo "bench_idle_cpu: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "bench_idle_cpu: needs xvfb-run (package xvfb)" >&2
  exit 2
fi
# A data folder of its own: the run signs nobody in and leaves the user's preferences alone.
data=$(mktemp -d "${TMPDIR:-/tmp}/ludo-idle-XXXXXX")
trap 'rm -rf "$data"' EXIT INT TERM
export LUDO_DATA_DIR="$data/data" LUDO_CACHE_DIR="$data/cache" SDL_AUDIODRIVER=dummy

xvfb-run -a -s "-screen 0 1280x1000x24" sh -c '
  ludo=$1; seconds=$2; shift 2
  "$ludo" "$@" >/dev/null 2>&1 &
  pid=$!
  ticks() { awk "{ print \$14 + \$15 }" "/proc/$pid/stat"; }
  sleep 3  # start-up: fonts, textures, the first frames
  if ! kill -0 "$pid" 2>/dev/null; then echo "bench_idle_cpu: ludo ended early" >&2; exit 1; fi
  t0=$(ticks); s0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(ticks); s1=$(date +%s.%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  hz=$(getconf CLK_TCK)
  awk -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v hz="$hz" -v args="$*" "BEGIN {
    wall = s1 - s0; cpu = (t1 - t0) / hz
    printf \"idle cpu (ludo %s): %.3f of a core over %.1f s (%.2f s of CPU)\\n\", args, cpu / wall, wall, cpu }"
' idle "$ludo" "$seconds" "$@"

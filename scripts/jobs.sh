#!/usr/bin/env bash
# Prints how many compile jobs this machine can run at once: one a core, but no more than the
# memory available now holds at a budget per job, and at least one. The budget fits the heaviest
# translation unit of the build (the Boost.Beast transport units; scripts/build-stats measures
# them), with room for the make and linker processes beside it. Every script that builds asks here.
#   scripts/jobs.sh            jobs for the plain build
#   scripts/jobs.sh --asan     jobs for the address-sanitizer build (its units take about twice the memory)
#   scripts/jobs.sh --tsan     jobs for the thread-sanitizer build
# LUDO_JOBS=N overrides the rule; LUDO_JOB_MIB=M sets the budget per job in MiB.
set -euo pipefail

if [ -n "${LUDO_JOBS:-}" ]; then
  echo "$LUDO_JOBS"
  exit 0
fi

case "${1:-}" in
  "") budget=2048 ;;
  --asan) budget=4096 ;;
  --tsan) budget=2560 ;;
  *) echo "usage: scripts/jobs.sh [--asan | --tsan]" >&2; exit 2 ;;
esac
budget="${LUDO_JOB_MIB:-$budget}"

cores="$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)"

# What the kernel says could be had without swapping, in KiB; nothing when it does not say.
available="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)"
# A memory limit on this process's cgroup (a container, a CI runner) binds before the machine's.
# Its usage counts the page cache, of which the inactive part is given back on demand.
limit=""
usage=""
cache=0
if [ -r /sys/fs/cgroup/memory.max ]; then                   # cgroup v2
  limit="$(cat /sys/fs/cgroup/memory.max)"
  usage="$(cat /sys/fs/cgroup/memory.current 2>/dev/null || true)"
  cache="$(awk '$1 == "inactive_file" { print $2 }' /sys/fs/cgroup/memory.stat 2>/dev/null || true)"
elif [ -r /sys/fs/cgroup/memory/memory.limit_in_bytes ]; then # cgroup v1
  limit="$(cat /sys/fs/cgroup/memory/memory.limit_in_bytes)"
  usage="$(cat /sys/fs/cgroup/memory/memory.usage_in_bytes 2>/dev/null || true)"
  cache="$(awk '$1 == "total_inactive_file" { print $2 }' /sys/fs/cgroup/memory/memory.stat 2>/dev/null || true)"
fi
[[ "$cache" =~ ^[0-9]+$ ]] || cache=0
if [[ "$limit" =~ ^[0-9]+$ && "$usage" =~ ^[0-9]+$ ]] && [ "$limit" -gt "$usage" ]; then
  room=$(((limit - usage + cache) / 1024))
  if [ -z "$available" ] || [ "$room" -lt "$available" ]; then available="$room"; fi
fi

jobs="$cores"
if [[ "$available" =~ ^[0-9]+$ ]]; then
  by_memory=$((available / (budget * 1024)))
  [ "$by_memory" -ge "$jobs" ] || jobs="$by_memory"
fi
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"

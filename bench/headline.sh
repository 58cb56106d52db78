#!/bin/sh
# The headline scenario, run whole on one CPU and on all the CPUs this shell may use, with its table
# of phases, bytes, peak memory, the coalescent simulator alone and a raw write of the same bytes.
# The full scenario writes some 19 GB per run (its output is removed before the next step); a smaller
# variant: headline.sh small (2 chromosomes) or headline.sh CHROMOSOMES INDIVIDUALS.
# Run from a folder on the disk to be measured; the build folder is build/bench (or $VX_BUILD).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${VX_BUILD:-$here/../build/bench}
if [ ! -x "$build/bin/bench_headline" ]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BENCH=ON >/dev/null
  nice cmake --build "$build" -j3 --target bench_headline vexmoor macs Pellick >/dev/null
fi
case "${1:-full}" in
  full) exec "$build/bin/bench_headline" "$here/headline" ;;
  small) exec "$build/bin/bench_headline" "$here/headline" 2 ;;
  *) exec "$build/bin/bench_headline" "$here/headline" "$1" "${2:-1000}" ;;
esac

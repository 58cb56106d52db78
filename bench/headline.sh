#!/bin/sh
# The headline scenario, run whole on one CPU and on all the CPUs this shell may use, with its table
# of phases, bytes, peak memory, the coalescent simulator alone and a raw write of the same bytes.
# The full scenario writes some 23 GB per run (its output is removed before the next step).
#   headline.sh [full]         the scenario as committed (10 chromosomes)
#   headline.sh small          its 2-chromosome variant
#   headline.sh gblup          then 10 generations of GBLUP selection, each trained on the
#                              generation before (some 40 GB per run)
#   headline.sh gblup-small    the same on 2 chromosomes
#   headline.sh scale [C N G]  ten times the individuals and twice the generations against C
#                              chromosomes, N individuals, G burn-in generations (1 500 10), on one CPU
#   headline.sh C [N [G]]      C chromosomes, N individuals (1000), G burn-in generations (20)
# VX_BENCH_ROUNDS=N runs each in N turns and adds the medians of the turns' ratios.
# Run from a folder on the disk to be measured; the build folder is build/bench (or $VX_BUILD).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${VX_BUILD:-$here/../build/bench}
if [ ! -x "$build/bin/bench_headline" ]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DVX_BENCH=ON >/dev/null
  nice cmake --build "$build" -j3 --target bench_headline vexmoor macs Pellick quenrath >/dev/null
fi
run="$build/bin/bench_headline"
case "${1:-full}" in
  full) exec "$run" "$here/headline" ;;
  small) exec "$run" "$here/headline" 2 ;;
  gblup) exec "$run" "$here/headline" --gblup ;;
  gblup-small) exec "$run" "$here/headline" --gblup 2 ;;
  scale) exec "$run" "$here/headline" --scale "${2:-1}" "${3:-500}" "${4:-10}" ;;
  *) exec "$run" "$here/headline" "$1" "${2:-1000}" "${3:-20}" ;;
esac

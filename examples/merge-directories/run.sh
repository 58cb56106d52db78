#!/usr/bin/env bash
# The directory merge from start to end: a base run of the 2 burn-in generations, two runs that
# each continue a copy of it with 2 generations of selection and their own seeds, a merge of the
# three folders into one renumbered data set, the same merge again (it must give the same bytes),
# and a run that continues the merged data set for one more generation.
#
#   examples/merge-directories/run.sh [output folder]     (default: out/merge-directories)
#
# Uses build/release/bin/vexmoor (made by scripts/example.sh), or the program named by VEXMOOR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/out/merge-directories}
# shellcheck source=../runs.sh
. "$root/examples/runs.sh"

mkdir -p "$out/base"
cp "$here/VexmoorSpec.txt" "$here/Seed.txt" "$out/base/"
run "$out/base"
echo "base run: generations 1 and 2 in $out/base"

for r in 1 2; do
  cp -r "$out/base" "$out/run$r"
  echo "-$((7 * r))" >"$out/run$r/Seed.txt"
  setting "$out/run$r/VexmoorSpec.txt" StartStopGeneration 3,4
  run "$out/run$r"
  echo "run $r: selection generations 3 and 4 in $out/run$r"
done

# The list: the base run's folder, then each run's, one per line.
m="$out/merged"
mkdir -p "$m"
cp "$here/VexmoorSpec.txt" "$here/Seed.txt" "$m/"
printf '%s\n' ../base ../run1 ../run2 >"$m/merge-list.txt"
setting "$m/VexmoorSpec.txt" MergeTypes Directories
setting "$m/VexmoorSpec.txt" NumberOfMergeRuns 2
setting "$m/VexmoorSpec.txt" MergeFiles merge-list.txt
run "$m"
tail -4 "$m/run.log"
first=$(fingerprint "$m")
run "$m"
[ "$first" = "$(fingerprint "$m")" ] || { echo "the second merge gave other bytes"; exit 1; }
echo "merged twice: the same bytes"

# The merged data set holds generations 1..4 (40, 40, 80, 80 individuals); the run that continues
# it gives those sizes, as the merge said, then the size of generation 5.
sizes=$(grep -o 'NumberOfIndividualsInEachGeneration,Variable,[0-9,]*' "$m/run.log")
setting "$m/VexmoorSpec.txt" MergeTypes None
setting "$m/VexmoorSpec.txt" NumberGenerationsSelection 3
setting "$m/VexmoorSpec.txt" StartStopGeneration 5,5
sed -i "s/^NumberOfIndividualsInEachGeneration,.*/$sizes,40/" "$m/VexmoorSpec.txt"
run "$m"
echo "continued with generation 5 in $m:"
cat "$m/SimulatedData/NbOfIndivInEachGen.txt"

#!/usr/bin/env bash
# The replicate merge from start to end: a base run of generation 1, two replicates that continue
# it over generations 2 and 3 with other seeds, a merge of chosen individuals of all three
# generations of both (one of them twice) into generation 1 of a new data set, the same merge again
# (it must give the same bytes), and a run that continues the merged data set from generation 2.
#
#   examples/merge-ids/run.sh [output folder]     (default: out/merge-ids)
#
# Uses build/release/bin/vexmoor (made by scripts/example.sh), or the program named by VEXMOOR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/out/merge-ids}
# shellcheck source=../runs.sh
. "$root/examples/runs.sh"

mkdir -p "$out/base"
cp "$here/VexmoorSpec.txt" "$here/Seed.txt" "$out/base/"
run "$out/base"
echo "base run: generation 1 in $out/base"

for r in 1 2; do
  cp -r "$out/base" "$out/rep$r"
  echo "-$((7 * r))" >"$out/rep$r/Seed.txt"
  setting "$out/rep$r/VexmoorSpec.txt" StartStopGeneration 2,3
  run "$out/rep$r"
  echo "replicate $r: generations 2 and 3 in $out/rep$r"
done

# The list: the base run's folder, then one chosen individual per line, its id in its run in
# columns 1-30 and the run's folder from column 31. Runs hold 40 individuals a generation, so ids
# 1-40 are generation 1, 41-80 generation 2, 81-120 generation 3.
m="$out/merged"
mkdir -p "$m"
cp "$here/VexmoorSpec.txt" "$here/Seed.txt" "$m/"
{
  echo "../base"
  for id in 12 3 55 $(seq 101 110); do printf '%30s%s\n' "$id" "../rep1"; done
  for id in 47 47 90 $(seq 111 120); do printf '%30s%s\n' "$id" "../rep2"; done
  printf '%30s%s\n' 5 "../base"
} >"$m/merge-list.txt"
setting "$m/VexmoorSpec.txt" MergeTypes Ids
setting "$m/VexmoorSpec.txt" NumberOfMergeRuns 3   # groups: rep1, rep2, base
setting "$m/VexmoorSpec.txt" MergeFiles merge-list.txt
run "$m"
tail -3 "$m/run.log"
first=$(fingerprint "$m")
run "$m"
[ "$first" = "$(fingerprint "$m")" ] || { echo "the second merge gave other bytes"; exit 1; }
echo "merged twice: the same bytes"

# The merged data set is generation 1 of the run that continues it; the merge said what size to
# give generation 1. Fewer parents than the example's, for a generation 1 of 27.
sizes=$(grep -o 'NumberOfIndividualsInEachGeneration,Variable,[0-9,]*' "$m/run.log")
setting "$m/VexmoorSpec.txt" MergeTypes None
setting "$m/VexmoorSpec.txt" StartStopGeneration 2,4
sed -i "s/^NumberOfIndividualsInEachGeneration,.*/$sizes/" "$m/VexmoorSpec.txt"
setting "$m/VexmoorSpec.txt" NumberOfSiresInEachGeneration Constant,3
setting "$m/VexmoorSpec.txt" NumberOfDamsInEachGeneration Constant,8
run "$m"
echo "continued from generation 2 to 4 in $m:"
cat "$m/SimulatedData/NbOfIndivInEachGen.txt"

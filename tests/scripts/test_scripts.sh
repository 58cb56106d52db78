#!/usr/bin/env bash
# The scripts that run the examples empty their output folders: a folder they did not make is
# never emptied, whatever the user names; and the example's pedigree script, run again, writes the
# same ids.
#
#   tests/scripts/test_scripts.sh <repository>
set -uo pipefail
repo=$1
# shellcheck source-path=SCRIPTDIR source=checks.sh
. "$(dirname "$0")/checks.sh"

# scripts/example.sh takes the name of a folder of examples/, not a path: "../x" would name the
# output folder out/../x, a folder of the user's beside out/.
mkdir -p "$scratch/root/scripts" "$scratch/root/examples/basic" "$scratch/root/out" "$scratch/root/mine"
cp "$repo/scripts/example.sh" "$scratch/root/scripts/"
echo "kept" >"$scratch/root/mine/VexmoorSpec.txt"
for name in ../mine .. . "examples/../mine"; do
  "$scratch/root/scripts/example.sh" "$name" >"$scratch/said" 2>&1
  check "example.sh $name refused" test $? -ne 0
  check "example.sh $name names the fault" grep -q "not a path" "$scratch/said"
  check "example.sh $name left the user's folder" test "$(cat "$scratch/root/mine/VexmoorSpec.txt")" = kept
done

# scripts/example.sh runs each example folder with the program it is for, in out/<name>, from the
# build it made: a folder for quenrath or QuenrathP is not handed to vexmoor. The build and the
# programs are stand-ins that say what ran where.
fake="$scratch/fake"
mkdir -p "$fake/scripts" "$fake/bin" "$fake/build/release/bin"
cp "$repo/scripts/example.sh" "$fake/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$fake/scripts/deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$fake/bin/cmake"
for program in vexmoor quenrath QuenrathP; do
  printf '#!/bin/sh\necho "%s in $(pwd)" >ran.txt\necho -1 >SeedOld.txt\n' "$program" >"$fake/build/release/bin/$program"
done
chmod +x "$fake/scripts/deps.sh" "$fake/bin/cmake" "$fake"/build/release/bin/*
for pair in basic:vexmoor quenrath:quenrath quenrathp:QuenrathP quenrathp-gibbs:QuenrathP quenrathp-snp:QuenrathP; do
  name=${pair%%:*}
  program=${pair#*:}
  mkdir -p "$fake/examples/$name"
  cp "$repo/examples/$name"/* "$fake/examples/$name/"
  PATH="$fake/bin:$PATH" "$fake/scripts/example.sh" "$name" >"$scratch/said" 2>&1
  check "example.sh $name succeeded" test $? -eq 0
  check "example.sh $name ran $program in out/$name" \
    test "$(cat "$fake/out/$name/ran.txt" 2>/dev/null)" = "$program in $fake/out/$name"
  check "example.sh $name left examples/$name as it was" test ! -e "$fake/examples/$name/ran.txt"
done
mkdir -p "$fake/examples/empty"
PATH="$fake/bin:$PATH" "$fake/scripts/example.sh" empty >"$scratch/said" 2>&1
check "example.sh refused a folder without settings" test $? -ne 0
check "example.sh names the settings files it looks for" grep -q "holds no VexmoorSpec.txt, QuenrathSpec.txt or DataFormatParameters.txt" "$scratch/said"

# The merge scripts refuse an output folder of the user's that holds anything, and empty one they
# made themselves (its mark) or their default one.
for example in merge-ids merge-directories; do
  mine="$scratch/$example-results"
  mkdir -p "$mine"
  echo "kept" >"$mine/thesis.txt"
  VEXMOOR=/bin/true "$repo/examples/$example/run.sh" "$mine" >"$scratch/said" 2>&1
  check "$example refused a folder of the user's" test $? -ne 0
  check "$example says why" grep -q "not made by this script" "$scratch/said"
  check "$example left the user's file" test "$(cat "$mine/thesis.txt")" = kept
  made="$scratch/$example-made"
  mkdir -p "$made"
  touch "$made/.made-by-examples-runs" "$made/stale.txt"
  # /bin/true makes no data: the script stops later, having emptied its own folder.
  VEXMOOR=/bin/true "$repo/examples/$example/run.sh" "$made" >"$scratch/said" 2>&1
  check "$example emptied the folder it made" test ! -e "$made/stale.txt"
  check "$example ran in the folder it made" test -d "$made/base"
done

# examples/runs.sh empties and marks the folder `out` of the merge scripts: on its own (run, or
# sourced with VEXMOOR set but none of their variables) it refuses and touches nothing.
mkdir -p "$scratch/alone"
had_root_mark=$(test -e /.made-by-examples-runs && echo yes || echo no)
(cd "$scratch/alone" && VEXMOOR=/bin/true && . "$repo/examples/runs.sh") >"$scratch/said" 2>&1
check "runs.sh sourced alone refused" test $? -ne 0
check "runs.sh sourced alone says why" grep -q "not to be sourced on its own" "$scratch/said"
(cd "$scratch/alone" && VEXMOOR=/bin/true bash "$repo/examples/runs.sh") >"$scratch/said" 2>&1
check "runs.sh run alone refused" test $? -ne 0
# Sourced by another script with the variables of a merge script set: refused all the same.
printf '%s\n' "here=$scratch/alone; root=$repo; out=$scratch/alone/out; . $repo/examples/runs.sh" >"$scratch/alone/run.sh"
(cd "$scratch/alone" && VEXMOOR=/bin/true bash ./run.sh) >"$scratch/said" 2>&1
check "runs.sh sourced by another script refused" test $? -ne 0
check "runs.sh touched nothing beside the scripts" test "$(ls -A "$scratch/alone")" = run.sh
if [ "$had_root_mark" = no ]; then check "runs.sh left the root of the file system" test ! -e /.made-by-examples-runs; fi

# examples/external-pedigree/makepedigree.py numbers generation 6 after the generations before it,
# whether the tables end at generation 5 (stage 1) or hold generations 6 and 7 already (run again
# after stage 2): both give the same file. Ten individuals a generation, sexes alternating.
tables() {  # tables <folder> <last generation> [first id of generation 6]
  local dir=$1 last=$2 six=${3:-51} g i id
  mkdir -p "$dir/SimulatedData" "$dir/Selection/SelectionFolder2"
  echo "Generation Id Sire Dam TBVNormUnres1" >"$dir/SimulatedData/PedigreeTbvTdvTpv.txt"
  echo "Generation Id Gender" >"$dir/SimulatedData/Gender.txt"
  for g in $(seq 1 "$last"); do
    for i in $(seq 0 9); do
      id=$(((g - 1) * 10 + i + 1))
      [ "$g" -ge 6 ] && id=$((six + (g - 6) * 10 + i))
      echo "$g $id 0 0 $(((id * 37) % 11)).5" >>"$dir/SimulatedData/PedigreeTbvTdvTpv.txt"
      echo "$g $id $((i % 2 + 1))" >>"$dir/SimulatedData/Gender.txt"
    done
  done
}
pedigree() { (cd "$1" && python3 "$repo/examples/external-pedigree/makepedigree.py" 6 4 2 4) >"$scratch/said" 2>&1; }
ped=Selection/SelectionFolder2/ExternalPedigree.txt
tables "$scratch/stage1" 5
check "makepedigree.py after stage 1" pedigree "$scratch/stage1"
check "makepedigree.py numbers generation 6 from 51" test "$(cut -d' ' -f1 "$scratch/stage1/$ped" | tr '\n' ' ')" = \
  "51 52 53 54 55 56 57 58 59 60 "
tables "$scratch/stage2" 7
check "makepedigree.py after stage 2" pedigree "$scratch/stage2"
check "makepedigree.py after stage 2 writes the same file" cmp -s "$scratch/stage1/$ped" "$scratch/stage2/$ped"
tables "$scratch/other" 7 61
pedigree "$scratch/other"
check "makepedigree.py refuses a generation 6 of other ids" test $? -ne 0
check "makepedigree.py says why" grep -q "holds ids 61 to 70" "$scratch/said"
check "makepedigree.py wrote nothing then" test ! -e "$scratch/other/$ped"

checked

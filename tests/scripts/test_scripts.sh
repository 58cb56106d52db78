#!/usr/bin/env bash
# The scripts that run the examples empty their output folders: a folder they did not make is
# never emptied, whatever the user names.
#
#   tests/scripts/test_scripts.sh <repository>
set -uo pipefail
repo=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check <what> <command...>: the command must succeed
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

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

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"

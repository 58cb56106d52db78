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

# What the scripts of examples/ that make several runs share; sourced by them, with `here` (the
# script's folder) and `root` (the repository) set, and the output folder as `out`.
#
# It empties and marks `out`, so it runs only when sourced by one of those scripts with their
# variables set: run on its own, or sourced from a shell without them, it would empty or mark
# folders it was never given (with `out` unset, a file at the root of the file system).
runs_refuse() {
  echo "examples/runs.sh is sourced by examples/merge-ids/run.sh and examples/merge-directories/run.sh; $1" >&2
}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  runs_refuse "run one of those"
  exit 1
fi
runs_self=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
runs_caller=${BASH_SOURCE[1]:-}
if [ -z "${root:-}" ] || [ -z "${out:-}" ] || [ "$runs_self" != "$root/examples" ] || [ -z "$runs_caller" ] ||
  [ "$(cd "$(dirname "$runs_caller")" 2>/dev/null && pwd)/$(basename "$runs_caller")" != "${here:-}/run.sh" ]; then
  runs_refuse "it is not to be sourced on its own; run one of those"
  return 1
fi
case "$here" in
"$root/examples/merge-ids" | "$root/examples/merge-directories") ;;
*)
  runs_refuse "not by $runs_caller"
  return 1
  ;;
esac

# vexmoor: build/release/bin/vexmoor (made by scripts/example.sh), or the program named by VEXMOOR.
vexmoor=${VEXMOOR:-$root/build/release/bin/vexmoor}
[ -x "$vexmoor" ] || { echo "$vexmoor not found: run scripts/example.sh first, or set VEXMOOR"; exit 1; }

# Replaces the line of a setting in a specification file.
setting() { sed -i "s/^$2,.*/$2,$3/" "$1"; }
run() {
  (cd "$1" && "$vexmoor" >run.log 2>&1) || { echo "vexmoor failed in $1 (see $1/run.log)"; exit 1; }
}
fingerprint() { (cd "$1" && find SimulatedData Chromosomes Selection -type f | sort | xargs sha256sum); }

# Empties the output folder for a new set of runs. A folder named by the user that holds anything
# but what an earlier run of one of these scripts left (it carries their mark) is the user's: it is
# refused, not emptied.
mark=".made-by-examples-runs"
if [ "$out" != "$root/out/$(basename "$here")" ] && [ -e "$out" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ] &&
  [ ! -f "$out/$mark" ]; then
  echo "$out is not empty and was not made by this script: name another output folder, or remove it first"
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
touch "$out/$mark"

# What the scripts of examples/ that make several runs share; sourced by them, with `here` (the
# script's folder) and `root` (the repository) set, and the output folder as `out`.
#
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

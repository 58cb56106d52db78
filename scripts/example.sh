#!/usr/bin/env bash
# Installs what is missing, builds in Release, and runs vexmoor on an example folder (examples/basic
# unless another folder of examples/ is named) in a fresh output folder out/<name>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-basic}
if [ ! -f "$root/examples/$name/VexmoorSpec.txt" ]; then
  echo "examples/$name holds no VexmoorSpec.txt" >&2
  exit 1
fi
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release"
out="$root/out/$name"
rm -rf "$out"
mkdir -p "$out"
cp "$root"/examples/"$name"/* "$out"/
(cd "$out" && "$root/build/release/bin/vexmoor")
echo
echo "Seed read from SeedOld.txt:$(cat "$out/SeedOld.txt"); the next run starts from Seed.txt:$(cat "$out/Seed.txt")"
echo "Folders made: $(cd "$out" && ls -d Chromosomes/* SimulatedData Selection | tr '\n' ' ')"
echo "Results are in $out (SimulatedData/ holds the simulated data sets)."

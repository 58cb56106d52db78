#!/usr/bin/env bash
# Installs what is missing, builds in Release, and runs vexmoor on an example folder (examples/basic
# unless another folder of examples/ is named) in a fresh output folder out/<name>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-basic}
# A folder of examples/ by its name alone: the name also names the output folder, which is emptied.
case $name in
  */* | . | .. | "")
    echo "name a folder of examples/ (e.g. basic or selection-pheno), not a path: $name" >&2
    exit 1
    ;;
esac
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
# The example's files; folders a run made in it are not part of the example.
find "$root/examples/$name" -maxdepth 1 -type f -exec cp {} "$out"/ \;
(cd "$out" && "$root/build/release/bin/vexmoor")
echo
echo "Seed read from SeedOld.txt:$(cat "$out/SeedOld.txt"); the next run starts from Seed.txt:$(cat "$out/Seed.txt")"
echo "Folders made: $(cd "$out" && ls -d Chromosomes/* SimulatedData Selection | tr '\n' ' ')"
echo "Results are in $out (SimulatedData/ holds the simulated data sets)."

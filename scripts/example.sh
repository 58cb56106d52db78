#!/usr/bin/env bash
# Installs what is missing, builds in Release, and runs an example folder (examples/basic unless
# another folder of examples/ is named) in a fresh output folder out/<name>, with the program the
# folder is for: vexmoor, quenrath or QuenrathP.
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
# The program a folder is for, by the settings file it holds.
if [ -f "$root/examples/$name/VexmoorSpec.txt" ]; then
  program=vexmoor
elif [ -f "$root/examples/$name/QuenrathSpec.txt" ]; then
  program=quenrath
elif [ -f "$root/examples/$name/DataFormatParameters.txt" ]; then
  program=QuenrathP
else
  echo "examples/$name holds no VexmoorSpec.txt, QuenrathSpec.txt or DataFormatParameters.txt" >&2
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
(cd "$out" && "$root/build/release/bin/$program")
echo
if [ "$program" = vexmoor ]; then
  echo "Seed read from SeedOld.txt:$(cat "$out/SeedOld.txt"); the next run starts from Seed.txt:$(cat "$out/Seed.txt")"
  echo "Folders made: $(cd "$out" && ls -d Chromosomes/* SimulatedData Selection 2>/dev/null | tr '\n' ' ')"
  echo "Results are in $out (SimulatedData/ holds the simulated data sets)."
else
  echo "$program ran in $out; its results are there (see the folder's README for what each file holds)."
fi

#!/usr/bin/env bash
# Installs what is missing, builds in Release, and runs vexmoor on examples/basic in a fresh
# output folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/release"
out="$root/out/basic"
rm -rf "$out"
mkdir -p "$out"
cp "$root"/examples/basic/* "$out"/
(cd "$out" && "$root/build/release/bin/vexmoor")
echo
echo "Seed read from SeedOld.txt:$(cat "$out/SeedOld.txt"); the next run starts from Seed.txt:$(cat "$out/Seed.txt")"
echo "Folders made: $(cd "$out" && ls -d Chromosomes/* SimulatedData Selection | tr '\n' ' ')"
echo "Results are in $out (SimulatedData/ holds the simulated data sets)."

#!/usr/bin/env bash
# Installs what is missing, builds every program and test, and runs the tests through ctest; then
# the same tests but the slow ones again in a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
# The benchmarks are built too (not run): they call the program's routines directly, so a change
# of a routine's parameters must keep them building.
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVX_STRICT=ON -DVX_BENCH=ON >/dev/null
cmake --build "$root/build/test" -j "$jobs"
(cd "$root/build/test" && ctest --output-on-failure -j "$jobs")
if [ "${VX_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DBUILD_TESTING=ON -DVX_STRICT=ON >/dev/null
  cmake --build "$root/build/asan" -j "$jobs"
  (cd "$root/build/asan" && ctest --output-on-failure -j "$jobs" -LE slow)
fi

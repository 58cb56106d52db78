#!/usr/bin/env bash
# Runs the three programs on mutated copies of the shipped examples (lines deleted, doubled or
# swapped; numbers made 0, -1, huge, NaN or infinite; values emptied; junk bytes, a byte-order mark,
# CR LF ends, a very long line, shell metacharacters; a FIFO in place of an input; a symbolic link
# planted at a name the program writes, leading to a file outside its folder; a settings line with
# one value too many; for the analysis programs a file named by a path, a number out of its range,
# a solver left without a round, a genotype id that no record has), on continued simulations whose
# earlier window left a cut table or lost a genome file, and on folders that reach outside
# themselves or hold an earlier run (a killed run's ledger naming files elsewhere, a copy made of
# hard links then continued, a run folder that is a link, a changed setting in a continued window,
# a window inside an earlier run). Each case runs in a fresh folder under a time and a memory
# limit, and is sorted as a success, a clean error, or one of the faults: crash (signal or
# sanitizer report), hang, silent success with an error, error without a message, shell reached, a
# slip accepted, a good input refused, a file outside the folder written through a link or
# otherwise changed, a data set left holding two runs' generations.
# Prints the counts per program and per mutation; the folder of each faulty case stays under the
# results folder with its input, its output and a rerun.sh. Exits non-zero when any case is faulty.
#
#   scripts/fuzz.sh [-n cases] [-s seed] [-p vexmoor,quenrath,QuenrathP] [-j jobs] [-r results]
#                   [-b build-dir]
#
# Without -b the programs are built with AddressSanitizer and UBSan in build/asan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cases=40 seed=1 programs=vexmoor,quenrath,QuenrathP jobs=2 results="$root/out/fuzz" build=""
usage() { sed -n '/^#   scripts\/fuzz.sh \[/,/build-dir\]/p' "$0" | sed 's/^# *//' >&2; exit 2; }
while getopts "n:s:p:j:r:b:h" opt; do
  case $opt in
    n) cases=$OPTARG ;;
    s) seed=$OPTARG ;;
    p) programs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    r) results=$OPTARG ;;
    b) build=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
(($# == 0)) || usage

if [ -z "$build" ]; then
  "$root/scripts/deps.sh"
  build="$root/build/asan"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DBUILD_TESTING=ON -DVX_STRICT=ON >/dev/null
  cmake --build "$build" -j 3 --target vexmoor quenrath QuenrathP macs Pellick
fi
exec python3 "$root/scripts/fuzz.py" --bin "$build/bin" --cases "$cases" --seed "$seed" --programs "$programs" \
  --jobs "$jobs" --results "$results"

#!/usr/bin/env bash
# examples/slurm-replicates without SLURM: submitted whole through a stand-in for sbatch that runs
# each job as it is submitted (the jobs' dependencies then hold by their order), and again task by
# task, with one task ended at its time limit (SIGTERM to every process of the task) and one killed
# outright (SIGKILL), both submitted again, the merge refused until every replicate is whole, and a
# task submitted twice. The data sets of the two must be the same, byte for byte. And a numbered
# stop whose status is 75 ends its step at once: only a busy folder is waited for.
#
#   tests/scripts/test_slurm_replicates.sh <repository> <folder of the built programs>
set -uo pipefail
repo=$1
bin=$(cd "$2" && pwd)
# shellcheck source-path=SCRIPTDIR source=checks.sh
. "$(dirname "$0")/checks.sh"
export BUSY_WAIT=1 BUSY_TRIES=60
study=$scratch/study

# The tasks killed or stopped below are held at a known moment of their run, past the seed, so that
# what the test sees does not depend on how fast a run goes: every run computes the average
# coancestry in each selection cycle, with the relationship-matrix program found beside vexmoor,
# where it is a stand-in that waits while the file $hold is there, then runs the real one. (Clean
# and killed submissions run the same programs, so that their data sets compare byte for byte.)
mkdir -p "$scratch/programs"
cp "$bin/vexmoor" "$bin/macs" "$bin/Pellick" "$scratch/programs/"
export VEXMOOR=$scratch/programs/vexmoor
hold=$scratch/hold
cat >"$scratch/programs/Ostrel" <<END
#!/usr/bin/env bash
while [ -e "$hold" ]; do
  : >"$hold.reached"
  sleep 0.02
done
exec "$bin/Ostrel" "\$@"
END
chmod +x "$scratch/programs/Ostrel"
fresh() {
  rm -rf "$study" && cp -r "$repo/examples/slurm-replicates" "$study" &&
    sed -i 's/^ComputeAverageCoancestryYesNo,.*/ComputeAverageCoancestryYesNo,Yes/' "$study/VexmoorSpec.txt"
}
# Whether a run holds the lock of a folder.
locked() {
  flock -n -E 99 "$1" true
  [ $? -eq 99 ]
}

# The stand-in for sbatch: notes its arguments, reads the #SBATCH lines as sbatch does (up to the
# first command: a line after it would be passed over), and runs the job at once in the folder it
# is submitted from, each task of an array with its SLURM_ARRAY_TASK_ID, its screen added to the
# --output file (%a: the task).
mkdir -p "$scratch/bin"
cat >"$scratch/bin/sbatch" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$SBATCH_LOG"
array="" output=slurm.out
while [ $# -gt 0 ]; do
  case $1 in
  --array=*) array=${1#--array=} ;;
  --output=*) output=${1#--output=} ;;
  --*) ;;
  *) break ;;
  esac
  shift
done
script=$1
shift
awk '!/^#/ && NF { exit } /^#SBATCH/ { n++ } END { print n + 0 }' "$script" >>"$SBATCH_LOG.read"
grep -c '^#SBATCH' "$script" >>"$SBATCH_LOG.read"
tasks=${array:-0}
[ -n "$array" ] && tasks=$(seq "${array%-*}" "${array#*-}")
for t in $tasks; do
  if [ -n "$array" ]; then export SLURM_ARRAY_TASK_ID=$t; fi
  bash "$script" "$@" >>"${output//%a/$t}" 2>&1
done
echo "$RANDOM;cluster"
EOF
chmod +x "$scratch/bin/sbatch"

# --- Submitted whole: base, three replicates, merge.
fresh
export SBATCH_LOG=$scratch/sbatch.log
(cd "$study" && PATH="$scratch/bin:$PATH" ./submit.sh 3) >"$scratch/submit.out" 2>&1
check "submit.sh succeeded" test $? -eq 0
check "submit.sh submitted the base, the array of 3 tasks after it, and the merge of 3 after them" \
  grep -qE '^--parsable --job-name=base .*job.sh base$' "$SBATCH_LOG"
check "submit.sh submitted the array" grep -qE '^--parsable --job-name=replicate --array=1-3 .*--dependency=afterok:[0-9]+ job.sh replicate$' "$SBATCH_LOG"
check "submit.sh submitted the merge" grep -qE '^--parsable --job-name=merge .*--dependency=afterany:[0-9]+ job.sh merge 3$' "$SBATCH_LOG"
check "sbatch reads every #SBATCH line of job.sh" test "$(sort -u "$SBATCH_LOG.read" | wc -l)" -eq 1
check "the merge ended well" grep -q "merged: the run has ended well" "$study/merged.out"
for r in 1 2 3; do
  check "replicate $r drew from a seed of its own" test "$(tr -d ' ' <"$study/rep$r/SeedOld.txt")" = "-100$r"
done
mv "$study" "$scratch/clean"

# --- A numbered stop whose status is 75 is not a busy folder: the step ends at once, not waiting.
fresh
sed -i 's/^minmaxallelefreqformodel2and4,.*/minmaxallelefreqformodel2and4,0.2,0.1/' "$study/VexmoorSpec.txt"
(cd "$study" && ./job.sh base) >"$scratch/stop.out" 2>&1
check "a stop with status 75 ended the step with it" test $? -eq 75
check "the stop was named" grep -q "^STOP 75" "$scratch/stop.out"
check "the stop was not taken for a busy folder" test "$(grep -c "another run is working" "$scratch/stop.out")" -eq 0

# --- Task by task, in the same folder as the first (the merged pedigree names the runs' folders).
fresh
cd "$study" || exit 1
./job.sh base >base.out 2>&1
check "the base ended well" test $? -eq 0
SLURM_ARRAY_TASK_ID=1 ./job.sh replicate >rep1.out 2>&1
check "task 1 ended well" test $? -eq 0
# Starts a task in a process group of its own, as a job is, and waits until its run is held at
# work: the folder locked, the replicate's seed drawn (SeedOld.txt holds it), the first selection
# cycle waiting for its relationship matrix. Sets pid: the group. release lets held runs go on.
start() {
  : >"$hold"
  rm -f "$hold.reached"
  SLURM_ARRAY_TASK_ID=$1 setsid ./job.sh replicate >>"rep$1.out" 2>&1 &
  pid=$!
  local i
  for ((i = 0; i < 3000; i++)); do
    [ -e "$hold.reached" ] && break
    sleep 0.01
  done
  check "task $1's run was held in its first selection cycle" test -e "$hold.reached"
  # (flock would make the folder a file, were it not there.)
  check "task $1's run holds its folder" test -d "rep$1"
  [ -d "rep$1" ] && check "task $1's run holds its folder" locked "rep$1"
  check "task $1's run drew the replicate's seed" test "$(tr -d ' ' <"rep$1/SeedOld.txt" 2>/dev/null)" = "-100$1"
}
release() { rm -f "$hold"; }
# Task 2 reaches its time limit: SIGTERM to every process of the task, as the scheduler sends it.
start 2
kill -TERM -- "-$pid"
wait "$pid" 2>/dev/null
check "task 2 ended by SIGTERM" test $? -eq 143
release
flock rep2 true  # the job ends once every process of it has
check "task 2's run named the signal" grep -q "ended by signal 15" rep2.err
check "task 2 left the copy of the base as it was" diff -r -x Seed.txt -x VexmoorSpec.txt base rep2
check "task 2 left its seed" test "$(cat rep2/Seed.txt)" = -1002
# Task 3 is killed outright (a failed node): nothing of it can act, and the next start puts back.
start 3
kill -KILL -- "-$pid"
wait "$pid" 2>/dev/null
release
flock rep3 true
check "task 3 left its ledger" test -f rep3/ContinuedFiles.vx-partial
./job.sh merge 3 >merged.out 2>&1
check "the merge was refused while replicates 2 and 3 were not whole" test $? -eq 1
check "the refused merge named them" grep -q "replicates 2,3 of 3 have not ended well" merged.out
check "the refused merge made nothing" test ! -e merged
# Submitted again, task 2 runs anew; task 3 is submitted twice: one submission finds the other at
# work (stopped here, to hold it there) and waits for it, then finds the replicate whole.
SLURM_ARRAY_TASK_ID=2 ./job.sh replicate >>rep2.out 2>&1
check "task 2 submitted again ended well" test $? -eq 0
start 3
first=$pid
kill -STOP -- "-$first"
SLURM_ARRAY_TASK_ID=3 ./job.sh replicate >rep3.twice.out 2>&1 &
second=$!
for ((i = 0; i < 3000; i++)); do
  grep -q "another run is working there" rep3.twice.out && break
  sleep 0.01
done
check "task 3 submitted twice waited for the other" grep -q "another run is working there" rep3.twice.out
kill -CONT -- "-$first"
release
wait "$first"
check "task 3 ended well" test $? -eq 0
check "task 3 submitted again put the killed run's files back first" grep -q "NOTE: a run in this folder was interrupted" rep3.out
wait "$second"
check "task 3 submitted twice ended well" test $? -eq 0
check "task 3 submitted twice drew no second replicate" grep -q "rep3: the run has ended well; nothing to do" rep3.twice.out
./job.sh merge 3 >merged.out 2>&1
check "the merge ended well" test $? -eq 0
# Steps that would otherwise end at once with a data set other than the one asked for stop.
./job.sh merge 2 >merged.other 2>&1
check "a merge of other replicates than merged/ holds stopped" test $? -eq 1
check "the stop said why" grep -q "merges other runs than the base and rep1 .. rep2" merged.other
sed 's/^first_seed=1000$/first_seed=2000/' job.sh >job.other.sh
SLURM_ARRAY_TASK_ID=1 bash job.other.sh replicate >rep1.other 2>&1
check "a replicate of another seed than its folder's stopped" test $? -eq 1
check "the stop said why" grep -q "rep1 was made with another seed than -2001" rep1.other
cd "$scratch" || exit 1

for folder in base rep1 rep2 rep3 merged; do
  check "$folder is the same as without the kills" diff -r "$scratch/clean/$folder" "$study/$folder"
done

# A seed file that holds no seed stops the step with its own error, not as a folder of another seed
# or a replicate that has not ended well. The garbled file is written anew (a rename), not through
# a hard link the replicate may share with the base.
cd "$study" || exit 1
printf 'garbled\n' >rep1/SeedOld.txt.new && mv rep1/SeedOld.txt.new rep1/SeedOld.txt
for step in "replicate" "merge 3"; do
  # shellcheck disable=SC2086 # the step's words
  SLURM_ARRAY_TASK_ID=1 ./job.sh $step >garbled.out 2>&1
  check "job.sh $step on a garbled seed file stopped" test $? -eq 1
  check "job.sh $step named the garbled seed file" grep -q "rep1/SeedOld.txt holds no seed ('garbled')" garbled.out
  check "job.sh $step said nothing else" test "$(wc -l <garbled.out)" -eq 1
done
cd "$scratch" || exit 1

checked

#!/usr/bin/env bash
# Submits the replicates of job.sh to SLURM from the study's folder (a copy of this one): the base
# run, then an array job of one task per replicate once the base has ended well, then the merge once
# every task has ended, however it ended (the merge itself checks that every replicate is whole, and
# names the tasks to run again otherwise).
#
#   submit.sh [replicates]      (4 by default)
#
# Each job writes its screen to <step>.out in this folder (a task run again adds to its file); a
# run's standard error is also in <folder>.err. Resources are the #SBATCH lines of job.sh.
set -euo pipefail
n=${1:-4}
[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "submit.sh: give the number of replicates, a whole number from 1 (not '$n')" >&2; exit 1; }
[ -f job.sh ] || { echo "submit.sh: run it in the study's folder, which holds job.sh" >&2; exit 1; }

# sbatch --parsable prints the job's id, followed by ";cluster" on a federation.
submit() { local id; id=$(sbatch --parsable "$@"); echo "${id%%;*}"; }

base=$(submit --job-name=base --output=base.out job.sh base)
reps=$(submit --job-name=replicate --array=1-"$n" --output=rep%a.out --dependency=afterok:"$base" job.sh replicate)
merge=$(submit --job-name=merge --output=merged.out --dependency=afterany:"$reps" job.sh merge "$n")
echo "submitted: base $base, replicates $reps (tasks 1-$n), merge $merge"

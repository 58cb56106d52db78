#!/usr/bin/env bash
#SBATCH --job-name=vexmoor-replicates
#SBATCH --time=00:10:00
#SBATCH --mem=1G
#SBATCH --cpus-per-task=2
#SBATCH --open-mode=append
#
# Replicates of one breeding programme on a SLURM cluster, one replicate a task of an array job:
# a base run makes the burn-in generations, each replicate continues a copy of it through the
# selection generations from a seed of its own, and the merge (the directory merge) makes one data
# set of the base and every replicate once each is whole. submit.sh submits the three steps; each
# also runs by hand, without SLURM:
#
#   job.sh base                                  the base run, in base/
#   SLURM_ARRAY_TASK_ID=<r> job.sh replicate     replicate r, in rep<r>/
#   job.sh merge <replicates>                    rep1 .. rep<replicates> merged with the base, in merged/
#
# It works in the current folder (a job starts in the folder it was submitted from), which holds
# VexmoorSpec.txt (the whole programme: the base makes its burn-in generations, each replicate its
# selection generations) and Seed.txt (the base run's seed). vexmoor is the one on the PATH, or the
# program named by VEXMOOR.
#
# A step is simply started again, whatever ended it (the time limit, a cancelled job, a failed
# node): a run that does not end well leaves its folder as it found it, the seed included, and the
# run started again there is the same run, byte for byte. A step whose run has ended well does
# nothing, so a task submitted again never draws a second replicate in its folder.
set -euo pipefail

die() {
  echo "job.sh: $*" >&2
  exit 1
}

# Replicate r draws from the seed -(first_seed + r); give another study of the same base another
# first_seed, so that its replicates draw other streams.
first_seed=1000
# A run refused because another run works in its folder (the same task submitted twice, or a
# killed task's programs still ending) is tried again this often, this many seconds apart.
busy_tries=${BUSY_TRIES:-10}
busy_wait=${BUSY_WAIT:-60}

vexmoor=${VEXMOOR:-$(command -v vexmoor || true)}
if [ -z "$vexmoor" ] || [ ! -x "$vexmoor" ]; then
  die "vexmoor not found: put the programs' folder (build/release/bin) on the PATH, or name the program in VEXMOOR"
fi
vexmoor=$(cd "$(dirname "$vexmoor")" && pwd)/$(basename "$vexmoor")
if [ ! -f VexmoorSpec.txt ] || [ ! -f Seed.txt ]; then
  die "$(pwd) holds no VexmoorSpec.txt and Seed.txt: run (or submit) the job from the study's folder"
fi

# The values of a setting of VexmoorSpec.txt (keys in any letter case, blanks around them).
setting_of() {
  awk -F, -v key="$(echo "$2" | tr '[:upper:]' '[:lower:]')" '
    { k = tolower($1); gsub(/[ \t\r]/, "", k) }
    k == key { sub(/^[^,]*,/, ""); gsub(/[ \t\r]/, ""); print; found = 1; exit }
    END { exit !found }' "$1" || die "$1 gives no $2 line"
}
# Gives a setting other values in a folder's own VexmoorSpec.txt. sed -i writes a new file, so that
# the base's file, which a replicate's copy shares through a hard link, keeps its own.
set_setting() {
  setting_of "$1" "$2" >/dev/null
  sed -i -E "s/^[[:space:]]*$2[[:space:]]*,.*/$2,$3/I" "$1"
}
# Whether the seed on the first line of a seed file is the number given. A file that holds no seed
# there stops the step: run in this shell, not in a $(...), its stop cannot pass for a seed that
# differs.
seed_is() {
  local s=""
  read -r s <"$1" || true
  [[ $s =~ ^-?[0-9]+$ ]] || die "$1 holds no seed ('$s')"
  [ $((s)) = "$2" ]
}

burnin=$(setting_of VexmoorSpec.txt NumberGenerationsBurnIn)
selection=$(setting_of VexmoorSpec.txt NumberGenerationsSelection)
[[ $burnin =~ ^[0-9]+$ && $selection =~ ^[0-9]+$ && $burnin -ge 1 && $selection -ge 1 ]] ||
  die "VexmoorSpec.txt: the base makes the burn-in generations and each replicate the selection generations: give at least one of each (NumberGenerationsBurnIn is '$burnin', NumberGenerationsSelection '$selection')"
# The merge reads the replicates' working data.
[ "$(setting_of VexmoorSpec.txt KeepChromosomesFolderYesNo | tr '[:upper:]' '[:lower:]')" = yes ] ||
  die "VexmoorSpec.txt: the merge reads every replicate's Chromosomes/ folder: set KeepChromosomesFolderYesNo,Yes"

# Whether the run in a folder has ended well. A run that ends well leaves RunFiles.txt, the list of
# its files; one still working, or killed, has a ledger ContinuedFiles.vx-partial, and one that
# failed has put the folder back as it was. A replicate's folder holds the base's list from the
# start, so its own run has ended well once SeedOld.txt, the seed the last run read, is its seed.
whole() {
  [ -f "$1/RunFiles.txt" ] && [ ! -e "$1/ContinuedFiles.vx-partial" ] &&
    { [ $# -eq 1 ] || { [ -f "$1/SeedOld.txt" ] && seed_is "$1/SeedOld.txt" "$2"; }; }
}

# Runs vexmoor in a folder, unless its run is whole already, and ends the job with its status.
# Status 75 without a STOP line means another run works in the folder: that one is waited for.
# (A numbered stop may end with 75 too: its "STOP <code>" line on standard error tells it.) The
# run's standard error goes to <folder>.err, and to the job's once the run has ended.
run_in() {
  local folder=$1 try status
  for ((try = 1; ; try++)); do
    if whole "$@"; then
      echo "$folder: the run has ended well; nothing to do"
      exit 0
    fi
    status=0
    (cd "$folder" && exec "$vexmoor") 2>"$folder.err" || status=$?
    cat "$folder.err" >&2
    if [ "$status" -ne 75 ] || grep -q '^STOP ' "$folder.err"; then
      if [ "$status" -eq 0 ]; then
        echo "$folder: the run has ended well"
      else
        echo "$folder: the run ended with status $status and left the folder as it was: mend the cause, if any, and run this step again" >&2
      fi
      exit "$status"
    fi
    if ((try >= busy_tries)); then
      echo "job.sh: $folder: another run has been working there for $busy_tries tries; run this step again later" >&2
      exit 75
    fi
    echo "$folder: another run is working there; trying again in $busy_wait s"
    sleep "$busy_wait"
  done
}

# A run's folder, made whole under another name and renamed into place, so that a step killed
# while it makes it leaves no half-made folder (what it left under the other name goes first).
new_folder() {
  rm -rf "$1.new"
  "${@:2}" "$1.new"
  mv "$1.new" "$1"
}

make_base() {
  mkdir "$1"
  cp VexmoorSpec.txt Seed.txt "$1/"
  set_setting "$1/VexmoorSpec.txt" GenerationFlexibilityOnOff On
  set_setting "$1/VexmoorSpec.txt" StartStopGeneration "1,$burnin"
  set_setting "$1/VexmoorSpec.txt" MergeTypes None
}

# A replicate starts as a copy of the base through hard links (no disk for the base's files: a
# continued run copies a shared table before it changes it), with a seed file of its own: written
# into, the shared Seed.txt would give every replicate and the base one seed.
make_replicate() {
  cp -al base "$2"
  rm "$2/Seed.txt"
  echo "$1" >"$2/Seed.txt"
  set_setting "$2/VexmoorSpec.txt" StartStopGeneration "$((burnin + 1)),$((burnin + selection))"
}

# The runs the merge takes, one folder a line: the base first, then each replicate.
merge_list() {
  echo ../base
  for ((r = 1; r <= $1; r++)); do echo "../rep$r"; done
}

make_merged() {
  mkdir "$2"
  cp base/VexmoorSpec.txt Seed.txt "$2/"
  merge_list "$1" >"$2/merge-list.txt"
  set_setting "$2/VexmoorSpec.txt" MergeTypes Directories
  set_setting "$2/VexmoorSpec.txt" NumberOfMergeRuns "$1"
  set_setting "$2/VexmoorSpec.txt" MergeFiles merge-list.txt
}

case ${1:-} in
base)
  [ -d base ] || new_folder base make_base
  run_in base
  ;;
replicate)
  r=${SLURM_ARRAY_TASK_ID:-}
  [[ $r =~ ^[1-9][0-9]*$ ]] ||
    die "replicate: SLURM_ARRAY_TASK_ID is '$r': run it as a task of an array job (sbatch --array=1-8 job.sh replicate), or set it to the replicate's number"
  whole base || die "replicate $r: the base run in base/ has not ended well: run 'job.sh base' first"
  seed=$((-(first_seed + r)))
  ! seed_is base/SeedOld.txt "$seed" ||
    die "replicate $r: the base run drew from $seed, the seed of this replicate: give Seed.txt or first_seed another value"
  # A folder made from another seed (first_seed changed since) would draw anew at every start.
  if [ -d "rep$r" ] && [ ! -e "rep$r/ContinuedFiles.vx-partial" ] && ! seed_is "rep$r/Seed.txt" "$seed" &&
    ! seed_is "rep$r/SeedOld.txt" "$seed"; then
    die "replicate $r: rep$r was made with another seed than $seed (first_seed changed?): move it away to make it anew"
  fi
  [ -d "rep$r" ] || new_folder "rep$r" make_replicate "$seed"
  run_in "rep$r" "$seed"
  ;;
merge)
  n=${2:-}
  [[ $n =~ ^[1-9][0-9]*$ ]] || die "merge: give the number of replicates (job.sh merge 8)"
  missing=()
  for ((r = 1; r <= n; r++)); do
    whole "rep$r" "$((-(first_seed + r)))" || missing+=("$r")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    list=$(IFS=,; echo "${missing[*]}")
    die "merge: replicates $list of $n have not ended well (their tasks were killed, failed or never ran: see rep<r>.err and the tasks' output); run their tasks again (sbatch --array=$list --output=rep%a.out job.sh replicate), then the merge"
  fi
  if [ -d merged ] && [ "$(cat merged/merge-list.txt 2>/dev/null)" != "$(merge_list "$n")" ]; then
    die "merge: merged/ merges other runs than the base and rep1 .. rep$n (its merge-list.txt): move it away to merge these"
  fi
  [ -d merged ] || new_folder merged make_merged "$n"
  run_in merged
  ;;
*)
  die "usage: job.sh base | job.sh replicate (SLURM_ARRAY_TASK_ID: the replicate) | job.sh merge <replicates>"
  ;;
esac

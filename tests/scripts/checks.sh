# shellcheck shell=bash
# What the script tests of tests/scripts share; sourced by them. A scratch folder, removed at exit;
# check, which counts a failed check and names it; and checked, the script's end, which reports
# the count and gives the status.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check <what> <command...>: the command must succeed
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
checked() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
  fi
  echo "all checks passed"
}

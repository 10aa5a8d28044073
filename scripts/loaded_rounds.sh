#!/usr/bin/env bash
# Runs the browser suites again and again on a loaded machine, as CI machines often are: a
# page that holds only when the machine is idle fails here, where one run alone can pass.
#   scripts/loaded_rounds.sh [ROUNDS [LOOPS]]    default: 10 rounds beside 6 busy loops
# Run it after the test command (scripts/test.sh), which builds build/test and installs the
# suites' packages. SUITES (a CTest regular expression, default '^e2e_') picks the suites,
# JOBS (default 4) how many tests CTest runs at once (the browser suites run in the lanes
# build/test was configured with, TF_BROWSER_LANES: at most that many at once whatever JOBS
# says). Each round's full output goes to build/rounds/round-N.log; one line per round says
# how it went, and the script fails when any round did.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-10}"
loops="${2:-6}"
suites="${SUITES:-^e2e_}"
jobs="${JOBS:-4}"
case "$rounds$loops$jobs" in
  *[!0-9]*) echo "usage: loaded_rounds.sh [ROUNDS [LOOPS]] (whole numbers; JOBS likewise)" >&2; exit 2 ;;
esac
if [ ! -f build/test/CTestTestfile.cmake ]; then
  echo "loaded_rounds.sh: build/test is not built; run scripts/test.sh first" >&2
  exit 2
fi

# The busy loops spin until this script ends, however it ends; a round cut short stops too.
busy=()
suite_run=""
stop_all() {
  # The whole process group of the round: CTest, and the browsers and programs its suites run.
  if [ -n "$suite_run" ]; then kill -- "-$suite_run" 2>/dev/null || true; fi
  if [ "${#busy[@]}" -gt 0 ]; then kill "${busy[@]}" 2>/dev/null || true; fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < loops; i++)); do
  bash -c 'while :; do :; done' &
  busy+=("$!")
done

source scripts/sanitizer_env.sh
mkdir -p build/rounds
failed=0
for ((round = 1; round <= rounds; round++)); do
  log="build/rounds/round-$round.log"
  start=$(date +%s)
  status=0
  # In the background, so that a signal to this script is handled at once, not once the
  # round is over, and in a process group of its own, so that nothing of the round outlives it.
  setsid ctest --test-dir build/test -R "$suites" -j"$jobs" --timeout 900 -V > "$log" 2>&1 &
  suite_run=$!
  wait "$suite_run" || status=$?
  suite_run=""
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no suite ran")
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    summary="$summary; failed: $(grep -E '^[[:space:]]*[0-9]+ - ' "$log" | sed 's/^[[:space:]]*[0-9]* - //' | tr '\n' ' ')"
  fi
  echo "round $round of $rounds beside $loops busy loops: $summary ($(( $(date +%s) - start )) s)"
done
echo "$((rounds - failed)) of $rounds rounds passed"
[ "$failed" -eq 0 ]

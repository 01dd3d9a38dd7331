#!/usr/bin/env bash
# scripts/test_busy.sh [-n LOOPS] [make-target-or-command...]: runs the tests
# (by default `make test`) with busy loops beside them, LOOPS on every core
# it may use (one unless asked; BUSY_PER_CORE sets the same), as on a machine
# that builds and tests other things at once, and stops the loops when it
# ends, however it ends. The exit status is the tests'.
#   scripts/test_busy.sh                            make test, one loop a core
#   scripts/test_busy.sh -n 3 make test-optimized   three loops a core
#   scripts/test_busy.sh ctest -L desktop ...       any command (run in build-asan for ctest)
#   taskset -c 0-3 scripts/test_busy.sh -n 3 ...    four cores, twelve loops
set -uo pipefail
cd "$(dirname "$0")/.."
per_core=${BUSY_PER_CORE:-1}
if [[ ${1:-} == -n ]]; then
  per_core=${2:-}
  shift $(($# < 2 ? $# : 2))
fi
if ! [[ $per_core =~ ^[1-9][0-9]*$ ]]; then
  echo "test_busy.sh: the loops a core must be a whole number above 0, not \"$per_core\"" >&2
  exit 2
fi
loops=()
stop() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${loops[@]}" 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT TERM
# The cores this process may run on (taskset narrows them).
cores=$(nproc)
for ((i = 0; i < cores * per_core; ++i)); do
  (while :; do :; done) &
  loops+=("$!")
done
echo "busy loops: $per_core on each of $cores cores (${#loops[@]})"
if [[ $# -eq 0 ]]; then
  make test
elif [[ $1 == ctest ]]; then
  shift
  bash scripts/run_tests.sh build-asan "$@"
else
  "$@"
fi

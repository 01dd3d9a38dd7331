#!/usr/bin/env bash
# scripts/run_tests.sh BUILD-FOLDER [ctest arguments...]: runs CTest there and
# lists the ten slowest tests of the run at the end; the exit status is
# CTest's. Tests without a limit of their own get 900 seconds, times
# PETALLAMP_TEST_TIME_FACTOR as every other limit of the suite.
set -uo pipefail
build=$1
shift
factor=${PETALLAMP_TEST_TIME_FACTOR:-1}
timeout=$(awk -v f="$factor" 'BEGIN { t = 900 * f; if (t < 900) t = 900; printf "%d", t }')
mkdir -p "$build/Testing/Temporary"
# A build with no test times of its own (a fresh clone) starts from those
# the suite is known to take (tests/costs/, seconds on a quiet machine), so
# that CTest starts the longest first and no long test is left to run alone
# at the end. CTest keeps its own from then on.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [[ ! -s $costs ]]; then
  kind=optimized
  grep -q '^PETALLAMP_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null && kind=sanitizer
  cp "$(dirname "$0")/../tests/costs/$kind.txt" "$costs"
fi
# A log of this run's own: two runs in one build folder keep their lists apart.
log=$(mktemp "$build/Testing/Temporary/run_tests_XXXXXX.log")
(cd "$build" && ctest --timeout "$timeout" "$@") | tee "$log"
status=${PIPESTATUS[0]}
echo
echo "The ten slowest tests of this run:"
sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$log" | sort -rn | head -10 |
  awk '{ printf "  %8.1f s  %s\n", $1, $2 }'
# CTest's own count, repeated as the run's last line.
sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+)$/\1 \2/p' "$log" | tail -1 |
  awk '{ printf "tests: %d passed, %d failed\n", $2 - $1, $1 }'
rm -f "$log"
exit "$status"

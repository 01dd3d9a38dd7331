#!/usr/bin/env bash
# scripts/test_busy.sh [make-target-or-command...]: runs the tests (by default
# `make test`) with a busy loop on every core beside them, as on a machine
# that builds and tests other things at once, and stops the loops when it
# ends, however it ends. The exit status is the tests'.
#   scripts/test_busy.sh                       make test
#   scripts/test_busy.sh ctest -L desktop ...  any command (run in build-asan for ctest)
set -uo pipefail
cd "$(dirname "$0")/.."
loops=()
stop() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${loops[@]}" 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT TERM
cores=$(nproc)
for ((i = 0; i < cores; ++i)); do
  (while :; do :; done) &
  loops+=("$!")
done
echo "busy loops on $cores cores: ${loops[*]}"
if [[ $# -eq 0 ]]; then
  make test
elif [[ $1 == ctest ]]; then
  shift
  bash scripts/run_tests.sh build-asan "$@"
else
  "$@"
fi

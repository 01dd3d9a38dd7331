#!/usr/bin/env bash
# scripts/test_all.sh LABELS [ctest arguments...]: `make test`'s run, both
# builds built: every test in the sanitizer build (build-asan), then the
# entries with a label matching LABELS (the desktop legs) in the optimized
# build players run (build), each with its ten slowest; the two counts again
# at the end. The exit status fails when either half does.
set -uo pipefail
cd "$(dirname "$0")/.."
labels=$1
shift
summary=$(mktemp)
log=$(mktemp)
trap 'rm -f "$summary" "$log"' EXIT
half() {
  local name=$1 status
  shift
  echo
  echo "==== $name"
  bash scripts/run_tests.sh "$@" | tee "$log"
  status=${PIPESTATUS[0]}
  echo "$name: $(tail -1 "$log")" >>"$summary"
  return "$status"
}
half "sanitizer build (build-asan), every test" build-asan --output-on-failure "$@"
asan=$?
half "optimized build (build), the desktop legs" build -L "$labels" --output-on-failure "$@"
optimized=$?
echo
echo "==== both builds"
cat "$summary"
[[ $asan -eq 0 && $optimized -eq 0 ]]

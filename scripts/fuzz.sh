#!/usr/bin/env bash
# Builds every libFuzzer program with clang (build-fuzz/) and runs each for
# the given number of seconds on the seed corpus that the project's own
# writers make. Inputs that crash, hang or exhaust memory are left in the
# run's folder; keep them under a tests/data folder and replay them in a test.
#   scripts/fuzz.sh [seconds per program] [name filter]
set -euo pipefail
seconds="${1:-60}"
filter="${2:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
jobs="${JOBS:-$(nproc)}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DPETALLAMP_FUZZ=ON -DPETALLAMP_TESTS=OFF
fi
programs=$(cmake --build "$build" --target help | sed -n 's/^\([a-z_]*_fuzz_[a-z_]*\): .*/\1/p' |
  grep -v '^make_fuzz_corpus$' | sort -u)
[ -n "$programs" ] || { echo "no fuzz programs (is clang installed?)" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target make_fuzz_corpus $programs

run="$(mktemp -d "${TMPDIR:-/tmp}/petallamp-fuzz.XXXXXX")"
seeds="$run/seeds"
mkdir -p "$seeds"
for program in $programs; do mkdir -p "$seeds/${program#*_fuzz_}"; done
"$build/engine/sprite/make_fuzz_corpus" "$seeds"
# The kept hostile pictures are seeds of every picture reader as well.
for reader in pgx jgx jpeg png bmp amap; do
  [ -d "$seeds/$reader" ] && cp "$root"/engine/display/tests/data/hostile/* "$seeds/$reader/"
done

failed=0
for program in $programs; do
  [ -n "$filter" ] && [[ "$program" != *"$filter"* ]] && continue
  name="${program#*_fuzz_}"
  binary="$(find "$build" -type f -name "$program" -perm -u+x | head -n 1)"
  if [ -z "$binary" ]; then
    echo "   $program was not built" >&2
    failed=1
    continue
  fi
  corpus="$run/corpus/$name"
  mkdir -p "$corpus" "$run/artifacts"
  echo "== $program: ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$run/artifacts/$name-" "$corpus" "$seeds/$name" >"$run/$name.log" 2>&1; then
    echo "   FOUND A FAULT: see $run/$name.log and $run/artifacts/" >&2
    failed=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$run/$name.log" | tail -n 2 | sed 's/^/   /'
  fi
done
echo "run folder: $run"
exit "$failed"

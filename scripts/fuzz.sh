#!/usr/bin/env bash
# Builds every libFuzzer program with clang (build-fuzz/) and runs each for
# the given number of seconds, starting from its seed corpus: the demo data
# as the game reads it (demo_seeds), the small files the project's own
# writers make (make_fuzz_corpus) and the kept hostile pictures. A program
# whose format has words gets its dictionary (tests/fuzz/<name>.dict beside
# its entry point), and a program that needs them its own libFuzzer flags
# (tests/fuzz/<name>.options, one line). A program without seeds is an error. Inputs that crash,
# hang or exhaust memory are left in the run's folder; keep them under the
# reader's tests/data/fuzz/<name> folder, where a test replays them.
#   scripts/fuzz.sh [seconds per program] [name filter, an extended regex]
# FUZZ_JOBS=n runs n programs at once (default 1).
set -euo pipefail
seconds="${1:-60}"
filter="${2:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
jobs="${JOBS:-$(nproc)}"
parallel="${FUZZ_JOBS:-1}"
# Throughput: a small quarantine keeps the inputs' allocations in warm pages
# (an input's own use after free is still caught), new blocks are not
# filled, and an allocation records four frames of its caller rather than
# thirty (recording took a sixth of a player input; an artifact replayed by
# the sanitizer build's replay test shows whole stacks). Given options win.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=4}"
# The folders and files the programs make (saves, the debug link's socket)
# live in memory where the machine has a memory file system.
work_tmp="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && work_tmp=/dev/shm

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
# A filter builds only the programs it selects.
wanted=$programs
[ -n "$filter" ] && wanted=$(grep -E -- "$filter" <<<"$programs" || true)
cmake --build "$build" -j "$jobs" --target make_fuzz_corpus demo_seeds $wanted

run="$(mktemp -d "${TMPDIR:-/tmp}/petallamp-fuzz.XXXXXX")"
seeds="$run/seeds"
mkdir -p "$seeds"
for program in $programs; do mkdir -p "$seeds/${program#*_fuzz_}"; done
"$build/engine/sprite/make_fuzz_corpus" "$seeds"
"$build/tools/demo_data/demo_seeds" "$seeds"
# The kept hostile pictures are seeds of every picture reader as well.
for reader in pgx jgx jpeg png bmp amap; do
  [ -d "$seeds/$reader" ] && cp "$root"/engine/display/tests/data/hostile/* "$seeds/$reader/"
done
# So are the inputs that once failed, each for its own reader.
while IFS= read -r kept; do
  name="$(basename "$kept")"
  [ -d "$seeds/$name" ] && cp "$kept"/* "$seeds/$name/" 2>/dev/null || true
done < <(find "$root" -path "$root/build*" -prune -o -type d -path '*/tests/data/fuzz/*' -print)

failed=0
selected=()
for program in $programs; do
  [ -n "$filter" ] && ! grep -qE -- "$filter" <<<"$program" && continue
  name="${program#*_fuzz_}"
  if [ -z "$(ls -A "$seeds/$name")" ]; then
    echo "   $program has no seeds" >&2
    failed=1
    continue
  fi
  selected+=("$program")
done

fuzz_one() {
  local program="$1" name="${1#*_fuzz_}" binary dict options=()
  binary="$(find "$build" -type f -name "$program" -perm -u+x | head -n 1)"
  if [ -z "$binary" ]; then
    echo "== $program was not built" >&2
    return 1
  fi
  dict="$(find "$root" -path "$root/build*" -prune -o -type f -path "*/tests/fuzz/$name.dict" -print | head -n 1)"
  [ -n "$dict" ] && options+=(-dict="$dict")
  # A program's own libFuzzer flags, one line beside its dictionary.
  local own extra=()
  own="$(find "$root" -path "$root/build*" -prune -o -type f -path "*/tests/fuzz/$name.options" -print | head -n 1)"
  [ -n "$own" ] && read -r -a extra < "$own"
  options+=("${extra[@]}")
  mkdir -p "$run/corpus/$name" "$run/artifacts"
  if TMPDIR="$work_tmp" "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "${options[@]}" \
      -artifact_prefix="$run/artifacts/$name-" "$run/corpus/$name" "$seeds/$name" >"$run/$name.log" 2>&1; then
    local runs
    # A program that fuzzes without the leak check after each input (its
    # reruns cost a fifth of the time) has it in a pass of its own over
    # everything it kept, which names the input that leaks.
    if [[ " ${extra[*]} " == *" -detect_leaks=0 "* ]] &&
        ! TMPDIR="$work_tmp" "$binary" -runs=0 -detect_leaks=1 -timeout=20 -rss_limit_mb=2048 \
          -artifact_prefix="$run/artifacts/$name-" "$run/corpus/$name" "$seeds/$name" >"$run/$name.leaks.log" 2>&1; then
      echo "== $program: FOUND A LEAK: see $run/$name.leaks.log and $run/artifacts/" >&2
      return 1
    fi
    runs="$(grep -E "stat::number_of_executed_units" "$run/$name.log" | tail -n 1 | sed 's/.*: *//')"
    echo "== $program: $(ls "$seeds/$name" | wc -l) seeds${dict:+, dictionary}; ${runs:-0} runs ($(( ${runs:-0} / seconds ))/s); $(grep -oE "cov: [0-9]+ ft: [0-9]+" "$run/$name.log" | tail -n 1)"
  else
    echo "== $program: FOUND A FAULT: see $run/$name.log and $run/artifacts/" >&2
    return 1
  fi
}

running=0
pids=()
for program in "${selected[@]}"; do
  fuzz_one "$program" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    running=$((running - 1))
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
echo "run folder: $run"
exit "$failed"

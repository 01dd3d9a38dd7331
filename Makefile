# Thin wrapper over CMake. `make run` plays the demo game, `make test` runs every test.
JOBS ?= $(shell nproc)
# Tests one a core: the desktop scenarios of the sanitizer build need their
# share of the machine to keep up with the display server.
TEST_JOBS ?= $(JOBS)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# The desktop legs (CTest labels), which run in the optimized build too.
DESKTOP_LABELS := ^(desktop|x|hand|wayland)$$

.PHONY: all deps build build-desktop-tests build-asan run data test test-asan test-optimized bench fuzz clean

all: build

deps:
	@bash scripts/deps.sh

# The optimized build players run (build/): the game and its demo data only.
build: deps
	@test -f build/CMakeCache.txt || cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target petallamp demo_data

# The same build's desktop test programs (and the game and data they play).
build-desktop-tests: deps
	@test -f build/CMakeCache.txt || cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target desktop_test_programs

# The sanitizer build: every test program and what it needs, the game's own
# program among it (a desktop entry starts it).
# Compiled by clang where installed (deps.sh installs it): its sanitizers at
# -O0 compile in half GCC's time and its tests run a fifth faster, and the
# optimized build stays GCC's, so both compilers see the code.
build-asan: deps
	@test -f build-asan/CMakeCache.txt || { \
	  if command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1; then export CC=clang CXX=clang++; fi; \
	  cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DPETALLAMP_SANITIZE=ON; }
	cmake --build build-asan -j $(JOBS) --target test_programs

run: build
	cd build/game && ./petallamp

# Makes the demo data afresh (the build makes it only when the generator changes).
data: build
	rm -f build/game/demo_data.stamp
	cmake --build build --target demo_data

# Every test in the sanitizer build, then the desktop legs in the optimized build.
test: build-asan build-desktop-tests
	bash scripts/test_all.sh "$(DESKTOP_LABELS)" -j $(TEST_JOBS)

# Either half alone.
test-asan: build-asan
	bash scripts/run_tests.sh build-asan --output-on-failure -j $(TEST_JOBS)

test-optimized: build-desktop-tests
	bash scripts/run_tests.sh build -L '$(DESKTOP_LABELS)' --output-on-failure -j $(TEST_JOBS)

bench: deps
	@test -f build-bench/CMakeCache.txt || cmake -S . -B build-bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DPETALLAMP_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	python3 bench/compare --build build-bench

# Every fuzz program for FUZZ_SECONDS each (clang), from its seeds:
# `make fuzz FUZZ_SECONDS=300`; FUZZ_JOBS=4 runs four at once.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz: deps
	FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-bench build-fuzz

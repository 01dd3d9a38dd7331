# Thin wrapper over CMake. `make run` plays the demo game, `make test` runs every test.
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps build build-asan run test bench fuzz clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	@test -f build/CMakeCache.txt || cmake -S . -B build $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-asan: deps
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DPETALLAMP_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

run: build
	cd build/game && ./petallamp

# Makes the demo data afresh (the build makes it only when the generator changes).
data: build
	rm -f build/game/demo_data.stamp
	cmake --build build --target demo_data

test: build-asan
	bash scripts/run_tests.sh build-asan --output-on-failure -j $(JOBS)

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

# Thin wrapper over CMake. `make run` plays the demo game, `make test` runs every test.
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps build build-asan run test bench clean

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

test: build-asan
	cd build-asan && ctest --output-on-failure --timeout 300 -j $(JOBS)

bench: deps
	@test -f build-bench/CMakeCache.txt || cmake -S . -B build-bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DPETALLAMP_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build build-asan build-bench

# Thin wrapper: the build is CMake's. Every target installs what is missing first.
BUILD    ?= build
JOBS     ?= 2
CMAKE_FLAGS ?=

.PHONY: all build run test bench bench-memory asan clean deps

all: build

deps:
	@bash scripts/bootstrap

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Shows the visualiser in a window where there is a display; without one, renders the
# bundled demo music to a video and says where it is.
run: build
	@bash scripts/run-demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@bash scripts/bootstrap
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKYVEL_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

# The benchmark table (bench/README.md says what it measures); a few minutes.
bench:
	@bash scripts/bootstrap --bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKYVEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target bench_programs
	@bash bench/run $(CURDIR)/build-bench

# Resident memory of a long 1920 x 1080 32-bit headless run (MEMORY_FRAMES frames; at 100000
# it takes a quarter of an hour or more).
MEMORY_FRAMES ?= 100000
bench-memory:
	@bash scripts/bootstrap
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKYVEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target kyvel
	@bash bench/memory $(CURDIR)/build-bench $(MEMORY_FRAMES)

clean:
	rm -rf $(BUILD) build-asan build-bench

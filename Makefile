# Thin wrapper: the build is CMake's. Every target installs what is missing first.
BUILD    ?= build
JOBS     ?= 2
CMAKE_FLAGS ?=

.PHONY: all build run test bench asan clean deps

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

bench:
	@bash scripts/bootstrap --bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKYVEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target kyvel kyvel_bench
	@bash bench/run $(CURDIR)/build-bench

clean:
	rm -rf $(BUILD) build-asan build-bench

# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper: the build is CMake's. Every target installs what is missing first.
BUILD    ?= build
JOBS     ?= 2
CMAKE_FLAGS ?=

.PHONY: all build run test bench bench-sound bench-memory asan fuzz soak clean deps deb install install-files uninstall

all: build

deps:
	@bash scripts/bootstrap

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYVEL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Shows the visualiser in a window where there is a display; without one, renders the
# bundled demo music to a video and says where it is. Builds the program only, not the tests.
run: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYVEL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kyvel
	@bash scripts/run-demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@bash scripts/bootstrap
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKYVEL_SANITIZE=ON -DKYVEL_WERROR=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && LSAN_OPTIONS="suppressions=$(CURDIR)/tests/fuzz/lsan.supp:print_suppressions=0$${LSAN_OPTIONS:+:$$LSAN_OPTIONS}" \
	  ctest --output-on-failure -j $(JOBS)

# Each libFuzzer target (tests/fuzz/) for FUZZ_SECONDS seconds, one after the other, in a
# clang build of its own; FUZZ_TARGETS picks some (settings profile preset popup keyscript
# cmdline audio). A crash, leak or sanitizer report fails it and is kept in build-fuzz/.
# FUZZ_RUNS bounds each by runs instead of time; FUZZ_CORPUS keeps the growing corpora there.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
export FUZZ_RUNS FUZZ_CORPUS
fuzz:
	@bash scripts/bootstrap --fuzz
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
	  -DKYVEL_FUZZ=ON -DKYVEL_WERROR=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@bash tests/fuzz/run build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The sanitizer soak: every mode (forced with the digit keys) at every depth and at 320x200,
# 640x480, 1366x768 and 1920x1080, SOAK_FRAMES frames each, with hostile presets, messages and
# every key, under AddressSanitizer + UndefinedBehaviorSanitizer in an optimised build of its own
# (build-soak: several times faster than the Debug build of make asan, with the same checks);
# then the settings and preset files under a thousand kills; then LOCK_SOAK_SECONDS of a locked
# /s under openbox with windows mapped, Alt+Tab, screen size changes and wrong passwords at random.
SOAK_FRAMES ?= 200
LOCK_SOAK_SECONDS ?= 1800
soak:
	@bash scripts/bootstrap
	@cmake -S . -B build-soak -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYVEL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-soak -j $(JOBS) --target kyvel test_config kyvel_x11_test_tool
	@LSAN_OPTIONS="suppressions=$(CURDIR)/tests/fuzz/lsan.supp:print_suppressions=0$${LSAN_OPTIONS:+:$$LSAN_OPTIONS}" \
	  bash tests/soak/run build-soak/kyvel $(SOAK_FRAMES)
	@# Settings and preset saves killed at a thousand random moments.
	@cd build-soak && KYVEL_KILL_ROUNDS=1000 ./test_config --gtest_filter='FileSafetyTest.KilledWhileSaving*'
	@KYVEL_ARTEFACTS=$(CURDIR)/build-soak/artefacts bash tests/soak/lock_soak.sh build-soak/kyvel \
	  build-soak/kyvel_x11_test_tool $(LOCK_SOAK_SECONDS)

# The benchmark table (bench/README.md says what it measures); a few minutes.
bench:
	@bash scripts/bootstrap --bench
	@# Warnings do not stop a benchmark build: GCC's -O3 reports false ones that -O2 does not.
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKYVEL_BENCH=ON -DKYVEL_WERROR=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS) --target bench_programs
	@bash bench/run $(CURDIR)/build-bench

# The time from a click played into the default output to the picture's reaction, on a sound
# server and a virtual X server of its own (bench/README.md, "Sound to picture"); a minute.
bench-sound:
	@bash scripts/bootstrap
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKYVEL_BENCH=ON -DKYVEL_WERROR=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS) --target kyvel kyvel_sound_latency
	@bash bench/sound_latency $(CURDIR)/build-bench

# Resident memory of a long 1920 x 1080 32-bit headless run (MEMORY_FRAMES frames; at 100000
# it takes a quarter of an hour or more).
MEMORY_FRAMES ?= 100000
bench-memory:
	@bash scripts/bootstrap
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKYVEL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target kyvel
	@bash bench/memory $(CURDIR)/build-bench $(MEMORY_FRAMES)

# The Debian package (packaging/debian, debhelper) into build-deb/; packaging/check also lints,
# installs, runs and purges it, as CI does.
deb:
	@bash scripts/bootstrap --deb
	@bash packaging/build-deb build-deb $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-bench build-fuzz build-soak build-deb build-release

# Installation: the program, its man page, desktop entries and icons, the software centres'
# entry, the bash completion, the page of xscreensaver's settings and the PAM service of the lock
# (one line each in scripts/install.list, which cmake --install reads too).
# PREFIX and DESTDIR as usual; PAM only reads its services from /etc/pam.d (PAMDIR), and
# xscreensaver's settings only read their pages from /usr/share/xscreensaver/config
# (XSSCONFIGDIR), whatever the prefix. Without root, PREFIX=~/.local installs for one user and
# skips those two, saying so. An install manifest in PREFIX/share/kyvel records what was put in
# place; uninstall removes only that, and only what is unchanged.
PREFIX  ?= /usr/local
DESTDIR ?=
PAMDIR  ?= /etc/pam.d
XSSCONFIGDIR ?= /usr/share/xscreensaver/config

# A path as one single-quoted shell word, as it was given (blanks, quotes, ; & * $ ...): the
# variable's own text, not expanded again by make.
shell_word = '$(subst ','\'',$(value $(1)))'
INSTALL_ENV = BUILD=$(call shell_word,BUILD) DESTDIR=$(call shell_word,DESTDIR) \
              PREFIX=$(call shell_word,PREFIX) PAMDIR=$(call shell_word,PAMDIR) \
              XSSCONFIGDIR=$(call shell_word,XSSCONFIGDIR)

# Builds only what it installs (the program and the icons and entries made from data/), not the
# tests.
install: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYVEL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kyvel kyvel_data
	@$(MAKE) --no-print-directory install-files

# The files only, from an existing build (BUILD).
install-files:
	@$(INSTALL_ENV) bash scripts/install install

uninstall:
	@$(INSTALL_ENV) bash scripts/install uninstall

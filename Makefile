# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper: the build is CMake's. Every target installs what is missing first.
BUILD    ?= build
JOBS     ?= 2
CMAKE_FLAGS ?=

.PHONY: all build run test bench bench-memory asan fuzz soak clean deps install install-files uninstall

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
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

# Each libFuzzer target (tests/fuzz/) for FUZZ_SECONDS seconds, one after the other, in a
# clang build of its own; FUZZ_TARGETS picks some (settings profile preset popup keyscript
# cmdline audio). A crash, leak or sanitizer report fails it and is kept in build-fuzz/.
# FUZZ_RUNS bounds each by runs instead of time; FUZZ_CORPUS keeps the growing corpora there.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
export FUZZ_RUNS FUZZ_CORPUS
fuzz:
	@bash scripts/bootstrap --fuzz
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DKYVEL_FUZZ=ON -DKYVEL_WERROR=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@bash tests/fuzz/run build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The sanitizer soak: every mode (forced with the digit keys) at every depth and at 320x200,
# 640x480, 1366x768 and 1920x1080, SOAK_FRAMES frames each, with hostile presets, messages and
# every key, under AddressSanitizer + UndefinedBehaviorSanitizer in an optimised build of its own
# (build-soak: several times faster than the Debug build of make asan, with the same checks);
# then the settings and preset files under a thousand kills.
SOAK_FRAMES ?= 200
soak:
	@bash scripts/bootstrap
	@cmake -S . -B build-soak -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYVEL_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-soak -j $(JOBS) --target kyvel test_config
	@bash tests/soak/run build-soak/kyvel $(SOAK_FRAMES)
	@# Settings and preset saves killed at a thousand random moments.
	@cd build-soak && KYVEL_KILL_ROUNDS=1000 ./test_config --gtest_filter='FileSafetyTest.KilledWhileSaving*'

# The benchmark table (bench/README.md says what it measures); a few minutes.
bench:
	@bash scripts/bootstrap --bench
	@# Warnings do not stop a benchmark build: GCC's -O3 reports false ones that -O2 does not.
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKYVEL_BENCH=ON -DKYVEL_WERROR=OFF >/dev/null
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
	rm -rf $(BUILD) build-asan build-bench build-fuzz build-soak

# Installation: the program, its man page, a desktop entry with its icon, the page of
# xscreensaver's settings and the PAM service of the lock. PREFIX and DESTDIR as usual; PAM
# only reads its services from /etc/pam.d (PAMDIR), and xscreensaver's settings only read their
# pages from /usr/share/xscreensaver/config (XSSCONFIGDIR), whatever the prefix.
PREFIX  ?= /usr/local
DESTDIR ?=
PAMDIR  ?= /etc/pam.d
XSSCONFIGDIR ?= /usr/share/xscreensaver/config
INSTALLED = $(PREFIX)/bin/kyvel \
            $(PREFIX)/share/man/man1/kyvel.1 \
            $(PREFIX)/share/applications/kyvel.desktop \
            $(PREFIX)/share/icons/hicolor/scalable/apps/kyvel.svg \
            $(foreach s,48 64 128 256,$(PREFIX)/share/icons/hicolor/$(s)x$(s)/apps/kyvel.png) \
            $(PREFIX)/share/metainfo/org.kyvel.kyvel.metainfo.xml \
            $(PREFIX)/share/applications/screensavers/kyvel.desktop \
            $(PREFIX)/share/bash-completion/completions/kyvel \
            $(XSSCONFIGDIR)/kyvel.xml \
            $(PAMDIR)/kyvel

# Builds only what it installs (the program and the icons and entries made from data/), not the
# tests.
install: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYVEL_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kyvel kyvel_data
	@$(MAKE) --no-print-directory install-files

# The files only, from an existing build (BUILD).
install-files:
	@test -x $(BUILD)/kyvel || { echo "no $(BUILD)/kyvel: run make install (or make build) first" >&2; exit 1; }
	install -D -m 755 $(BUILD)/kyvel $(DESTDIR)$(PREFIX)/bin/kyvel
	install -D -m 644 data/kyvel.1 $(DESTDIR)$(PREFIX)/share/man/man1/kyvel.1
	install -D -m 644 data/kyvel.desktop $(DESTDIR)$(PREFIX)/share/applications/kyvel.desktop
	install -D -m 644 data/kyvel.svg $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/kyvel.svg
	install -D -m 644 data/kyvel.xml $(DESTDIR)$(XSSCONFIGDIR)/kyvel.xml
	install -D -m 644 data/pam.d/kyvel $(DESTDIR)$(PAMDIR)/kyvel
	for s in 48 64 128 256; do install -D -m 644 $(BUILD)/data/icons/$${s}x$${s}/kyvel.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/$${s}x$${s}/apps/kyvel.png || exit 1; done
	install -D -m 644 $(BUILD)/data/org.kyvel.kyvel.metainfo.xml $(DESTDIR)$(PREFIX)/share/metainfo/org.kyvel.kyvel.metainfo.xml
	install -D -m 644 data/screensavers/kyvel.desktop $(DESTDIR)$(PREFIX)/share/applications/screensavers/kyvel.desktop
	install -D -m 644 data/kyvel.bash-completion $(DESTDIR)$(PREFIX)/share/bash-completion/completions/kyvel

uninstall:
	rm -f $(addprefix $(DESTDIR),$(INSTALLED))

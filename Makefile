# Ardelle — build, run and test. `make run` and `make test` do every set-up step
# themselves (system packages, npm ci, builds), so they work on a fresh machine.
SHELL := /bin/bash
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# ccache keys on paths relative to the tree, so every clone and build folder shares its objects.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_MAXSIZE ?= 20G

.PHONY: all deps ui build build-asan build-tsan tidy run demo test test-core test-asan test-ui test-e2e test-package lint format bench clean install package accessibility-statement

all: build

deps:
	@bash scripts/deps.sh

ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: ui $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The sanitizer builds are only for running tests: they compile sources in
# batches (each header parsed once per batch, about three times faster from a
# cold cache) with line tables only. Helpers in anonymous namespaces must
# therefore have names of their own within a library.
SANITIZER_CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DARDELLE_WERROR=ON -DARDELLE_BUILD_HOST=OFF \
  -DARDELLE_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja $(SANITIZER_CMAKE_FLAGS) -DARDELLE_SANITIZE=address,undefined

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja $(SANITIZER_CMAKE_FLAGS) -DARDELLE_SANITIZE=thread

build-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)

# Opens Ardelle on the embedded demonstration instance (pronote-sim on loopback).
run: build
	@bash scripts/run.sh $(BUILD)

test: build
	@bash scripts/test.sh $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

test-core: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -L core

test-ui: deps
	cd ui && npm test

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp ctest --output-on-failure -j $(JOBS) -L core

test-e2e: build
	@bash tests/e2e/run.sh $(BUILD)

# Regenerates docs/accessibility.md from the accessibility sweep and the
# screen-reader walks (the end-to-end runs write their results first).
accessibility-statement: build
	ARDELLE_E2E_ONLY='accessibility_sweep|screen_reader|blind_mode' bash tests/e2e/run.sh $(BUILD)
	node scripts/accessibility/statement.mjs

lint: deps
	@bash scripts/lint.sh $(BUILD)

# clang-tidy over every translation unit of the build (about 10 minutes on 2 cores).
tidy: build
	@bash scripts/tidy.sh $(BUILD)

# Installs the programs, launcher entry, metadata, icons and man pages
# (PREFIX, default /usr/local; DESTDIR for a staging root).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, in $(BUILD)/ardelle_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

test-package: build
	@bash scripts/package_test.sh $(BUILD)

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) ui/dist

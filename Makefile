# Entry points: `make demo` runs the main job, `make test` runs the test suite; plain `make`
# builds everything and `make help` lists the targets.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CLANG_BUILD ?= build-clang
JOBS       ?= $(shell nproc)
WERROR     ?= ON

.PHONY: all help deps build demo test test-unprivileged test-sanitize test-clang fuzz bench install clean

all: build

help:
	@echo "make                 build everything in $(BUILD)/ (the library, its plug-in, the console, tests, benchmarks)"
	@echo "make demo            build the console and the plug-in only, then save variables to a script and show it"
	@echo "make test            build, then run every test through CTest"
	@echo "make test-unprivileged  the test programs once more as an unprivileged user (when run as root)"
	@echo "make test-sanitize   the tests built with AddressSanitizer and UndefinedBehaviorSanitizer ($(ASAN_BUILD)/)"
	@echo "make test-clang      the tests built with clang, warnings as errors ($(CLANG_BUILD)/)"
	@echo "make fuzz            the libFuzzer targets, each for FUZZ_SECONDS (default 60)"
	@echo "make bench           the benchmarks"
	@echo "make install PREFIX=DIR   install the console, the plug-in and the CMake package"
	@echo "make deps            install the Debian packages the build needs"
	@echo "make clean           remove the build folders"
	@echo "Variables: JOBS (parallel jobs), WERROR=OFF (warnings are not errors)"

deps:
	@scripts/install-deps.sh

# The demo needs fewer packages and builds two targets; it shares the build folder, so a later
# `make test` compiles only what the demo did not.
demo:
	@scripts/install-deps.sh demo
	@JOBS=$(JOBS) WERROR=$(WERROR) scripts/run-demo.sh $(BUILD)

# Configured every time: the demo may have left the folder without tests and benchmarks.
build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVEX_WERROR=$(WERROR) \
	  -DKALVEX_BUILD_TESTS=ON -DKALVEX_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Root passes every permission check, so CI (which runs as root) runs the tests again as an
# unprivileged user; without root this does nothing.
test-unprivileged: build
	@scripts/run-unprivileged-tests.sh $(BUILD)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKALVEX_SANITIZE=ON -DKALVEX_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

test-clang: deps
	CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVEX_WERROR=ON
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVEX_FUZZ=ON -DKALVEX_WERROR=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzzers.sh $(FUZZ_BUILD)

# Debian's libbenchmark is built without NDEBUG, so every benchmark prints "Library was built as
# DEBUG". That concerns the benchmark library's own loop, not the code measured (built with
# optimisation); the figures are ratios to a baseline measured in the same run.
bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CLANG_BUILD)

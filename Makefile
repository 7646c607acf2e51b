# VORNA: every build goes through CMake; these targets install what is
# missing, configure and build.

JOBS ?= $(shell nproc)
BASE_PACKAGES := g++ cmake make pkg-config libpng-dev
DESKTOP_PACKAGES := $(BASE_PACKAGES) qt6-base-dev
TEST_PACKAGES := $(DESKTOP_PACKAGES) libgtest-dev mtools desktop-file-utils clang-14 libclang-rt-14-dev xvfb xdotool x11-apps
BENCH_PACKAGES := $(BASE_PACKAGES) libbenchmark-dev
FUZZ_PACKAGES := $(BASE_PACKAGES) clang-14 libclang-rt-14-dev
FORMAT_PACKAGES := clang-format-14
TSAN_PACKAGES := $(TEST_PACKAGES)

.PHONY: all build run run-cli test test-build test-clang-build check bench fuzz fuzz-smoke tsan tsan-build clean package format

all: build

build:
	./scripts/install-deps.sh $(DESKTOP_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORNA_TESTS=OFF
	cmake --build build -j $(JOBS)

# The program folder; empty: the default one (~/.local/share/vorna).
VORNA_FOLDER ?=
FOLDER_ARG = $(if $(VORNA_FOLDER),--folder $(VORNA_FOLDER))
ARGS ?=
CLI_ARGS ?= --seconds 5 --lcd-text --stats

# The desktop window on the program folder.
run: build
	./build/bin/vorna $(FOLDER_ARG) $(ARGS)

# The headless front end for a few seconds, printing the LCD.
run-cli: build
	./build/bin/vorna-cli $(FOLDER_ARG) $(CLI_ARGS)

# The test builds treat a warning as an error. Then the CPU and session tests
# once more from a clang build: the run loop is one function flattened from
# every instruction, which each compiler builds in its own way.
test: test-build
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-clang-build
	cd build-test-clang && ctest --output-on-failure -j $(JOBS) -L '^(cpu|session)$$'

test-build:
	./scripts/install-deps.sh $(TEST_PACKAGES)
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVORNA_SANITIZE=ON -DVORNA_WERROR=ON

test-clang-build:
	./scripts/install-deps.sh $(TEST_PACKAGES)
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-test-clang -DCMAKE_BUILD_TYPE=Debug -DVORNA_SANITIZE=ON -DVORNA_WERROR=ON -DVORNA_DESKTOP=OFF
	cmake --build build-test-clang -j $(JOBS) --target cpu_tests session_tests

# One area's tests from the sanitizer build: `make check AREA=cpu` builds
# what cpu_tests needs and runs `ctest -L cpu`. The areas are the test
# labels: cpu machine display session plink asm cli host desktop firmware
# robustness, layers (the include checks) and long (the long run).
AREAS := cpu machine display session plink asm cli host desktop firmware robustness layers long
AREA ?=
CHECK_TARGET = $(if $(filter long,$(AREA)),robustness_tests,$(if $(filter layers,$(AREA)),,$(AREA)_tests))

check:
	@if [ -z "$(filter $(AREAS),$(AREA))" ] || [ "$(words $(AREA))" != 1 ]; then \
	  echo "make check AREA=<area>, one of: $(AREAS)"; exit 2; fi
	$(MAKE) test-build
	$(if $(CHECK_TARGET),cmake --build build-test -j $(JOBS) --target $(CHECK_TARGET))
	cd build-test && ctest --output-on-failure -j $(JOBS) -L '^$(AREA)$$'

bench:
	./scripts/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORNA_TESTS=OFF -DVORNA_BENCH=ON -DVORNA_DESKTOP=OFF
	cmake --build build-bench -j $(JOBS)
	./build-bench/bin/vorna-bench

# A ThreadSanitizer report fails the test it comes from at once.
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"

tsan-build:
	./scripts/install-deps.sh $(TSAN_PACKAGES)
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_TSAN=ON
	cmake --build build-tsan -j $(JOBS)

tsan: tsan-build
	cd build-tsan && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS)

FUZZ_RUNS ?= 20000
FUZZ_TARGETS = $(notdir $(basename $(wildcard fuzz/fuzz_*.cpp)))

fuzz:
	./scripts/install-deps.sh $(FUZZ_PACKAGES)
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_FUZZ=ON -DVORNA_TESTS=OFF -DVORNA_DESKTOP=OFF
	cmake --build build-fuzz -j $(JOBS)

# Each target runs a fixed number of inputs from a copy of its seed corpus:
# FUZZ_RUNS, a tenth of it for the CPU and a quarter for the images (their
# inputs cost the most), so that the whole smoke run stays within minutes.
# A crash, an abort on a broken invariant, a leak or an input running longer
# than 30 s fails the target; its input is kept in build-fuzz/artifacts/.
# Then the run-loop equivalence test on EQUIVALENCE_PROGRAMS random machines,
# in the ThreadSanitizer build and in the clang test build, and the long-run
# check (ctest label long) runs for LONG_RUN_SECONDS under ThreadSanitizer.
LONG_RUN_SECONDS ?= 60
# The random machines of the run-loop equivalence test (make test runs 60).
EQUIVALENCE_PROGRAMS ?= 2000
# The equivalence tests straight from their test program, not through ctest:
# ctest's limit of 600 s a test is sized for make test's 60 machines, and
# 2000 under ThreadSanitizer take most of it on a busy machine (450 s on 15
# shared cores). timeout still ends a run that hangs.
EQUIVALENCE_RUN = VORNA_EQUIVALENCE_PROGRAMS=$(EQUIVALENCE_PROGRAMS) timeout 3600 ./bin/session_tests \
  --gtest_filter='RunLoopEquivalence.*'

fuzz-smoke: fuzz tsan-build test-clang-build
	@mkdir -p build-fuzz/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  case $$t in \
	    fuzz_cpu) runs=$$(( $(FUZZ_RUNS) / 10 ));; \
	    fuzz_images) runs=$$(( $(FUZZ_RUNS) / 4 ));; \
	    *) runs=$(FUZZ_RUNS);; \
	  esac; \
	  work=$$(mktemp -d); cp -r fuzz/corpus/$$t/. $$work/ 2>/dev/null || true; \
	  echo "== $$t: $$runs runs"; \
	  ./build-fuzz/bin/$$t -runs=$$runs -max_len=4096 -timeout=30 \
	    -artifact_prefix=build-fuzz/artifacts/$$t- $$work || { rm -rf $$work; echo "== $$t FAILED"; exit 1; }; \
	  rm -rf $$work; \
	done
	@echo "== run loops: $(EQUIVALENCE_PROGRAMS) random machines, fast loop against the general one"
	cd build-tsan && $(EQUIVALENCE_RUN)
	@echo "== run loops, clang build: $(EQUIVALENCE_PROGRAMS) random machines"
	cd build-test-clang && $(EQUIVALENCE_RUN)
	@echo "== long run: $(LONG_RUN_SECONDS) s under ThreadSanitizer"
	cd build-tsan && $(TSAN_ENV) VORNA_LONG_RUN_SECONDS=$(LONG_RUN_SECONDS) ctest --output-on-failure -L long

# The house style (.clang-format) over every C++ source of the tree.
format:
	./scripts/install-deps.sh $(FORMAT_PACKAGES)
	git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i

clean:
	rm -rf build build-test build-test-clang build-bench build-tsan build-fuzz

# A Debian package of the Release build (CPack), in build/.
package: build
	cd build && cpack -G DEB

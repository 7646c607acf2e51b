# VORNA: every build goes through CMake; these targets install what is
# missing, configure and build.

JOBS ?= $(shell nproc)
BASE_PACKAGES := g++ cmake make pkg-config libpng-dev
TEST_PACKAGES := $(BASE_PACKAGES) libgtest-dev mtools
BENCH_PACKAGES := $(BASE_PACKAGES) libbenchmark-dev
FUZZ_PACKAGES := $(BASE_PACKAGES) clang-14 libclang-rt-14-dev
TSAN_PACKAGES := $(TEST_PACKAGES)

.PHONY: all build run test bench fuzz fuzz-smoke tsan clean

all: build

build:
	./scripts/install-deps.sh $(BASE_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORNA_TESTS=OFF
	cmake --build build -j $(JOBS)

run: build
	./build/bin/vorna-cli --help

test:
	./scripts/install-deps.sh $(TEST_PACKAGES)
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVORNA_SANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench:
	./scripts/install-deps.sh $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORNA_TESTS=OFF -DVORNA_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./build-bench/bin/vorna-bench

tsan:
	./scripts/install-deps.sh $(TSAN_PACKAGES)
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_TSAN=ON
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS)

FUZZ_RUNS ?= 20000
FUZZ_TARGETS = $(notdir $(basename $(wildcard fuzz/fuzz_*.cpp)))

fuzz:
	./scripts/install-deps.sh $(FUZZ_PACKAGES)
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNA_FUZZ=ON -DVORNA_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)

# Each target runs a fixed number of inputs from a copy of its seed corpus.
fuzz-smoke: fuzz
	@for t in $(FUZZ_TARGETS); do \
	  work=$$(mktemp -d); cp -r fuzz/corpus/$$t/. $$work/ 2>/dev/null || true; \
	  echo "== $$t: $(FUZZ_RUNS) runs"; \
	  ./build-fuzz/bin/$$t -runs=$(FUZZ_RUNS) -max_len=4096 $$work || { rm -rf $$work; exit 1; }; \
	  rm -rf $$work; \
	done

clean:
	rm -rf build build-test build-bench build-tsan build-fuzz

# The two commands that do everything on a fresh Debian 12 machine:
#   make demo   builds the plug-ins and the command-line host, then runs the tour
#   make test   builds every preset and passes every test
# Both install what is missing first (scripts/setup.sh).

PRESETS := linux-i386 linux-i386-asan windows-i686
JOBS ?= $(shell nproc)
# Seconds each fuzzer runs in `make fuzz`; `make test` runs them briefly.
FUZZ_TIME ?= 60
FUZZERS := primitives_fuzzer calls_fuzzer faststring_fuzzer
BASELINE ?=

.PHONY: setup demo test build dlls fuzz bench clean

setup:
	./scripts/setup.sh

build: setup
	cmake --preset linux-i386
	cmake --build --preset linux-i386 -j $(JOBS)

dlls: setup
	cmake --preset windows-i686
	cmake --build --preset windows-i686 -j $(JOBS) --target charset folderpick

demo: build
	set -e; for example in tour words report replace; do \
	    ./build/linux-i386/tools/plughost/plughost --strict charset examples/$$example.bas; \
	done

test: setup
	set -e; for preset in $(PRESETS); do \
	    cmake --preset $$preset; \
	    cmake --build --preset $$preset -j $(JOBS); \
	    ctest --preset $$preset -j $(JOBS); \
	done
	$(MAKE) fuzz FUZZ_TIME=15

# The fuzzers (clang, libFuzzer, AddressSanitizer), each for FUZZ_TIME
# seconds, from the seeds in fuzz/corpus; what they find stays in build/fuzz.
fuzz: setup
	cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/fuzz/clang-i386.cmake
	cmake --build build/fuzz -j $(JOBS)
	set -e; for fuzzer in $(FUZZERS); do \
	    mkdir -p build/fuzz/corpus/$$fuzzer; \
	    ./build/fuzz/$$fuzzer -max_total_time=$(FUZZ_TIME) -print_final_stats=1 -artifact_prefix=build/fuzz/ \
	        build/fuzz/corpus/$$fuzzer fuzz/corpus/$$fuzzer; \
	done

# Every benchmark, and the timing program natively and under Wine; the
# summary of ratios lands in build/linux-i386/bench/summary.md. BASELINE=DIR
# (an older linux-i386 build tree) adds its rows beside ours.
bench: setup
	cmake --preset linux-i386
	cmake --build --preset linux-i386 -j $(JOBS)
	cmake --preset windows-i686
	cmake --build --preset windows-i686 -j $(JOBS) --target charset host_timing
	BASELINE=$(BASELINE) sh bench/run.sh

clean:
	rm -rf build

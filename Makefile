# The two commands that do everything on a fresh Debian 12 machine:
#   make demo   builds the plug-ins and the command-line host, then runs the examples
#   make test   builds every preset and passes every test
# Both install what is missing first (scripts/setup.sh).

PRESETS := linux-i386 linux-i386-asan windows-i686
JOBS ?= $(shell nproc)
# Seconds each fuzzer runs in `make fuzz`; `make test` runs them briefly.
FUZZ_TIME ?= 60
FUZZERS := primitives_fuzzer calls_fuzzer faststring_fuzzer script_fuzzer
BASELINE ?=
# The code that ships inside the plug-ins (measured by `make coverage`), and
# with the stand-ins and the command-line host, the code `make lint` checks.
PLUGIN_DIRS := host search faststring strfuncs memoryblock charset folderpick
LINT_DIRS := $(PLUGIN_DIRS) hostsim shellsim tools/plughost
COVERAGE_DIR := build/linux-i386-coverage

.PHONY: setup demo test build dlls fuzz bench bench-page coverage lint format format-check dist dist-check mutants memcheck clean

setup:
	./scripts/setup.sh

build: setup
	cmake --preset linux-i386
	cmake --build --preset linux-i386 -j $(JOBS)

dlls: setup
	cmake --preset windows-i686
	cmake --build --preset windows-i686 -j $(JOBS) --target charset folderpick

# Each example under a heading that says what it shows.
demo: build
	@set -e; show() { \
	    printf '\n=== examples/%s.bas: %s\n\n' "$$1" "$$2"; \
	    ./build/linux-i386/tools/plughost/plughost --strict charset "examples/$$1.bas"; \
	}; \
	show tour "every part of the charset plug-in, one routine after another"; \
	show csv "a line split at its commas, its fields trimmed and joined again"; \
	show words "a word tokenizer over words.txt, with a frequency table in arrays"; \
	show report "a text built with s = s + piece and with FastString appends, the two checked equal"; \
	show replace "search and replace over words.txt with FastReplaceAllB, and the counts of matches"

# Every preset's suites, the linters, the fuzzers briefly and the archives;
# the last line, reached only when all of them passed, says what passed.
test: setup
	set -e; for preset in $(PRESETS); do \
	    cmake --preset $$preset; \
	    cmake --build --preset $$preset -j $(JOBS); \
	    ctest --preset $$preset -j $(JOBS); \
	done
	$(MAKE) lint
	$(MAKE) fuzz FUZZ_TIME=15
	$(MAKE) dist-check
	@echo "make test: passed: the presets$$(for preset in $(PRESETS); do \
	    printf ' %s (%s tests),' $$preset "$$(ctest --preset $$preset -N | sed -n 's/^Total Tests: //p')"; \
	done) the $(words $(FUZZERS)) fuzzers (15 s each), lint and format, and the archives (built twice, byte for byte the same)"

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

# docs/performance.md and its charts from the last `make bench`.
bench-page:
	/usr/bin/python3 bench/performance_page.py build/linux-i386/bench docs

# The linux-i386 suites on an unoptimised build with gcov counters; gcovr's
# line and branch tables of the plug-in folders, and an HTML report in
# build/linux-i386-coverage/coverage/index.html. Only the plug-ins' own
# objects are read: a test's copy of an inline host accessor never runs
# (the plug-in's copy does) and would count as untested. The tree is built
# afresh each time, so that no counters of sources since moved are left.
coverage: setup
	rm -rf $(COVERAGE_DIR)
	cmake --preset linux-i386-coverage
	cmake --build --preset linux-i386-coverage -j $(JOBS)
	ctest --preset linux-i386-coverage -j $(JOBS)
	mkdir -p $(COVERAGE_DIR)/coverage
	gcovr -r . --object-directory $(COVERAGE_DIR) $(addprefix --filter ,$(addsuffix /,$(PLUGIN_DIRS))) \
	    --exclude-unreachable-branches --exclude-throw-branches -j $(JOBS) \
	    --json $(COVERAGE_DIR)/coverage/coverage.json $(addprefix $(COVERAGE_DIR)/,$(PLUGIN_DIRS))
	gcovr -r . -a $(COVERAGE_DIR)/coverage/coverage.json --txt
	gcovr -r . -a $(COVERAGE_DIR)/coverage/coverage.json --txt --branches
	gcovr -r . -a $(COVERAGE_DIR)/coverage/coverage.json --print-summary \
	    --html-details $(COVERAGE_DIR)/coverage/index.html --html-title "Plug-in coverage"

# clang-tidy and cppcheck over the plug-ins, the stand-ins and plughost, and
# the layout of every C++ file.
lint: setup
	cmake --preset linux-i386
	./scripts/lint.sh build/linux-i386 $(JOBS) $(LINT_DIRS)
	$(MAKE) format-check

# clang-format (.clang-format) on every C++ file, in place; format-check
# only reports the files it would change.
format: setup
	git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
format-check: setup
	git ls-files '*.cpp' '*.h' | xargs clang-format-14 --dry-run --Werror

# The release archives of the commit, into dist/; see scripts/dist.sh.
dist: setup
	sh scripts/dist.sh $(JOBS)

# Builds the archives twice, in two fresh clones in two other folders, and
# compares them byte for byte; see scripts/dist-check.sh. `make test` runs it
# last (about a minute and a half on two cores).
dist-check: setup
	sh scripts/dist-check.sh $(JOBS)

# Each deliberate fault of scripts/mutants.sh in a scratch copy, built and
# run against the suites; a table of which test caught which. Not in `make test`.
mutants: setup
	./scripts/mutants.sh

# The linux-i386 suites and the examples under valgrind's memcheck, with the
# suppressions of scripts/charset.supp; see scripts/memcheck.sh. Not in
# `make test`.
memcheck: build
	sh scripts/memcheck.sh build/linux-i386 $(JOBS)

clean:
	rm -rf build dist

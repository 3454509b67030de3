# The two commands that do everything on a fresh Debian 12 machine:
#   make demo   builds the plug-ins and the command-line host, then runs the tour
#   make test   builds every preset and passes every test
# Both install what is missing first (scripts/setup.sh).

PRESETS := linux-i386 linux-i386-asan
JOBS ?= $(shell nproc)

.PHONY: setup demo test build clean

setup:
	./scripts/setup.sh

build: setup
	cmake --preset linux-i386
	cmake --build --preset linux-i386 -j $(JOBS)

demo: build
	./build/linux-i386/tools/plughost/plughost --strict charset examples/tour.bas

test: setup
	set -e; for preset in $(PRESETS); do \
	    cmake --preset $$preset; \
	    cmake --build --preset $$preset -j $(JOBS); \
	    ctest --preset $$preset -j $(JOBS); \
	done

clean:
	rm -rf build

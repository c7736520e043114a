# Pavonis top-level commands. Everything installs what it needs first.
JOBS ?= $(shell nproc)
BUILD_TEST ?= build/test
BUILD_REL ?= build/release
BUILD_BENCH ?= build/bench

.PHONY: all deps test demo bench build clean

all: build

deps:
	bash scripts/install-deps.sh

# Release build of the programs.
build: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAVO_TESTS=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVO_SANITIZE=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# Renders the scenes demo.rib, cornell.rib (radiosity) and caustic.rib to .tif files here.
demo: build
	bash scripts/demo.sh $(BUILD_REL)

bench: deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAVO_TESTS=OFF -DPAVO_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	for b in $(BUILD_BENCH)/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done

clean:
	rm -rf build

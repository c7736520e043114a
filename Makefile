# Pavonis top-level commands. Everything installs what it needs first.
JOBS ?= $(shell nproc)
BUILD_TEST ?= build/test
BUILD_REL ?= build/release
BUILD_BENCH ?= build/bench
BUILD_NODE ?= build/node

.PHONY: all deps test demo bench build clean fuzz node

all: build

deps:
	bash scripts/install-deps.sh

# Release build of the programs.
build: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAVO_TESTS=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer, invariant checks on.
test: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVO_SANITIZE=ON -DPAVO_ASSERTS=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# A render node or build server: installs only what lumtrace, shadex and shadeinfo need, builds
# them without GL, X11 or Qt (even where those are installed) and runs their tests.
node:
	bash scripts/install-deps.sh --node
	cmake -S . -B $(BUILD_NODE) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_glfw3=ON \
		-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
	cmake --build $(BUILD_NODE) -j $(JOBS)
	cd $(BUILD_NODE) && ctest --output-on-failure -j $(JOBS)

# Renders the scenes demo.rib, cornell.rib (radiosity) and caustic.rib to .tif files here.
demo: build
	bash scripts/demo.sh $(BUILD_REL)

bench:
	bash scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAVO_TESTS=OFF -DPAVO_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	for b in $(BUILD_BENCH)/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done

# Runs each fuzz target for FUZZ_SECONDS (clang, libFuzzer, ASan/UBSan); findings land in
# build/fuzz/findings. New inputs it finds are kept in build/fuzz/corpus.
FUZZ_SECONDS ?= 60
BUILD_FUZZ ?= build/fuzz
fuzz: deps
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAVO_FUZZ=ON \
		-DPAVO_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target rib_fuzz shader_loader_fuzz shadex_fuzz \
		texture_fuzz ray_server_fuzz ini_fuzz model_file_fuzz standard_shaders
	bash scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf build

# The two commands a newcomer needs: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all configure build demo test bench asan fuzz clean

all: build

configure:
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@mkdir -p out
	@if [ -x $(BUILD)/bin/kmxdemo ]; then $(BUILD)/bin/kmxdemo --out out/demo.png; \
	else echo "The demo program is not built yet; the tests show what works (make test)."; fi

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: build
	@mkdir -p out; found=0; for b in $(BUILD)/bin/kmxbench*; do [ -x "$$b" ] || continue; found=1; echo "== $$b"; \
	  KMX_BENCH_TABLE=out/bench.md "$$b" || exit 1; done; \
	[ $$found = 1 ] || echo "No benchmarks built (Google Benchmark missing?)."

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DKMX_SANITIZE=ON"

# libFuzzer targets (needs clang): each runs FUZZ_SECONDS on a scratch copy of its seeds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang (apt-get install clang)"; exit 1; }
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMX_FUZZ=ON \
	  -DKMX_DIRS="platform;include;video;opengl;config;samples;fuzz" >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kmx_fuzzers
	fuzz/run $(FUZZ_BUILD)/bin $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz out

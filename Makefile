# The two commands a newcomer needs: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all configure build demo test bench asan clean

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
	@if [ -x $(BUILD)/bin/kmxbench ]; then $(BUILD)/bin/kmxbench; else echo "No benchmarks built yet."; fi

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DKMX_SANITIZE=ON"

clean:
	rm -rf build build-asan out

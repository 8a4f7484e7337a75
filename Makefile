# Pravix: `make run` builds and starts the program, `make test` builds and
# runs the tests. Both install missing Debian packages first.

BUILD       ?= build
BUILD_TYPE  ?= Release
ARGS        ?=
# Parallel jobs: one per core, at most one per GB of available memory.
ifndef JOBS
JOBS := $(shell bash scripts/build-jobs)
endif
CMAKE_FLAGS ?=

.PHONY: all deps configure build build-tests run test bench screenshot format clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

# The program alone: its target and the libraries it links.
build: configure
	@cmake --build $(BUILD) --target pravix -j $(JOBS)

# Everything the tests need (the program, the tests, the screenshot tool).
build-tests: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/pravix $(ARGS)

test: build-tests
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DPRAVIX_BUILD_BENCH=ON -DPRAVIX_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $$(find $(BUILD)-bench/bench -type f -executable -name 'bench_*' | sort); do \
	  echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

# Remakes the README's picture from examples/ through the real window.
screenshot: configure
	@cmake --build $(BUILD) --target pravix-screenshot -j $(JOBS)
	@QT_QPA_PLATFORM=offscreen $(BUILD)/tools/pravix-screenshot \
	  examples/decay.txt docs/screenshot.png

format: deps
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan

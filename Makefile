# make run   installs what is missing, builds a release build and runs mirvane
#            (arguments through ARGS=...)
# make test  installs what is missing, builds the test build (AddressSanitizer
#            and UndefinedBehaviorSanitizer) with every benchmark, and runs every
#            test through ctest (the benchmarks are built, not run: they link a
#            few at a time and are removed again, see scripts/check-benchmarks)
# make bench builds and runs the benchmarks

BUILD_ROOT ?= build
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps run test bench build-release build-test clean

deps:
	@scripts/install-deps

build-release: deps
	@cmake -S . -B $(BUILD_ROOT)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DMIRVANE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_ROOT)/release --target mirvane jovix -j $(JOBS)

run: build-release
	@$(BUILD_ROOT)/release/bin/mirvane $(ARGS)

build-test: deps
	@cmake -S . -B $(BUILD_ROOT)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DMIRVANE_SANITIZE=ON -DMIRVANE_TESTS=ON -DMIRVANE_BENCH=ON >/dev/null
	@cmake --build $(BUILD_ROOT)/test -j $(JOBS)
	@scripts/check-benchmarks $(BUILD_ROOT)/test $(JOBS)

test: build-test
	@cd $(BUILD_ROOT)/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	@cmake -S . -B $(BUILD_ROOT)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DMIRVANE_TESTS=OFF -DMIRVANE_BENCH=ON >/dev/null
	@cmake --build $(BUILD_ROOT)/bench -j $(JOBS)
	@for b in $(BUILD_ROOT)/bench/bin/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf $(BUILD_ROOT)

# make run   installs what is missing, builds a release build and runs mirvane
#            (arguments through ARGS=...)
# make test  installs what is missing, builds the test build (AddressSanitizer
#            and UndefinedBehaviorSanitizer) with every benchmark, and runs every
#            test through ctest (the benchmarks are built, not run: they link a
#            few at a time and are removed again, see scripts/check-benchmarks)
# make release builds the release programs and lays them out, signed with
#            RELEASE_KEY (made by scripts/release-key), as the update store
#            RELEASE_STORE whose packages are named under RELEASE_CDN (the
#            address given to clients as MIRVANE_CDN)
# make bench builds and runs the benchmarks
# make tsan  builds the tests of the threaded code (hub, daemon, sessions,
#            sync, live feed, listeners) with ThreadSanitizer and runs them;
#            TSAN_JOBS bounds its compile jobs (a ThreadSanitizer compile of
#            an Asio source takes over 2 GB)

BUILD_ROOT ?= build
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps run test bench tsan build-release build-test release clean

deps:
	@scripts/install-deps

build-release: deps
	@cmake -S . -B $(BUILD_ROOT)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DMIRVANE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_ROOT)/release --target mirvane jovix -j $(JOBS)

RELEASE_KEY ?= $(HOME)/.mirvane-release/release-key.pem
RELEASE_STORE ?= $(BUILD_ROOT)/store
RELEASE_CDN ?= http://127.0.0.1:8000

release: build-release
	@cmake --build $(BUILD_ROOT)/release --target mirvane-server -j $(JOBS)
	@scripts/make-release --key $(RELEASE_KEY) --store $(RELEASE_STORE) --cdn $(RELEASE_CDN) \
	  --server $(BUILD_ROOT)/release/bin/mirvane-server --desktop $(BUILD_ROOT)/release/bin/mirvane

run: build-release
	@$(BUILD_ROOT)/release/bin/mirvane $(ARGS)

build-test: deps
	@cmake -S . -B $(BUILD_ROOT)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DMIRVANE_SANITIZE=ON -DMIRVANE_TESTS=ON -DMIRVANE_BENCH=ON >/dev/null
	@# A step the kernel stopped for want of memory (a link beside many
	@# compiles) is taken again with fewer jobs before the build counts as failed.
	@cmake --build $(BUILD_ROOT)/test -j $(JOBS) || cmake --build $(BUILD_ROOT)/test -j 4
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

TSAN_JOBS ?= 5
TSAN_TARGETS = mirvane_base_tests zorbel_tests mirvane_core_tests

tsan: deps
	@cmake -S . -B $(BUILD_ROOT)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DMIRVANE_SANITIZE_THREAD=ON -DMIRVANE_TESTS=ON -DCMAKE_CXX_FLAGS=-g1 >/dev/null
	@cmake --build $(BUILD_ROOT)/tsan -j $(TSAN_JOBS) --target $(TSAN_TARGETS)
	@cd $(BUILD_ROOT)/tsan && \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan_suppressions.txt" \
	  ctest --output-on-failure -L tsan -j $(TSAN_JOBS) --timeout 900

clean:
	rm -rf $(BUILD_ROOT)

# Thin front of the CMake build. `make run` and `make test` do all the set-up on a fresh machine.
BUILD_DIR ?= build
# The end-to-end tests run a second build whose module hosts are local test servers.
E2E_DIR ?= build-e2e
# Sanitizer and fuzz builds, each of only the targets its tests need.
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc)
# `make fuzz` fuzzes each target this long; `make test` only long enough to catch a regression.
FUZZ_SECONDS ?= 180
SMOKE_FUZZ_SECONDS ?= 20
# The end-to-end run's shell is built with AddressSanitizer and UndefinedBehaviorSanitizer, apart
# from the plain one that the benchmarks measure; E2E_SANITIZE=OFF runs the suite on the plain one.
E2E_SANITIZE ?= ON
E2E_ASAN_DIR ?= build-e2e-asan
E2E_TEST_DIR = $(if $(filter OFF,$(E2E_SANITIZE)),$(E2E_DIR),$(E2E_ASAN_DIR))
# The unit test programs that run threads, built again under ThreadSanitizer.
TSAN_TESTS = os_thread_test core_thread_pool_test lib_dispatch_test agent_launch_test
CLANG = CC=clang-14 CXX=clang++-14
CONFIGURE = cmake -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The sanitizer builds of the unit tests embed the page that the default build made.
REUSE_PAGE = -DCORVALE_BUILD_PAGE=OFF -DCORVALE_PAGE_DIST=$(abspath frontend/dist)
# The agent's unit tests and the end-to-end tests meet on its fixed port, also those of other
# working copies on the machine.
PORT_LOCK = flock /tmp/corvale-agent-port.lock

.PHONY: all deps build run test check-format e2e-build unit-test page-test asan-test tsan-test \
  fuzz-smoke e2e-test fuzz-build fuzz bench install clean

all: build

deps:
	@tools/deps.sh

$(BUILD_DIR)/CMakeCache.txt:
	$(CONFIGURE) -B $(BUILD_DIR)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@tools/run.sh $(BUILD_DIR)/corvale-desktop

# The C++ sources as the root .clang-format lays them out.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp')
check-format: deps
	@clang-format-14 --dry-run -Werror $(CXX_SOURCES) && echo "C++ sources are formatted"

test: check-format unit-test page-test asan-test tsan-test fuzz-smoke e2e-test

unit-test: build
	cd $(BUILD_DIR) && $(PORT_LOCK) ctest --output-on-failure -j $(JOBS) -LE e2e

page-test: deps
	cd frontend && npx vitest run

# Built by clang, so that its warnings are errors too.
$(ASAN_DIR)/CMakeCache.txt: | build
	$(CLANG) $(CONFIGURE) -B $(ASAN_DIR) -DCORVALE_SANITIZE=ON $(REUSE_PAGE)

asan-test: build $(ASAN_DIR)/CMakeCache.txt
	cmake --build $(ASAN_DIR) -j $(JOBS) --target unit_tests
	cd $(ASAN_DIR) && $(PORT_LOCK) ctest --output-on-failure -j $(JOBS) -LE e2e

$(TSAN_DIR)/CMakeCache.txt: | build
	$(CONFIGURE) -B $(TSAN_DIR) -DCORVALE_SANITIZE=thread $(REUSE_PAGE) \
	  "-DCORVALE_UNIT_TESTS=$(subst $() ,;,$(TSAN_TESTS))"

tsan-test: build $(TSAN_DIR)/CMakeCache.txt
	cmake --build $(TSAN_DIR) -j $(JOBS) --target unit_tests
	cd $(TSAN_DIR) && $(PORT_LOCK) ctest --output-on-failure -j $(JOBS) -LE e2e

$(FUZZ_DIR)/CMakeCache.txt:
	$(CLANG) $(CONFIGURE) -B $(FUZZ_DIR) -DCORVALE_FUZZ=ON

fuzz-build: deps $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	tools/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	tools/fuzz.sh $(FUZZ_DIR) $(SMOKE_FUZZ_SECONDS)

# A build whose module hosts are the tests' local servers: $(call e2e_build,DIR,SANITIZE).
define e2e_build
	tools/make-test-cert.sh $(1)/tls
	$(CONFIGURE) -B $(1) -DCORVALE_SANITIZE=$(2) \
	  -DCORVALE_PHOTOS_HOST=127.0.0.1:28441 -DCORVALE_VIEWER_HOST=127.0.0.1:28442 \
	  -DCORVALE_MESSAGING_HOST=127.0.0.1:28443 -DCORVALE_TEST_TLS_CERT=$(abspath $(1))/tls/cert.pem \
	  -DCORVALE_PAGE_DIST=$(abspath $(1))/page-dist
	cmake --build $(1) -j $(JOBS) --target corvale-desktop corvale_stall_probe corvale_hide_libs
endef

# The plain shell for the tests' local servers, which the benchmarks measure.
e2e-build: build
	$(call e2e_build,$(E2E_DIR),OFF)

e2e-test: build
	$(call e2e_build,$(E2E_TEST_DIR),$(E2E_SANITIZE))
	cd $(E2E_TEST_DIR) && $(PORT_LOCK) ctest --output-on-failure -L e2e

# The shell against the bare GTK + WebKitGTK floor (bench/run_bench.py; BENCH_RUNS, BENCH_LONG=1), then the
# function benchmarks. Takes a few minutes; not part of `make test`.
bench: build e2e-build
	/usr/bin/python3 bench/run_bench.py --shell $(E2E_DIR)/corvale-desktop --floor $(BUILD_DIR)/bench/corvale-floor \
	  --page-dist $(E2E_DIR)/page-dist --tls $(E2E_DIR)/tls --probe $(E2E_DIR)/tests/libcorvale_stall_probe.so \
	  --functions $(BUILD_DIR)/bench/corvale-bench-functions --results $(E2E_DIR)/bench-results.json

install: build
	cmake --install $(BUILD_DIR) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD_DIR) $(E2E_DIR) $(E2E_ASAN_DIR) $(ASAN_DIR) $(TSAN_DIR) $(FUZZ_DIR) frontend/dist

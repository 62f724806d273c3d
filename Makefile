# Thin front of the CMake build. `make run` and `make test` do all the set-up on a fresh machine.
BUILD_DIR ?= build
# The end-to-end tests run a second build whose module hosts are local test servers.
E2E_DIR ?= build-e2e
JOBS ?= $(shell nproc)

.PHONY: all deps build run test check-format e2e-build unit-test page-test e2e-test bench install clean

all: build

deps:
	@tools/deps.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@tools/run.sh $(BUILD_DIR)/corvale-desktop

# The C++ sources as the root .clang-format lays them out.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp')
check-format: deps
	@clang-format-14 --dry-run -Werror $(CXX_SOURCES) && echo "C++ sources are formatted"

test: check-format build e2e-build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE e2e
	cd frontend && npx vitest run
	cd $(E2E_DIR) && ctest --output-on-failure -L e2e

# The build whose module hosts are the tests' local servers: the shell for end-to-end tests and benchmarks.
e2e-build: build
	tools/make-test-cert.sh $(E2E_DIR)/tls
	cmake -S . -B $(E2E_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVALE_PHOTOS_HOST=127.0.0.1:28441 -DCORVALE_VIEWER_HOST=127.0.0.1:28442 \
	  -DCORVALE_MESSAGING_HOST=127.0.0.1:28443 -DCORVALE_TEST_TLS_CERT=$(abspath $(E2E_DIR))/tls/cert.pem \
	  -DCORVALE_PAGE_DIST=$(abspath $(E2E_DIR))/page-dist
	cmake --build $(E2E_DIR) -j $(JOBS) --target corvale-desktop corvale_stall_probe corvale_hide_libs

# The shell against the bare GTK + WebKitGTK floor (bench/run_bench.py; BENCH_RUNS, BENCH_LONG=1), then the
# function benchmarks. Takes a few minutes; not part of `make test`.
bench: build e2e-build
	/usr/bin/python3 bench/run_bench.py --shell $(E2E_DIR)/corvale-desktop --floor $(BUILD_DIR)/bench/corvale-floor \
	  --page-dist $(E2E_DIR)/page-dist --tls $(E2E_DIR)/tls --probe $(E2E_DIR)/tests/libcorvale_stall_probe.so \
	  --functions $(BUILD_DIR)/bench/corvale-bench-functions --results $(E2E_DIR)/bench-results.json

install: build
	cmake --install $(BUILD_DIR) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD_DIR) $(E2E_DIR) frontend/dist

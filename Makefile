# Thin front of the CMake build. `make run` and `make test` do all the set-up on a fresh machine.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test unit-test page-test e2e-test bench install clean

all: build

deps:
	@tools/deps.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@tools/run.sh $(BUILD_DIR)/corvale-desktop

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -LE e2e
	cd frontend && npx vitest run
	cd $(BUILD_DIR) && ctest --output-on-failure -j 4 -L e2e

bench: build
	@echo "no benchmarks yet"

install: build
	cmake --install $(BUILD_DIR) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD_DIR) frontend/dist

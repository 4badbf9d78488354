# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
SAN_BUILD_DIR ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test test-sanitize bench clean

deps:
	@bash scripts/install-deps

# What the demo starts (scripts/run-demo); `make run` builds nothing else.
DEMO_TARGETS = navigation tools_ccu-simulator tools_it-sink tools_gnss-subscriber tools_dio2-standin

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAV_WERROR=ON -DNAV_STRICT=ON >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/run-demo $(BUILD_DIR)

test: build
	@bash scripts/run-tests $(BUILD_DIR)

test-sanitize: deps
	@cmake -S . -B $(SAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DNAV_WERROR=ON -DNAV_SANITIZE=address,undefined -DNAV_STRICT=ON >/dev/null
	@cmake --build $(SAN_BUILD_DIR) -j $(JOBS) --target unit_tests
	@cd $(SAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L unit --timeout 300

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do $$b; done

clean:
	rm -rf $(BUILD_DIR) $(SAN_BUILD_DIR)

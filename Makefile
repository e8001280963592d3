# Everything is driven from here: `make test`, `make bench` and `make fuzz`.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps test bench fuzz clean

deps:
	@scripts/install-deps

test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUV_SANITIZE=ON -DZUV_TESTS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_TESTS=OFF -DZUV_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	@for b in $(RELEASE_DIR)/bench/zuv_bench_*; do echo "== $$b"; $$b || exit 1; done

# Each target runs FUZZ_SECONDS (FUZZ_TARGETS picks some, FUZZ_PARALLEL runs
# that many at once); inputs that crash or hang are kept under build/fuzz/crashes/.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR)/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_FUZZ=ON -DZUV_TESTS=OFF
	cmake --build $(FUZZ_DIR)/build -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzz $(FUZZ_DIR)

clean:
	rm -rf build

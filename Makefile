# Everything is driven from here: `make run`, `make test`, `make bench` and `make fuzz`.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RELEASE_DIR := build/release
RUN_BUILD_DIR := build/app
RUN_DATA_DIR := build/run
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps run run-server screenshot test bench fuzz clean

# The steps before a run of the sample: the release build of zuv, tierwrite
# and the targets given, and the sample compiled into a fresh data directory.
define sample_build
	cmake -S . -B $(RUN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_TESTS=OFF
	cmake --build $(RUN_BUILD_DIR) -j $(JOBS) --target $(strip zuv tierwrite $(1))
	rm -rf $(RUN_DATA_DIR) && mkdir -p $(RUN_DATA_DIR)
	$(RUN_BUILD_DIR)/tools/tierwrite/tierwrite samples/sample.txt $(RUN_DATA_DIR)/DEFAULT.tier
endef

# Builds zuv and tierwrite and compiles the bundled sample into a fresh data
# directory. Without a window system (no DISPLAY) it runs the sample's export
# job there without windows: the application's records go as text lines into
# out.txt and the run ends itself. With one, the sample shows its main
# window and runs until the window is closed.
run: deps
	$(call sample_build)
# Ctrl-C reaches zuv, which ends in order; the shell ignores it so that the
# status line still comes.
	@if [ -n "$$DISPLAY" ]; then \
	  trap "" INT; cd $(RUN_DATA_DIR) && ../../$(RUN_BUILD_DIR)/src/zuv -current 0 WINDOW; \
	  status=$$?; echo "zuv ended with status $$status; its logs (errors.log, warnings.log) are in $$(pwd)"; \
	  exit $$status; \
	fi; \
	trap "" INT; cd $(RUN_DATA_DIR) && ../../$(RUN_BUILD_DIR)/src/zuv -current 0 EXPORT out.txt BLIND; \
	  status=$$?; echo "--- the export, $$(pwd)/out.txt:"; cat out.txt; \
	  echo "zuv ended with status $$status; its logs (errors.log, warnings.log) are in $$(pwd)"; exit $$status

# Runs the sample without an export job against the test peer as its server
# "Sample" on 127.0.0.1:5370; both read ZUV_CIPHER_CONSTANT. The peer's lines
# (invocations and changes it applied) go to build/run/peer.log; Ctrl-C ends
# the run in order, and the peer with it.
run-server: deps
	$(call sample_build,testpeer)
	@cd $(RUN_DATA_DIR) && { ../../$(RUN_BUILD_DIR)/tools/testpeer/testpeer --sample --port 5370 > peer.log & peer=$$!; \
	  until grep -q '^port' peer.log || ! kill -0 $$peer 2>/dev/null; do sleep 0.1; done; \
	  mode=BLIND; [ -n "$$DISPLAY" ] && mode=WINDOW; \
	  trap "" INT; ../../$(RUN_BUILD_DIR)/src/zuv -current 0 $$mode; status=$$?; \
	  kill $$peer 2>/dev/null; echo "zuv ended with status $$status"; echo "--- peer.log"; cat peer.log; exit $$status; }

# Runs the sample under a private Xvfb; its main window saves its picture
# with "Window::Grab" as build/run/window.png and the run ends.
screenshot: deps
	$(call sample_build)
	cd $(RUN_DATA_DIR) && xvfb-run -a -s "-screen 0 1024x1024x24 -nolisten tcp" \
	  env QT_QPA_PLATFORM=xcb ../../$(RUN_BUILD_DIR)/src/zuv -current 0 SCREENSHOT; \
	  status=$$?; echo "zuv ended with status $$status"; ls -l window.png && echo "open it with: xdg-open $$(pwd)/window.png"; exit $$status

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
	cmake --build $(FUZZ_DIR)/build -j $(JOBS) --target zuv_fuzz_all
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzz $(FUZZ_DIR)

clean:
	rm -rf build

# make test   configure, build and run every test (installs build packages first)
# make demo   build the demo model and run the host with the panel on it
# make bench  build in Release and run the benchmarks
# make install     install the build (PREFIX=/usr/local; DESTDIR for a staging folder)
# make install-check  install into a staging folder and check a demo root with the installed host
# make screenshot  take the panel's and the wall page's pictures (SCREENSHOT=docs/panel.png WALL_SHOT=docs/wall.png update the README's)
JOBS ?= $(shell nproc)
BUILD ?= build
DEMO_ROOT ?= $(BUILD)/demo
# the build's output under make demo, shown only when the build fails
DEMO_LOG ?= $(BUILD)/demo-build.log
# DEMO_REBUILD=1 builds an existing demo root anew
DEMO_REBUILD ?=
SCREENSHOT ?= $(BUILD)/panel.png
WALL_SHOT ?= $(BUILD)/wall.png
PREFIX ?= /usr/local

.PHONY: all bootstrap build test test-sanitize bench demo screenshot install install-check clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug
	GNUMAKEFLAGS=--no-print-directory cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/run-tests.sh $(BUILD) $(JOBS)

test-sanitize: bootstrap
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZEVRA_SANITIZE=ON -DZEVRA_BENCH=OFF
	GNUMAKEFLAGS=--no-print-directory cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  bash scripts/run-tests.sh build-sanitize $(JOBS)

install: build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --install $(BUILD)

install-check: build
	@bash tests/install/staged_install_test.sh $(BUILD)

bench: bootstrap
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZEVRA_TESTS=ON
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

demo:
	@mkdir -p $(BUILD) && echo "demo: building (output in $(DEMO_LOG))"
	@$(MAKE) --no-print-directory build >$(DEMO_LOG) 2>&1 || { cat $(DEMO_LOG); echo "demo: the build failed: its output is above and in $(DEMO_LOG)"; exit 1; }
	@bash scripts/demo-root.sh $(BUILD)/bin $(DEMO_ROOT) $(DEMO_REBUILD)
	@DEMO_WATCH_PID=$$PPID bash scripts/demo-cameras.sh $(DEMO_ROOT) $(BUILD)/bin
	@echo "demo: open the CCTV panel address below in a browser; Ctrl-C ends the demo"
	@$(BUILD)/bin/zevra-host --qxroot $(DEMO_ROOT) $(DEMO_ARGS)

screenshot: build
	ZEVRA_BIN_DIR=$(abspath $(BUILD))/bin node tests/browser/screenshot.mjs $(SCREENSHOT) $(WALL_SHOT)

clean:
	rm -rf $(BUILD) build-sanitize build-bench

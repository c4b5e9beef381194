# Two commands do everything on a fresh Debian machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The Windows program and its tests: cross-built with mingw-w64 into WIN_BUILD, run under Wine.
WIN_BUILD ?= build-win

.PHONY: all deps web core build run test test-core test-web test-e2e lint lint-fast lint-format lint-tidy lint-web clean
.PHONY: deps-windows windows test-windows

all: build

deps:
	scripts/install-deps

web: deps
	cd web && npm run build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

core: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build: web
	$(MAKE) core

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec $(BUILD)/varnolt; \
	else exec $(BUILD)/varnolt --headless; fi

# The fast lint (layout of changed lines, the page's hooks rules: seconds) runs with the
# tests; clang-tidy over every source takes minutes on two cores and runs in `make lint`.
test: build
	$(MAKE) lint-fast test-core test-web test-e2e test-windows

test-core:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-web:
	cd web && npm test

test-e2e:
	cd e2e && VARNOLT_BIN=$(CURDIR)/$(BUILD)/varnolt npm test

deps-windows: deps
	scripts/install-win-deps

$(WIN_BUILD)/build.ninja:
	cmake -S . -B $(WIN_BUILD) -G Ninja $(CMAKE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-w64.cmake \
	  -DVARNOLT_WIN_DEPS=$$(scripts/install-win-deps --print-prefix) \
	  -DVARNOLT_LINUX_BIN=$(CURDIR)/$(BUILD)/varnolt

windows: web deps-windows
	$(MAKE) $(WIN_BUILD)/build.ninja
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The Wine prefix lives in the build folder and is made once; the parity test compares
# varnolt.exe with the Linux build's binary, so both are built first.
test-windows: windows core
	@if [ ! -f $(WIN_BUILD)/wineprefix/system.reg ]; then \
	  WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1; \
	  WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix /usr/lib/wine/wineserver -w; fi
	@# One wineserver and one set of Wine's own services for the whole run, started with their
	@# output on /dev/null. A test program started just as an idle server exits fails before it
	@# prints anything, and services started by a test inherit its output pipe, so ctest would
	@# wait for that pipe until the time-out although the test has ended. About one program
	@# start in 500 still fails inside Wine before main() runs (no output at all), so a failed
	@# case runs once more; a real failure fails twice.
	export WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix WINEDEBUG=-all; /usr/lib/wine/wineserver -p; \
	  /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1; \
	  cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2; rc=$$?; \
	  /usr/lib/wine/wineserver -k; /usr/lib/wine/wineserver -w; exit $$rc

# Lint: the lines this branch changes since it left LINT_BASE follow .clang-format, clang-tidy's
# bug checks (.clang-tidy) pass on every source, and ESLint's React hooks rules on the page.
LINT_BASE ?= main

lint: lint-fast lint-tidy

lint-fast: lint-format lint-web

lint-format:
	@if ! git rev-parse -q --verify '$(LINT_BASE)^{commit}' >/dev/null; then \
	  echo "lint: no $(LINT_BASE) to compare with; layout not checked"; exit 0; fi; \
	base=$$(git merge-base HEAD '$(LINT_BASE)'); \
	out=$$(git clang-format --diff --extensions cpp,h $$base 2>&1); \
	case "$$out" in "clang-format did not modify any files"|"no modified files to format"|"") ;; \
	*) echo "$$out"; echo "lint: run 'git clang-format $$base' to lay out the changed lines"; exit 1;; esac

lint-tidy: $(BUILD)/build.ninja
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(CURDIR)/src/'

lint-web:
	cd web && npm run lint

clean:
	rm -rf $(BUILD) $(WIN_BUILD) web/dist

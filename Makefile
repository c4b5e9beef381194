# Two commands do everything on a fresh Debian machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps web core build run test test-core test-web test-e2e clean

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

test: build
	$(MAKE) test-core test-web test-e2e

test-core:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-web:
	cd web && npm test

test-e2e:
	cd e2e && VARNOLT_BIN=$(CURDIR)/$(BUILD)/varnolt npm test

clean:
	rm -rf $(BUILD) web/dist

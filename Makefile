# The two commands of the README: `make play` and `make test`; and the ways
# to install it: `make install` / `make uninstall` (PREFIX, DESTDIR), `make deb`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
export BUILD JOBS PREFIX DESTDIR

.PHONY: all deps configure build test play remote bench install uninstall deb clean

all: build

deps:
	@scripts/deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# These build quietly themselves, so the first screen is the door's.
play:
	@scripts/play.sh

remote:
	@scripts/remote.sh

bench: build
	@scripts/bench.sh

install: build
	@scripts/install.sh install

uninstall:
	@scripts/install.sh uninstall

deb:
	@scripts/deb.sh

clean:
	rm -rf $(BUILD)

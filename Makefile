# Quorvale: set-up, build, tests and the demonstration on Debian 12.
# `make demo` and `make test` install what is missing (as root), configure,
# build and run.

BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 30

# Debian packages the build, the tests and the demonstration need.
PACKAGES := build-essential cmake pkg-config git \
  libgtest-dev libgmock-dev libgmime-3.0-dev libsqlite3-dev \
  clang libclang-rt-14-dev \
  binkd zip unzip arj unar crashmail util-linux iproute2

.PHONY: all deps configure build test unit fuzz reliability cli sanitize demo bench clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" != 0 ]; then \
	    echo "Missing Debian packages:$$missing"; \
	    echo "Run 'make deps' as root (or: sudo apt-get install$$missing)."; exit 1; \
	  fi; \
	  echo "Installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -q && apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

unit: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) scripts/fuzz.sh

# Receivers killed with SIGKILL at random moments lose no mail; sends
# killed at random moments leave all or nothing.
reliability: build
	@tests/toss_kill.sh $(BUILD)
	@tests/send_kill.sh $(BUILD)

# One mail client library in the process; the console commands end to end
# through the gateway plug-in.
cli: build
	@tests/one_client.sh $(BUILD)
	@tests/cli_roundtrip.sh $(BUILD)
	@tests/receive_faults.sh $(BUILD)
	@tests/damaged_hives.sh $(BUILD)

# The unit tests and the console round trip once more, in a build of their
# own with AddressSanitizer and UndefinedBehaviorSanitizer (ccache is used
# when installed): any finding fails the run.
sanitize: deps
	@BUILD=$(SAN_BUILD) JOBS=$(JOBS) scripts/sanitize.sh

test: unit reliability cli sanitize fuzz

demo: build
	@scripts/demo.sh $(BUILD)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SAN_BUILD)

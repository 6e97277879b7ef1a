# The two commands of the README, and the build underneath them.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS       ?= $(shell nproc)
CTEST_ARGS ?= --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all build deps check test asan tsan fuzz demo bench clean

all: build

build:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@bash scripts/deps.sh

# Installs what is missing, builds, runs every test, then again under ASan + UBSan.
check: deps
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory test
	@$(MAKE) --no-print-directory asan
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory fuzz

test:
	@cd $(BUILD) && ctest $(CTEST_ARGS)

asan:
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest $(CTEST_ARGS)

# The debug shell's handler connections (its receive threads) under ThreadSanitizer:
# the IPC tests, against a shell and handler built with it; and the NTP daemon's command
# thread beside its main loop.
tsan:
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target tarnel_ipc_tests tarnel zelhandler zelroot ps
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ./tests/tarnel_ipc_tests
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target ntp ntp_tests ntp_net_tests inetd zeltraced
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ./tests/ntp_tests --gtest_filter='Commands*:Program*'
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ./tests/ntp_net_tests

# Each parser of outside input under libFuzzer for a short, bounded time, after the
# canary has shown that a planted fault fails the stage (scripts/fuzz.sh).
fuzz:
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@bash scripts/fuzz.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)

# Installs what is missing, builds, lays out a phone root, starts the stand-in daemons
# and opens the phone's shell.
demo: deps
	@$(MAKE) --no-print-directory build
	@bash scripts/demo.sh $(BUILD)

bench: build
	@bash scripts/deps.sh --bench
	@bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

# Thin wrapper: the real build is CMake + Ninja. Every target installs what it needs first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# A compile of a sanitized test file takes up to about 1 GiB: a build starts no more jobs than
# there are GiB free when it starts, so that a second build beside it cannot exhaust the memory.
BUILD_JOBS = $$(awk -v n=$(JOBS) '/^MemAvailable:/ { j = int($$2 / 1048576); print (j < 2 ? 2 : j > n ? n : j) }' /proc/meminfo)

.PHONY: all setup build build-asan build-tsan test test-plain test-asan test-tsan fuzz demo bench data clean

all: build

setup:
	@tools/setup

build: setup
	@cmake -S . -B build -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(BUILD_JOBS)

build-asan: setup
	@cmake -S . -B build-asan -G Ninja -DSORVANE_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(BUILD_JOBS)

# ThreadSanitizer over the tests of the threads that meet the sound card: the player, its
# renderer and the layers' worker pool (short: the rest gains nothing from it).
TSAN_TESTS = player_tests realtime_tests layers_tests
build-tsan: setup
	@cmake -S . -B build-tsan -G Ninja -DSORVANE_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(BUILD_JOBS) --target $(TSAN_TESTS)

test-tsan: build-tsan
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200 -R '^(Renderer|InBlocks|Recorder|Fill|Keys|Player|PlayerTap|MidiHandler|Transport|TakePlayer|Realtime|LayerPool)\.'

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 1200

fuzz: setup
	@tools/fuzz

test: test-plain test-asan test-tsan fuzz

demo: build
	@tools/demo

bench: setup
	@tools/setup bench
	@cmake -S . -B build -G Ninja -DSORVANE_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(BUILD_JOBS)
	@cmake --build build -j $(BUILD_JOBS) --target benches
	@tools/bench

# Measured data tables. Each table's own target, so more can join `data`.
.PHONY: data data-winds data-piano
data: data-winds data-piano
data-winds: build
	@tools/setup winds-data
	@tools/wind_data
	@cmake --build build -j $(BUILD_JOBS)
# The recorded piano measured into data/piano/measurements.json, and the piano tables remade from
# it; commit both with the change.
data-piano: build
	@tools/setup piano-data
	@tools/piano_data build/tools/piano_measure
	@build/tools/piano_tables data/piano/measurements.json data/piano
	@cmake --build build -j $(BUILD_JOBS)

clean:
	rm -rf build build-asan build-tsan build-fuzz out

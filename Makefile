# Tolvane: the usual commands. Build folders live under build/.
JOBS  ?= $(shell nproc)
BUILD ?= build
GEN   := -G Ninja

LINUX   := $(BUILD)/linux
ASAN    := $(BUILD)/asan
TSAN    := $(BUILD)/tsan
WINDOWS := $(BUILD)/windows
WINDOWS_X86 := $(BUILD)/windows-x86
FUZZ    := $(BUILD)/fuzz
DIST    := dist
VERSION := $(shell sed -n 's/^project.tolvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
FUZZ_SECONDS ?= 900
WINEPREFIX := $(abspath $(WINDOWS))/wineprefix
WINEPREFIX_X86 := $(abspath $(WINDOWS_X86))/wineprefix
WINEOPTS := WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
WINEENV := WINEPREFIX=$(WINEPREFIX) $(WINEOPTS)
WINEENV_X86 := WINEPREFIX=$(WINEPREFIX_X86) $(WINEOPTS)
HALF_JOBS := $(shell echo $$(( ($(JOBS) + 1) / 2 )))

.PHONY: all deps test test-linux test-asan test-tsan test-windows build-linux build-asan \
        build-tsan build-windows wine-prefix demo bench fuzz fuzz-smoke build-fuzz format clean \
        dist test-dist

all: build-linux

deps:
	@./.ci/install-deps

build-linux:
	cmake -S . -B $(LINUX) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(LINUX) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

# x86-64 and x86, as users have both kinds of hosts. Each suite runs in a Wine prefix of its
# own build folder; the x86-64 one also registers and uses the two modules side by side.
build-windows:
	cmake -S . -B $(WINDOWS_X86) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-i686.cmake) \
	  -DTOLVANE_WINEPREFIX=$(WINEPREFIX_X86)
	cmake --build $(WINDOWS_X86) -j $(JOBS)
	cmake -S . -B $(WINDOWS) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) -DTOLVANE_WINEPREFIX=$(WINEPREFIX) \
	  -DTOLVANE_X86_BUILD_DIR=$(abspath $(WINDOWS_X86))
	cmake --build $(WINDOWS) -j $(JOBS)

build-tsan:
	cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON
	cmake --build $(TSAN) -j $(JOBS)

test-linux: build-linux
	ctest --test-dir $(LINUX) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# The tests that run threads of their own (the module through its entry points).
test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -R 'host|module'

# One Wine server is kept alive for the whole run: every Wine process then
# starts in a fraction of a second instead of seconds.
wine-prefix:
	@for p in $(WINEPREFIX) $(WINEPREFIX_X86); do \
	  mkdir -p $$p; \
	  { [ -f $$p/system.reg ] || WINEPREFIX=$$p $(WINEOPTS) wineboot -i >/dev/null 2>&1; \
	    WINEPREFIX=$$p wineserver -w; } & \
	done; wait

# Both suites at once, each in its own prefix with half the jobs: each is as long as its
# longest test. The x86 suite's report follows the x86-64 one's.
test-windows: build-windows wine-prefix
	$(WINEENV) wineserver -p
	$(WINEENV_X86) wineserver -p
	@# The first process starts Wine's services, which live as long as the server:
	@# start them here, away from the pipes through which ctest reads its tests.
	$(WINEENV) wine cmd /c exit </dev/null >/dev/null 2>&1
	$(WINEENV_X86) wine cmd /c exit </dev/null >/dev/null 2>&1
	$(WINEENV_X86) ctest --test-dir $(WINDOWS_X86) --output-on-failure -j $(HALF_JOBS) \
	    >$(WINDOWS_X86)/ctest.log 2>&1 & x86=$$!; \
	  $(WINEENV) ctest --test-dir $(WINDOWS) --output-on-failure -j $(HALF_JOBS); x64=$$?; \
	  wait $$x86; x86=$$?; echo "---- x86 ($(WINDOWS_X86))"; cat $(WINDOWS_X86)/ctest.log; \
	  $(WINEENV) wineserver -k; $(WINEENV_X86) wineserver -k; [ $$x64 -eq 0 ] && [ $$x86 -eq 0 ]

# libFuzzer with ASan and UBSan. The disc harness's seeds are the committed
# corpus plus the sample discs; what a run finds stays in the build folder.
FUZZ_FLAGS = -max_total_time=$(FUZZ_SECONDS) -timeout=20 -print_final_stats=1 \
  -artifact_prefix=$(FUZZ)/artifacts/
build-fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF
	cmake --build $(FUZZ) -j $(JOBS) --target disc_fuzzer make_seed image_fuzzer make_image_seed
	@mkdir -p $(FUZZ)/corpus/disc $(FUZZ)/corpus/image $(FUZZ)/images $(FUZZ)/artifacts
	@for d in tests/data/*/VIDEO_TS; do \
	  [ -d "$$d" ] && $(FUZZ)/fuzz/make_seed "$$d" \
	    $(FUZZ)/corpus/disc/seed-$$(basename $$(dirname $$d)); \
	done; true
	@# The image harness's seeds: the sample discs as the authoring tools make images of them.
	@for d in tests/data/*/VIDEO_TS; do \
	  n=$$(basename $$(dirname $$d)); \
	  genisoimage -quiet -dvd-video -udf -o $(FUZZ)/images/$$n-udf.iso $$(dirname $$d) && \
	  $(FUZZ)/fuzz/make_image_seed $(FUZZ)/images/$$n-udf.iso $(FUZZ)/corpus/image/seed-$$n-udf; \
	  xorriso -report_about FAILURE -as mkisofs -quiet -R -o $(FUZZ)/images/$$n-iso.iso \
	    $$(dirname $$d) && \
	  $(FUZZ)/fuzz/make_image_seed $(FUZZ)/images/$$n-iso.iso $(FUZZ)/corpus/image/seed-$$n-iso; \
	done; true

fuzz: build-fuzz
	$(FUZZ)/fuzz/disc_fuzzer $(FUZZ_FLAGS) -max_len=262144 $(FUZZ)/corpus/disc fuzz/corpus/disc
	$(FUZZ)/fuzz/image_fuzzer $(FUZZ_FLAGS) -max_len=65536 $(FUZZ)/corpus/image fuzz/corpus/image

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=30

test: deps
	$(MAKE) test-linux
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-windows
	$(MAKE) test-dist
	$(MAKE) fuzz-smoke

# The README's first command: the tool on the sample disc, then one title
# ripped with the progress bar, its size and its digest.
DEMO_DISC := tests/data/ntsc_disc
DEMO_OUT  := $(BUILD)/demo/ntsc_title1.vob
DEMO_IMAGE := $(BUILD)/demo/ntsc_disc.iso

demo: deps
	@mkdir -p $(dir $(DEMO_OUT))
	@echo "building the module and the tool in $(LINUX) ..."
	@{ cmake -S . -B $(LINUX) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo && \
	   cmake --build $(LINUX) -j $(JOBS) --target tolvane_tool; } >$(BUILD)/demo/build.log 2>&1 || \
	  { cat $(BUILD)/demo/build.log; exit 1; }
	@echo '$$ tolvane info $(DEMO_DISC)'
	@$(LINUX)/tolvane info $(DEMO_DISC)
	@echo
	@echo '$$ tolvane rip $(DEMO_DISC) --title 1 -o $(DEMO_OUT) --sha256'
	@$(LINUX)/tolvane rip $(DEMO_DISC) --title 1 -o $(DEMO_OUT) --sha256
	@echo "size: $$(wc -c < $(DEMO_OUT)) bytes"
	@echo
	@echo '# the same disc as an image, read through the disc-access library beside the tool:'
	@echo '$$ genisoimage -dvd-video -udf -o $(DEMO_IMAGE) $(DEMO_DISC)'
	@genisoimage -quiet -dvd-video -udf -V NTSC_DISC -o $(DEMO_IMAGE) $(DEMO_DISC)
	@echo '$$ tolvane info $(DEMO_IMAGE)'
	@$(LINUX)/tolvane info $(DEMO_IMAGE)
	@echo
	@echo '$$ tolvane rip $(DEMO_IMAGE) --title 1 -o $(DEMO_OUT:.vob=_image.vob) --sha256'
	@$(LINUX)/tolvane rip $(DEMO_IMAGE) --title 1 -o $(DEMO_OUT:.vob=_image.vob) --sha256
	@cmp -s $(DEMO_OUT) $(DEMO_OUT:.vob=_image.vob) && echo "the same bytes as from the folder"

# Benchmarks: an optimised Linux build with bench/ and the figures of one run, each row with
# its median, quartiles, rounds, cores and load (bench/figures.h). ROUNDS, COLD_ROUNDS,
# INFO_ROUNDS, RSS_ROUNDS and ROWS go to bench/tool_vs_peers.sh; OPEN_ROUNDS to compare_open.sh.
OPEN_ROUNDS ?= 30
BENCH := $(BUILD)/bench
bench:
	@./.ci/install-deps bench
	cmake -S . -B $(BENCH) $(GEN) -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON -DTOLVANE_TESTS=OFF
	cmake --build $(BENCH) -j $(JOBS)
	$(BENCH)/bench/streamer_bench
	$(BENCH)/bench/library_bench
	$(BENCH)/bench/image/image_bench
	$(BENCH)/bench/ripper_bench
	$(BENCH)/bench/nav_bench
	@printf '\nwhole processes; per round, the time of the first over the second\n'
	@$(BENCH)/bench/figures header
	@for disc in tests/data/*/VIDEO_TS; do \
	  bench/compare_open.sh $(BENCH)/bench/open_host $(BENCH)/libtolvane.so $$disc $(OPEN_ROUNDS); \
	  LSDVD_ARGS=-x bench/compare_open.sh $(BENCH)/bench/open_host $(BENCH)/libtolvane.so $$disc $(OPEN_ROUNDS); \
	done
	bench/tool_vs_peers.sh $(BENCH)
	bench/drive_vs_peers.py $(BENCH) $(BENCH)/peers

# The packages users install: dist/tolvane-VERSION-windows.zip (x86-64 and x86) and
# dist/tolvane-VERSION-linux-ARCH.tar.gz, checked by test-dist.
dist: build-linux build-windows
	cmake -DSOURCE=. -DVERSION=$(VERSION) -DARCH=$(shell uname -m) -DLINUX_BUILD=$(LINUX) \
	  -DWINDOWS_BUILD=$(WINDOWS) -DWINDOWS_X86_BUILD=$(WINDOWS_X86) -DOUT=$(DIST) -P cmake/dist.cmake

# Each archive unpacked into an empty folder and used from there (tests/dist).
test-dist: dist wine-prefix
	$(WINEENV) wineserver -p
	$(WINEENV) wine cmd /c exit </dev/null >/dev/null 2>&1
	$(WINEENV) sh tests/dist/dist_test.sh $(abspath $(DIST))/tolvane-$(VERSION)-linux-$(shell uname -m).tar.gz \
	  $(abspath $(DIST))/tolvane-$(VERSION)-windows.zip $(WINDOWS)/tests/com_host/com_host.exe \
	  $(WINDOWS_X86)/tests/com_host/com_host.exe $(abspath tests/data/ntsc_disc) $(CURDIR); \
	  status=$$?; $(WINEENV) wineserver -k; exit $$status

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD) $(DIST)

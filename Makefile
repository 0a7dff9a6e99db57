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
# The Wine loader of each architecture: every Windows step calls the one of its own, never
# the wine wrapper, which starts the 32-bit one whenever it is installed.
WINE64 ?= /usr/lib/wine/wine64
WINE32 ?= /usr/lib/wine/wine
export WINE64 WINE32
WINEOPTS := WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
WINEENV := WINEPREFIX=$(WINEPREFIX) WINELOADER=$(WINE64) $(WINEOPTS)
WINEENV_X86 := WINEPREFIX=$(WINEPREFIX_X86) WINELOADER=$(WINE32) $(WINEOPTS)
HALF_JOBS := $(shell echo $$(( ($(JOBS) + 1) / 2 )))

# What this machine lacks or cannot use, checked before the long steps (.ci/check-prereqs),
# once for each make command: a target that runs others hands them TOLVANE_CHECKED=1.
# Whether it runs 32-bit programs is found out there by trying; X86_SKIP holds why it
# cannot (empty when it can).
X86_SKIP := $(BUILD)/x86-skip
CHECK = $(if $(TOLVANE_CHECKED),@true,@./.ci/check-prereqs --state $(BUILD))
SUBMAKE = $(MAKE) --no-print-directory TOLVANE_CHECKED=1

.PHONY: all deps test test-linux test-asan test-tsan test-windows build-linux build-asan \
        build-tsan build-windows build-windows-x86 build-windows-x64 wine-prefix demo bench fuzz fuzz-smoke build-fuzz format clean \
        dist test-dist

all: build-linux

deps:
	@./.ci/install-deps test

build-linux:
	$(CHECK) linux
	cmake -S . -B $(LINUX) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TESTS=ON
	cmake --build $(LINUX) -j $(JOBS)

build-asan:
	$(CHECK) linux
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

# x86-64 and x86, as users have both kinds of hosts. Each suite runs in a Wine prefix of its
# own build folder, with the loader of its architecture; the x86-64 one also registers and
# uses the two modules side by side. Where 32-bit programs cannot run, the x86 build is
# still built (which checks its record layouts) and its tests that run programs, and the
# side-by-side test, report themselves skipped, with the reason.
build-windows:
	$(CHECK) build-windows
	@$(SUBMAKE) build-windows-x86 build-windows-x64

build-windows-x86:
	$(CHECK) build-windows
	x86_skip=$$(cat $(X86_SKIP)) && \
	cmake -S . -B $(WINDOWS_X86) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-i686.cmake) \
	  -DTOLVANE_WINEPREFIX=$(WINEPREFIX_X86) -DTOLVANE_WINE_LOADER=$(WINE32) \
	  "-DTOLVANE_WINE_SKIP=$$x86_skip" && \
	cmake --build $(WINDOWS_X86) -j $(JOBS)

build-windows-x64:
	$(CHECK) build-windows
	x86_skip=$$(cat $(X86_SKIP)) && \
	cmake -S . -B $(WINDOWS) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) -DTOLVANE_WINEPREFIX=$(WINEPREFIX) \
	  -DTOLVANE_WINE_LOADER=$(WINE64) -DTOLVANE_X86_BUILD_DIR=$(abspath $(WINDOWS_X86)) \
	  "-DTOLVANE_X86_SKIP=$$x86_skip" && \
	cmake --build $(WINDOWS) -j $(JOBS)

build-tsan:
	$(CHECK) linux
	cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON
	cmake --build $(TSAN) -j $(JOBS)

test-linux: build-linux
	ctest --test-dir $(LINUX) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# The tests that run threads of their own (the module through its entry points): only what
# they run is built.
TSAN_TESTS := host|module
test-tsan:
	$(CHECK) linux
	cmake -S . -B $(TSAN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON
	cmake -DBUILD=$(TSAN) '-DREGEX=$(TSAN_TESTS)' -DJOBS=$(JOBS) -P cmake/build_for_tests.cmake
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# The Wine prefixes, each made by the loader of its suite's architecture (the x86 one only
# where 32-bit programs run). What wineboot says goes to the prefix's wineboot.log, shown
# when it fails.
wine-prefix:
	$(CHECK) test-windows
	@x86_skip=$$(cat $(X86_SKIP)) || exit 1; pids=; \
	for p in "$(WINEPREFIX) $(WINE64)" "$(WINEPREFIX_X86) $(WINE32)"; do \
	  set -- $$p; \
	  [ "$$1" = "$(WINEPREFIX_X86)" ] && [ -n "$$x86_skip" ] && continue; \
	  [ -f $$1/system.reg ] && continue; \
	  mkdir -p $$1 || exit 1; \
	  { WINEPREFIX=$$1 WINELOADER=$$2 $(WINEOPTS) $$2 wineboot -i >$$1.wineboot.log 2>&1 && \
	    WINEPREFIX=$$1 wineserver -w || \
	    { echo "cannot make the Wine prefix $$1 ($$2 wineboot -i):"; cat $$1.wineboot.log; \
	      rm -rf $$1; exit 1; }; } & \
	  pids="$$pids $$!"; \
	done; status=0; for j in $$pids; do wait $$j || status=1; done; exit $$status

# One Wine server is kept alive for the whole run of a prefix: every Wine process then starts
# in a fraction of a second instead of seconds. Its first process starts Wine's services,
# which live as long as the server: started here, away from the pipes through which ctest
# reads its tests. $(1): the prefix's environment, $(2): its loader, $(3): a log file.
wine_start = $(1) wineserver -p && { $(1) $(2) cmd /c exit </dev/null >$(3) 2>&1 || \
  { echo "Wine does not start: $(2) cmd /c exit:"; cat $(3); false; }; }

# Both suites at once, each in its own prefix with half the jobs: each is as long as its
# longest test. The Wine prefixes are made while the x86 build compiles, and its suite runs
# while the x86-64 one compiles (Wine's runs leave the cores half idle). The x86 suite's
# report follows the x86-64 one's.
test-windows:
	$(CHECK) test-windows
	@mkdir -p $(BUILD); $(SUBMAKE) wine-prefix >$(BUILD)/wine-prefix.log 2>&1 & prefix=$$!; \
	  $(SUBMAKE) build-windows-x86; built=$$?; wait $$prefix; made=$$?; cat $(BUILD)/wine-prefix.log; \
	  [ $$built -eq 0 ] && [ $$made -eq 0 ]
	@x86_skip=$$(cat $(X86_SKIP)) || exit 1; \
	  $(call wine_start,$(WINEENV),$(WINE64),$(WINDOWS)/wine-start.log) || exit 1; \
	  if [ -z "$$x86_skip" ]; then \
	    $(call wine_start,$(WINEENV_X86),$(WINE32),$(WINDOWS_X86)/wine-start.log) || exit 1; \
	  fi; \
	  $(WINEENV_X86) ctest --test-dir $(WINDOWS_X86) --output-on-failure -j $(HALF_JOBS) \
	    >$(WINDOWS_X86)/ctest.log 2>&1 & x86=$$!; \
	  if $(SUBMAKE) build-windows-x64; then \
	    { $(WINEENV) ctest --test-dir $(WINDOWS) --output-on-failure -j $(HALF_JOBS) 2>&1; \
	      echo $$? >$(WINDOWS)/ctest.status; } | tee $(WINDOWS)/ctest.log; \
	    x64=$$(cat $(WINDOWS)/ctest.status); \
	  else x64=1; fi; \
	  wait $$x86; x86=$$?; echo "---- x86 ($(WINDOWS_X86))"; cat $(WINDOWS_X86)/ctest.log; \
	  [ -n "$$x86_skip" ] && echo "x86 runs skipped: $$x86_skip"; \
	  $(WINEENV) wineserver -k; [ -n "$$x86_skip" ] || $(WINEENV_X86) wineserver -k; \
	  [ $$x64 -eq 0 ] && [ $$x86 -eq 0 ]

# libFuzzer with ASan and UBSan. The disc harness's seeds are the committed
# corpus plus the sample discs; what a run finds stays in the build folder.
FUZZ_FLAGS = -max_total_time=$(FUZZ_SECONDS) -timeout=20 -print_final_stats=1 \
  -artifact_prefix=$(FUZZ)/artifacts/
build-fuzz:
	$(CHECK) fuzz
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

FUZZ_DISC = $(FUZZ)/fuzz/disc_fuzzer $(FUZZ_FLAGS) -max_len=262144 $(FUZZ)/corpus/disc fuzz/corpus/disc
FUZZ_IMAGE = $(FUZZ)/fuzz/image_fuzzer $(FUZZ_FLAGS) -max_len=65536 $(FUZZ)/corpus/image fuzz/corpus/image
fuzz: build-fuzz
	$(FUZZ_DISC)
	$(FUZZ_IMAGE)

# Half a minute of each harness, both at once (each is one process on one core); each one's
# output goes to its log, shown whole when it fails, else its final figures.
fuzz-smoke: FUZZ_SECONDS = 30
fuzz-smoke: build-fuzz
	@echo "$(FUZZ_DISC) & $(FUZZ_IMAGE)"
	@$(FUZZ_DISC) >$(FUZZ)/disc-smoke.log 2>&1 & disc=$$!; \
	  $(FUZZ_IMAGE) >$(FUZZ)/image-smoke.log 2>&1; image=$$?; wait $$disc; disc=$$?; \
	  for h in disc image; do \
	    eval rc=\$$$$h; echo "---- $${h}_fuzzer: exit status $$rc ($(FUZZ)/$$h-smoke.log)"; \
	    if [ $$rc -eq 0 ]; then grep '^stat::\|^Done' $(FUZZ)/$$h-smoke.log; \
	    else cat $(FUZZ)/$$h-smoke.log; fi; \
	  done; [ $$disc -eq 0 ] && [ $$image -eq 0 ]

# Each step of make test, with the time it took.
timed = @t0=$$(date +%s); $(SUBMAKE) $(1) && echo "---- make $(1): $$(( $$(date +%s) - t0 )) s"
# Steps run one after the other, each timed, in a subshell that stops at the first that fails.
steps = ( for s in $(1); do t0=$$(date +%s); $(SUBMAKE) $$s || exit 1; \
  echo "---- make $$s: $$(( $$(date +%s) - t0 )) s"; done )

# Two chains of steps side by side, each with JOBS jobs: the Linux builds' suites, and the
# Windows ones with the fuzz run (whose report follows). Each chain's builds alternate with
# suites that leave cores waiting (Wine, the tool's processes, the fuzz run's fixed half
# minute), which the other chain's compiles then use; test-dist, which uses the builds of
# both, runs last.
TEST_NATIVE := test-linux test-asan test-tsan
TEST_CROSS := test-windows fuzz-smoke
test:
	@./.ci/install-deps test
	@./.ci/check-prereqs --state $(BUILD) test
	@t0=$$(date +%s); $(call steps,$(TEST_CROSS)) >$(BUILD)/test-cross.log 2>&1 & cross=$$!; \
	  $(call steps,$(TEST_NATIVE)); native=$$?; wait $$cross; cross=$$?; \
	  echo "---- $(TEST_CROSS) (run beside the above, $(BUILD)/test-cross.log)"; \
	  cat $(BUILD)/test-cross.log; \
	  echo "---- $(TEST_NATIVE) $(TEST_CROSS): $$(( $$(date +%s) - t0 )) s"; \
	  [ $$native -eq 0 ] && [ $$cross -eq 0 ]
	$(call timed,test-dist)
	@x86_skip=$$(cat $(X86_SKIP)); \
	if [ -z "$$x86_skip" ]; then echo "make test: every suite passed, nothing skipped"; else \
	  echo "make test: every suite passed; skipped, as $$x86_skip:"; \
	  for suite in "x86 $(WINDOWS_X86)" "x86-64 $(WINDOWS)"; do set -- $$suite; \
	    sed -n 's|^[[:space:]]*[0-9]* - \(.*\) (Skipped)$$|  '"$$1 suite ($$2)"': \1|p' $$2/ctest.log; \
	  done; \
	  sed -n 's|^SKIP: \(.*\) -- .*|  test-dist: \1|p' $(DIST)/test-dist.log; \
	fi

# The README's first command: the tool on the sample disc, then one title
# ripped with the progress bar, its size and its digest.
DEMO_DISC := tests/data/ntsc_disc
DEMO_OUT  := $(BUILD)/demo/ntsc_title1.vob
DEMO_IMAGE := $(BUILD)/demo/ntsc_disc.iso

# Only what it needs is installed: a compiler, CMake, Ninja and genisoimage. It builds in a
# folder of its own, without the tests, whose toolchain make test installs.
DEMO_BUILD := $(BUILD)/demo/build
demo:
	@./.ci/install-deps demo
	@mkdir -p $(dir $(DEMO_OUT))
	@./.ci/check-prereqs --state $(BUILD) demo >$(BUILD)/demo/prereqs.log 2>&1 || \
	  { cat $(BUILD)/demo/prereqs.log; exit 1; }
	@echo "building the module and the tool in $(DEMO_BUILD) ..."
	@{ cmake -S . -B $(DEMO_BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TESTS=OFF && \
	   cmake --build $(DEMO_BUILD) -j $(JOBS) --target tolvane_tool; } >$(BUILD)/demo/build.log 2>&1 || \
	  { cat $(BUILD)/demo/build.log; exit 1; }
	@echo '$$ tolvane info $(DEMO_DISC)'
	@$(DEMO_BUILD)/tolvane info $(DEMO_DISC)
	@echo
	@echo '$$ tolvane rip $(DEMO_DISC) --title 1 -o $(DEMO_OUT) --sha256'
	@$(DEMO_BUILD)/tolvane rip $(DEMO_DISC) --title 1 -o $(DEMO_OUT) --sha256
	@echo "size: $$(wc -c < $(DEMO_OUT)) bytes"
	@echo
	@echo '# the same disc as an image, read through the disc-access library beside the tool:'
	@echo '$$ genisoimage -dvd-video -udf -o $(DEMO_IMAGE) $(DEMO_DISC)'
	@genisoimage -quiet -dvd-video -udf -V NTSC_DISC -o $(DEMO_IMAGE) $(DEMO_DISC)
	@echo '$$ tolvane info $(DEMO_IMAGE)'
	@$(DEMO_BUILD)/tolvane info $(DEMO_IMAGE)
	@echo
	@echo '$$ tolvane rip $(DEMO_IMAGE) --title 1 -o $(DEMO_OUT:.vob=_image.vob) --sha256'
	@$(DEMO_BUILD)/tolvane rip $(DEMO_IMAGE) --title 1 -o $(DEMO_OUT:.vob=_image.vob) --sha256
	@cmp -s $(DEMO_OUT) $(DEMO_OUT:.vob=_image.vob) && echo "the same bytes as from the folder"

# Benchmarks: an optimised Linux build with bench/ and the figures of one run, each row with
# its median, quartiles, rounds, cores and load (bench/figures.h). ROUNDS, RIP_RUNS,
# COLD_ROUNDS, INFO_ROUNDS, INFO_RUNS, RSS_ROUNDS, BENCH_CPUS and ROWS go to
# bench/tool_vs_peers.sh; OPEN_ROUNDS to compare_open.sh; IMAGE_ROUNDS to bench/image_vs_folder.py.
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
	$(BENCH)/bench/angles/angle_bench
	$(BENCH)/bench/nav_bench
	$(BENCH)/bench/digest_bench $(BENCH)
	@printf '\nwhole processes; per round, the time of the first over the second\n'
	@$(BENCH)/bench/figures header
	@for disc in tests/data/*/VIDEO_TS; do \
	  bench/compare_open.sh $(BENCH)/bench/open_host $(BENCH)/libtolvane.so $$disc $(OPEN_ROUNDS); \
	  LSDVD_ARGS=-x bench/compare_open.sh $(BENCH)/bench/open_host $(BENCH)/libtolvane.so $$disc $(OPEN_ROUNDS); \
	done
	bench/tool_vs_peers.sh $(BENCH)
	bench/drive_vs_peers.py $(BENCH) $(BENCH)/peers
	bench/backup_vs_peers.py $(BENCH) $(BENCH)/peers
	bench/digest_vs_peers.py $(BENCH) $(BENCH)/peers
	bench/image_vs_folder.py $(BENCH) $(BENCH)/peers

# The packages users install: dist/tolvane-VERSION-windows.zip (x86-64 and x86) and
# dist/tolvane-VERSION-linux-ARCH.tar.gz, checked by test-dist.
dist:
	$(CHECK) dist
	@$(SUBMAKE) build-linux build-windows
	cmake -DSOURCE=. -DVERSION=$(VERSION) -DARCH=$(shell uname -m) -DLINUX_BUILD=$(LINUX) \
	  -DWINDOWS_BUILD=$(WINDOWS) -DWINDOWS_X86_BUILD=$(WINDOWS_X86) -DOUT=$(DIST) -P cmake/dist.cmake

# Each archive unpacked into an empty folder and used from there (tests/dist). Where 32-bit
# programs cannot run, the x86 files are checked but not run, and each run left out is
# reported ("SKIP: ...").
test-dist:
	$(CHECK) test-dist
	@$(SUBMAKE) dist wine-prefix
	@x86_skip=$$(cat $(X86_SKIP)) || exit 1; \
	  $(call wine_start,$(WINEENV),$(WINE64),$(DIST)/wine-start.log) || exit 1; \
	  { $(WINEENV) TOLVANE_WINE32=$(WINE32) TOLVANE_X86_SKIP="$$x86_skip" \
	    sh tests/dist/dist_test.sh $(abspath $(DIST))/tolvane-$(VERSION)-linux-$(shell uname -m).tar.gz \
	    $(abspath $(DIST))/tolvane-$(VERSION)-windows.zip $(abspath tests/data/ntsc_disc) $(CURDIR) \
	    2>&1; echo $$? >$(DIST)/test-dist.status; } | tee $(DIST)/test-dist.log; \
	  $(WINEENV) wineserver -k; exit $$(cat $(DIST)/test-dist.status)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD) $(DIST)

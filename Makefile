# Entry points. `make` installs what is missing, builds the native library and
# the 32-bit DLL and runs the sample host under Wine; `make test` runs every
# check that CI runs; `make dist` makes the release packages under dist/.
JOBS ?= $(shell nproc)

all: native win32 tour

bootstrap:
	@scripts/bootstrap

# One build per preset, each in its own folder under build/. Every build
# waits for bootstrap, so that `make -j` is safe.
define build_preset
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1) -j $(JOBS)
endef
# tsan: the library and the thread stress program under ThreadSanitizer.
native win32 win64 asan tsan: bootstrap
	$(call build_preset,$@)
build-bench build-fuzz: build-%: bootstrap
	$(call build_preset,$*)

# A short tour of the sample host against the DLL, under Wine.
tour: win32
	@scripts/tour build/win32/wine-run build/win32/bin/hbcli.exe; \
	  rc=$$?; WINEPREFIX=$(CURDIR)/build/win32/wineprefix wineserver -k 2>/dev/null; exit $$rc

# `make test` first takes the path `make` takes, then runs the steps below
# side by side (each one's output is printed in one piece when it ends).
# One line per step; a step is a target of its own, so `make test-win64`
# runs one alone.
TEST_STEPS :=
TEST_STEPS += test-win32        # the 32-bit DLL's suite under Wine
TEST_STEPS += test-win64        # the 64-bit DLL's suite under 64-bit Wine
TEST_STEPS += test-native       # the native suite under ASan + UBSan
TEST_STEPS += test-tour-native  # the tour against the native library
TEST_STEPS += test-bench-build  # the benchmarks build
TEST_STEPS += test-fuzz         # each fuzz target, a short smoke run
TEST_STEPS += test-customer     # the release archives, used as a customer does
TEST_STEPS += test-plain        # the bindings, the example hosts and the constant-time check
TEST_STEPS += test-tsan         # the thread stress program under ThreadSanitizer
TEST_STEPS += format-check      # the sources as .clang-format has them
TEST_PARALLEL ?= $(words $(TEST_STEPS))

test: all
	@$(MAKE) --no-print-directory -k -O -j $(TEST_PARALLEL) $(TEST_STEPS)

test-win32 test-win64: test-%: %
	@ctest --preset $* -j $(JOBS); \
	  rc=$$?; WINEPREFIX=$(CURDIR)/build/$*/wineprefix wineserver -k 2>/dev/null; exit $$rc

test-native: asan
	@ctest --preset asan -j $(JOBS)

test-tour-native: native
	@out=$$(scripts/tour build/native/bin/hbcli 2>&1) || { echo "$$out"; exit 1; }; \
	  echo "tour against the native library: every step ran"

# The Python and C# bindings and the example hosts, against the plain
# native library (python and mono cannot load a sanitized one).
test-bindings: native
	@ctest --preset native -L 'bindings|examples' -j $(JOBS)

# The constant-time check of the secret-key paths, on the optimised native
# build (memcheck cannot run a sanitized program).
test-ct: native
	@ctest --preset native -L ct

# Both of the above in one ctest run: two ctest runs in one build folder at
# once would both rewrite its discovered test lists.
test-plain: native
	@ctest --preset native -L 'bindings|examples|ct' -j $(JOBS)

test-bench-build: build-bench

test-fuzz: build-fuzz
	@scripts/fuzz smoke build/fuzz/bin

test-customer: dist
	@scripts/customer-test

test-tsan: tsan
	@ctest --preset tsan

# The bench: every row natively and through both DLLs under Wine (the
# worker of each Windows build), beside OpenSSL and libgcrypt.
bench: build-bench win32 win64
	scripts/bench build/bench/bin/hb_bench

# A smoke run of every fuzz target: a few seconds each, fixed seed.
fuzz: build-fuzz
	scripts/fuzz smoke build/fuzz/bin

# A campaign: every target for SECONDS on all cores (FUZZ_JOBS to change),
# then a table of runs and executions per second.
SECONDS ?= 60
fuzz-long: build-fuzz
	FUZZ_JOBS=$${FUZZ_JOBS:-$(JOBS)} scripts/fuzz long $(SECONDS) build/fuzz/bin

# The release packages (the two archives, three wheels and the NuGet
# package) from release builds of the library and hbcli alone, one per
# target in build/dist-*; every run rebuilds what changed and makes the
# packages anew.
dist: bootstrap
	$(call build_preset,dist-native)
	$(call build_preset,dist-win32)
	$(call build_preset,dist-win64)
	@scripts/dist

# The formatting check: fails on any difference to .clang-format.
FORMAT_SOURCES = $(shell git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
format-check: bootstrap
	@test -n "$(FORMAT_SOURCES)" || { echo "format-check: no sources listed by git" >&2; exit 1; }
	@clang-format --dry-run --Werror $(FORMAT_SOURCES)

clean:
	rm -rf build dist

.PHONY: all bootstrap native win32 win64 asan tsan build-bench build-fuzz tour test $(TEST_STEPS) test-bindings test-ct \
  bench fuzz fuzz-long dist format-check clean

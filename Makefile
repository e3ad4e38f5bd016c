# Entry points. `make` installs what is missing, builds both targets and runs
# the sample host under Wine; `make test` runs every test of both targets.
WINE_PREFIX := $(CURDIR)/build/win32/wineprefix
JOBS ?= $(shell nproc)

.PHONY: all bootstrap native win32 asan tour test test-win32 test-native bench fuzz clean

all: bootstrap native win32 tour

bootstrap:
	@scripts/bootstrap

native:
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

win32:
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# A short tour of the sample host against the DLL, under Wine.
tour: win32
	@scripts/tour build/win32/wine-run build/win32/bin/hbcli.exe; \
	  rc=$$?; WINEPREFIX=$(WINE_PREFIX) wineserver -k 2>/dev/null; exit $$rc

test: bootstrap win32 asan
	@$(MAKE) --no-print-directory test-win32 test-native

test-win32:
	@ctest --preset win32 -j $(JOBS); \
	  rc=$$?; WINEPREFIX=$(WINE_PREFIX) wineserver -k 2>/dev/null; exit $$rc

test-native:
	@ctest --preset asan -j $(JOBS)

bench: bootstrap win32
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	scripts/bench build/bench/bin/hb_bench

fuzz: bootstrap
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/fuzz build/fuzz/bin

clean:
	rm -rf build

# make          the modules for this machine (.mexa64 and Octave's .mex)
#               in build/toolbox/; installs only what they need
# make check    build everything and run every test
# make demo     the inpainting demo (docs/inpainting.md)
# make dist     the release files in build/dist/ (Octave package, toolbox zip)
# make demo-eval  the demo on full-size photographs beside other methods
# Each target installs the Debian packages of its group first
# (scripts/install-deps: toolbox, dist or check).
BUILD ?= build
ASAN_BUILD ?= $(BUILD)/asan
SHELL := bash
.SHELLFLAGS := -o pipefail -c
JOBS ?= $(shell nproc)

.PHONY: all deps-toolbox deps-dist deps-check toolbox build-all check test test-asan memcheck check-arm64 \
        dist check-package check-build demo demo-eval bench bench-octave clean

all: toolbox

deps-toolbox deps-dist deps-check: deps-%:
	@bash scripts/install-deps $*

# A new build folder has only the toolbox's parts; the targets that need
# more turn them on (cmake keeps what it has built). An existing one is
# configured again, so that it knows the targets of these sources.
$(BUILD)/CMakeCache.txt: | deps-toolbox
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DMRF_TESTS=OFF -DMRF_WINDOWS=OFF >/dev/null

# Quietly (the compiler's messages still show), then one line a module
# file.
QUIET = -- -s --no-print-directory | { grep -v -E '^\[ *[0-9]+%\] ' || true; }
toolbox: deps-toolbox $(BUILD)/CMakeCache.txt
	@echo "toolbox: building the modules in $(BUILD)/toolbox"
	@cmake -S . -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target toolbox $(QUIET)
	@for f in $(BUILD)/toolbox/*.mex*; do echo "toolbox: $$f"; done

# Everything: the tests and the Windows modules.
build-all: deps-check $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DMRF_TESTS=ON -DMRF_WINDOWS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build-all
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMRF_SANITIZE=ON -DMRF_OCTAVE=OFF

test-asan: deps-check $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest -j $(JOBS) --output-on-failure

# Every test: the normal and the sanitizer build's ctest runs, the fuzz
# targets for FUZZ_CHECK_SECONDS each, the replay of the fuzz corpus that
# checks the branches it must take, the differential storm, the
# concurrency test under ThreadSanitizer, the Octave tests under valgrind,
# the arm64 build under qemu-user, the release files installed and used as
# a user would, and what `make` alone installs and builds.
check: test test-asan fuzz-check fuzz-reach storm tsan memcheck check-arm64 check-package check-build

memcheck: build-all
	bash tests/memcheck/run-memcheck.sh $(BUILD)/toolbox tests/octave $(BUILD)/tests/isa_probe

# The portable path on arm64: modules, test host and the kernel,
# differential and entry-point tests cross-built, the tests run under
# qemu-user.
ARM64_BUILD ?= $(BUILD)/arm64
$(ARM64_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DMRF_OCTAVE=OFF -DMRF_WINDOWS=OFF

check-arm64: deps-check $(ARM64_BUILD)/CMakeCache.txt
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	cd $(ARM64_BUILD) && ctest -j $(JOBS) --output-on-failure

# The release files, and the checks that install and use them as a user
# would: pkg install of the package, the unpacked zip, and mrfcost_build in
# Octave on a clean copy of the sources.
dist: deps-dist toolbox
	cmake -S . -B $(BUILD) -DMRF_WINDOWS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target win64 win32 $(QUIET)
	bash scripts/dist.sh $(BUILD)

# What `make` alone installs and builds, on a clean copy of the sources.
check-build: deps-check
	bash tests/build/check_toolbox_build.sh $(JOBS)

check-package: deps-check dist
	bash tests/package/check_pkg.sh $(BUILD)
	bash tests/package/check_zip.sh $(BUILD)
	bash tests/package/check_build_script.sh $(BUILD)

# Fills two holes in demo/coffee.png with demo/inpaint_mrf.m in Octave and
# writes the pictures to $(BUILD)/demo/.
demo: toolbox
	octave-cli --no-gui --norc --no-history --quiet --eval \
	  "toolboxDir = '$(abspath $(BUILD))/toolbox'; outDir = '$(abspath $(BUILD))/demo'; addpath('$(CURDIR)/demo'); inpaint_demo"

# inpaint_mrf on scikit-image's photographs, beside OpenCV's and
# scikit-image's inpainting: montages and a table in $(BUILD)/demo-eval/.
# Takes minutes, so it is not part of check. Installs the two peers'
# Debian packages if they are missing. CASES=coffee-rect ... runs a few;
# HELDOUT=1 runs the photographs no choice was tuned on, into
# $(BUILD)/demo-eval-heldout/; RANDOM=1 holes placed at random, into
# $(BUILD)/demo-eval-random/; OPTIONS="'grain', 1.5" adds inpaint_mrf options.
EVAL_PYTHON ?= /usr/bin/python3
EVAL_PACKAGES = python3-skimage python3-opencv
demo-eval: toolbox
	@missing=""; for p in $(EVAL_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "demo-eval: installing$$missing"; \
	  SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	$(EVAL_PYTHON) demo/demo_eval.py --toolbox '$(abspath $(BUILD))/toolbox' \
	  --out '$(abspath $(BUILD))/demo-eval$(if $(HELDOUT),-heldout)$(if $(RANDOM),-random)' \
	  $(if $(CASES),--only $(CASES)) $(if $(HELDOUT),--heldout) $(if $(RANDOM),--random) \
	  $(if $(OPTIONS),--options "$(OPTIONS)")

# The speed tables of docs/performance.md (best of several runs; the
# machine may be shared). (g) runs on the demo's sample photograph, read by Octave.
# ROWS=bg runs only rows (b) and (g).
PHOTO = $(BUILD)/bench/coffee.bin
bench: toolbox
	@cmake --build $(BUILD) -j $(JOBS) --target mrfbench $(QUIET)
	octave-cli --no-gui --norc --no-history --quiet --eval \
	  "x = double(imread('demo/coffee.png')); f = fopen('$(PHOTO)', 'w'); fwrite(f, [size(x, 1), size(x, 2)], 'double'); fwrite(f, x, 'double'); fclose(f);"
	$(BUILD)/bench/mrfbench $(PHOTO) $(ROWS)

# The modules against vectorized Octave code, on Debian's OpenBLAS with its
# default threads (installed if missing; the system's BLAS alternative stays
# as it is). BLAS=reference runs it on the reference BLAS.
BLAS ?= openblas
bench-octave: toolbox
	bash bench/bench_octave.sh '$(BLAS)' '$(abspath $(BUILD))/toolbox' '$(CURDIR)/demo/coffee.png'

clean:
	rm -rf $(BUILD)

include fuzz/fuzz.mk

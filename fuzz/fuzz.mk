# The clang reliability builds, included by the Makefile:
#   make fuzz          every fuzz target for FUZZ_SECONDS (default 60) each
#   make fuzz-check    the same for FUZZ_CHECK_SECONDS (10), part of make check
#   make fuzz-reach    each target's corpus replayed once (fuzz/corpus, or
#                      REACH_CORPUS/NAME), failing when a listed branch is
#                      never taken (fuzz/reach.sh), part of make check
#   make storm         the differential storm over every module and path
#                      for STORM_SECONDS (30), from seed STORM_SEED (drawn
#                      and printed if unset), part of make check
#   make tsan          the concurrency test under ThreadSanitizer
# The fuzz targets and the ThreadSanitizer build are made with clang in
# their own build tree, FUZZ_BUILD.
FUZZ_BUILD ?= $(BUILD)/fuzz
FUZZ_CXX ?= clang++
FUZZ_SECONDS ?= 60
FUZZ_CHECK_SECONDS ?= 10
REACH_CORPUS ?=
STORM_SECONDS ?= 30
STORM_SEED ?=

.PHONY: fuzz fuzz-build fuzz-check fuzz-reach storm tsan

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)

fuzz-build: deps-check $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	bash fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-check: fuzz-build
	bash fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS)

fuzz-reach: fuzz-build
	bash fuzz/reach.sh $(FUZZ_BUILD) $(REACH_CORPUS)

storm: fuzz-build
	$(FUZZ_BUILD)/storm $(STORM_SECONDS) $(STORM_SEED)

tsan: fuzz-build
	$(FUZZ_BUILD)/tsan/tsan_concurrency_test $(FUZZ_BUILD)/tsan/toolbox

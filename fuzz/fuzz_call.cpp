// libFuzzer target: turns its input into one whole call of a module's
// mexFunction through the test host and checks what comes back (see
// tests/calls/call_decoder.h for the decoding and the checks); a valid
// call then runs again on every path the processor has, through each
// path's kernel entry, against the same reference
// (tests/calls/path_runs.h).
//
// Besides the failures call_decoder.cpp reports, a crash or a report of
// AddressSanitizer or UndefinedBehaviorSanitizer fails the target.
//
// Built once per module; FUZZ_MODULE names the module linked in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/calls/call_decoder.h"
#include "tests/calls/path_runs.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

using namespace fuzzcall;

#ifndef FUZZ_MODULE
#error "FUZZ_MODULE names the module linked in"
#endif

Module moduleLinkedIn()
{
    Module m;
    if (!moduleNamed(FUZZ_MODULE, m)) {
        std::fprintf(stderr, "the call decoder has no rules for %s\n", FUZZ_MODULE);
        std::abort();
    }
    return m;
}

const Module module = moduleLinkedIn();
const char* const name = moduleName(module);

// With MRF_FUZZ_STATS set, how the calls ended is printed at exit, to see
// that the inputs reach the kernels and every kind of error, with the
// paths, sizes and branches of the valid calls and the line "reach
// MODULE: ..." that says whether they took every listed branch
// (fuzz/reach.sh).
struct Stats {
    long returned = 0, injected = 0;
    std::vector<std::pair<std::string, long>> errors;
    void error(const std::string& id)
    {
        for (auto& e : errors)
            if (e.first == id) {
                ++e.second;
                return;
            }
        errors.push_back({id, 1});
    }
    ~Stats()
    {
        if (!std::getenv("MRF_FUZZ_STATS"))
            return;
        std::fprintf(stderr, "%s: %ld returned (%ld with a failed allocation)", name, returned, injected);
        for (auto& e : errors)
            std::fprintf(stderr, ", %ld %s", e.second, e.first.c_str());
        std::fprintf(stderr, "\n");
        printPathStats(module);
        printReach(module);
    }
};
Stats stats;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DecodedCall call = decodeCall(module, data, size);
    const Reference ref = referenceOf(module, call);
    Outcome o = runCall(module, mexFunction, call, ref);
    if (o.problem.empty() && ref.valid)
        o.problem = runOnEveryPath(module, ref.kernel, call.failAlloc);
    if (!o.problem.empty()) {
        std::fprintf(stderr, "\n*** %s: %s\n%s", name, o.problem.c_str(), describeCall(call).c_str());
        std::abort();
    }
    if (std::getenv("MRF_FUZZ_EACH"))  // for picking seeds: how each input ends, and its branches
        std::fprintf(stderr, "outcome: %s\nbranches: %s\n", o.failed ? o.id.c_str() : "returned",
                     ref.valid ? lastCallBranches().c_str() : "");
    if (o.failed)
        stats.error(o.id);
    else {
        ++stats.returned;
        stats.injected += o.injected;
    }
    return 0;
}

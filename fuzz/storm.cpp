// The differential storm: random valid calls of every module, made by the
// fuzz decoder from random bytes, run on every path the processor has
// through each path's kernel entry, most of them also with one scratch
// allocation failing, and held to the simple algorithm bit for bit
// (tests/calls/path_runs.h). Runs for a set time and stops at the first
// problem, printing the call and how to replay it.
//
//   storm SECONDS [SEED [CASE]]
//
// A run draws its seed from the clock unless given one, and prints it;
// case i of a seed is always the same call, so `storm 0 SEED CASE` runs
// that call alone.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/calls/call_decoder.h"
#include "tests/calls/path_runs.h"

namespace {

using namespace fuzzcall;

uint64_t splitmix(uint64_t& x)
{
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Case i of the seed: its module, its bytes and the allocation to fail
// (-1 for none, in one case of five).
struct Case {
    Module module;
    std::vector<uint8_t> bytes;
    int failAt;
};

Case makeCase(uint64_t seed, uint64_t i)
{
    uint64_t x = seed ^ (i * 0xd1b54a32d192ed03ULL);
    Case c;
    c.module = static_cast<Module>(i % 3);
    c.bytes.resize(64 + splitmix(x) % 961);
    for (uint8_t& b : c.bytes)
        b = static_cast<uint8_t>(splitmix(x));
    c.failAt = static_cast<int>(splitmix(x) % 5) - 1;
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: storm SECONDS [SEED [CASE]]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0)
                                   : static_cast<uint64_t>(start.time_since_epoch().count());
    const bool one = argc > 3;
    const uint64_t only = one ? std::strtoull(argv[3], nullptr, 0) : 0;
    std::printf("storm: seed %llu, %g s\n", static_cast<unsigned long long>(seed), seconds);
    std::fflush(stdout);
    long valid[3] = {}, cases = 0;
    for (uint64_t i = one ? only : 0;; ++i) {
        if (one ? i > only
                : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            break;
        ++cases;
        const Case c = makeCase(seed, i);
        const DecodedCall call = decodeCall(c.module, c.bytes.data(), c.bytes.size(), false);
        const Reference ref = referenceOf(c.module, call);
        if (!ref.valid) {
            std::printf("storm: case %llu of seed %llu is not a valid call of %s\n%s",
                        static_cast<unsigned long long>(i), static_cast<unsigned long long>(seed),
                        moduleName(c.module), describeCall(call).c_str());
            return 1;
        }
        ++valid[c.module];
        const std::string problem = runOnEveryPath(c.module, ref.kernel, c.failAt);
        if (!problem.empty()) {
            std::printf("storm: %s, case %llu of seed %llu (allocation %d failing): %s\n%s"
                        "storm: replay with: storm 0 %llu %llu\n",
                        moduleName(c.module), static_cast<unsigned long long>(i),
                        static_cast<unsigned long long>(seed), c.failAt, problem.c_str(),
                        describeCall(call).c_str(), static_cast<unsigned long long>(seed),
                        static_cast<unsigned long long>(i));
            return 1;
        }
    }
    std::fflush(stdout);
    for (Module m : {UNARY, MINPAIR, PAIRTABLE})
        printPathStats(m);
    std::printf("storm: %ld calls (unarycost %ld, minpaircost %ld, pairtable %ld), every path matched the "
                "reference; seed %llu\n",
                cases, valid[UNARY], valid[MINPAIR], valid[PAIRTABLE], static_cast<unsigned long long>(seed));
    return 0;
}

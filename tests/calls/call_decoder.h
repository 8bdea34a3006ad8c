// Turns a fuzz input into one whole call of a module's mexFunction, makes
// the call through the test host and checks what comes back. Shared by the
// libFuzzer targets (fuzz/fuzz_call.cpp) and the Windows replay of the
// corpus (tests/windows/replay_driver.cpp), so both decode and judge an
// input the same way.
//
// The input first builds a valid call (labels whose windows fit, masks of
// the right size and selection) of sizes and values that reach the
// kernels' large-call code: gap up to 20, images up to 128 x 128, label
// counts that fill several tiles and blocks, values at the edges of the
// whole-number paths (see call_decoder.cpp), then, in three inputs of
// eight, applies one to three mutations: an argument replaced by an array of any
// class and shape, one element set to NaN, an infinity, a huge or negative
// value or a label just outside the image, flags and classes changed,
// arguments dropped or added, nlhs changed. Rules of its own, written apart
// from the entry points' checks, decide whether the call is valid; the
// simple algorithm of tests/oracle.h gives what it must return.
//
// A call fails when it
//   - returns for an invalid call, or raises an error for a valid one,
//   - returns without plhs[0], with a result of the wrong class or shape,
//     or with other bits than the reference (compared as tests/support/bits.h
//     says),
//   - raises an error whose identifier is not MODULE:mnemonic of the known
//     list or whose message does not start with the module's name,
//   - leaves an array of the host or a scratch allocation alive.
// One input in eight also makes one scratch allocation fail (through
// alloc_track.h), which must give MODULE:outOfMemory (or a correct
// result) and release everything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/host_arrays.h"

namespace fuzzcall {

// The modules whose calls the decoder builds and judges, each by its own
// rules.
enum Module { UNARY, MINPAIR, PAIRTABLE };

const char* moduleName(Module module);
// The module of that name; false for a name the decoder has no rules for.
bool moduleNamed(const std::string& name, Module& module);

// One whole call of a module, decoded from a fuzz input.
struct DecodedCall {
    std::vector<Arg> args;
    int nlhs = 1;
    int failAlloc = -1;  // the scratch allocation to fail, or -1
};

// mutations false leaves the valid call as it is.
DecodedCall decodeCall(Module module, const uint8_t* data, size_t size, bool mutations = true);

// What a valid call asks of its module's kernel: the arguments as the entry
// point passes them on (pointing into the call's arrays, so the call must
// outlive it) and the result by the simple algorithm of tests/oracle.h.
struct KernelCall {
    int M = 0, N = 0, gap = 0, nlab = 0, nnbrlab = 0;
    const double* img = nullptr;
    const double* patch = nullptr;    // unarycost's
    std::vector<unsigned char> mask;  // unarycost's, as the bytes of its logical array
    const double* lab = nullptr;
    const double* nbr = nullptr;  // neighbourLabels
    const double* ind1 = nullptr;
    const double* ind2 = nullptr;
    std::vector<double> want;
};

// Whether a call is valid, by the decoder's own rules, and if so its
// kernel call.
struct Reference {
    bool valid = false;
    KernelCall kernel;
};
Reference referenceOf(Module module, const DecodedCall& call);

struct Outcome {
    std::string problem;  // empty when the call passed every check
    bool failed = false;  // it raised an error, with this identifier
    std::string id;
    bool injected = false;  // it returned although an allocation failed
};

// Makes the call through the test host, checks it, frees everything; the
// second form with the call's reference already made.
Outcome runCall(Module module, thMexFunction f, const DecodedCall& call);
Outcome runCall(Module module, thMexFunction f, const DecodedCall& call, const Reference& reference);

// The call's arguments, one per line, each prefixed with "***".
std::string describeCall(const DecodedCall& call);

}  // namespace fuzzcall

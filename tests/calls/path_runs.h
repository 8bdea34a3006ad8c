// Runs a valid call's kernel on every instruction-set path the processor
// has, through each path's entry (core/kernels.h) rather than the
// process's choice, and holds every result to the simple algorithm's and
// to the other paths', bit for bit (tests/support/bits.h). Used by the fuzz
// targets and the differential storm, which link the kernels with the
// probes of core/probe.h; the branches each call passes are counted here.
#pragma once
#include <string>
#include <vector>

#include "tests/calls/call_decoder.h"

namespace fuzzcall {

// Runs the call on each path once as it is and, when failAt >= 0, once
// more with that scratch allocation failing, which may only make
// minpaircost and pairtable return false and unarycost take its double
// path. unarycost's whole-number path also runs on its own. Returns the
// first problem found, or an empty string.
std::string runOnEveryPath(Module module, const KernelCall& k, int failAt);

// Prints what the calls run so far covered: calls per path, histograms of
// their gap and label tiles, and the calls that passed each probe.
void printPathStats(Module module);

// The probes listed for the module that no call passed on any path, of
// those the processor can reach; `unreachable` gets the ones it cannot.
std::vector<std::string> branchesNotTaken(Module module, std::vector<std::string>* unreachable = nullptr);

// Prints "reach MODULE: ..." with the listed branches never taken and the
// paths of the processor that ran no call, and returns whether there are
// none.
bool printReach(Module module);

// The probes the last call passed on any path, by name.
std::string lastCallBranches();

}  // namespace fuzzcall

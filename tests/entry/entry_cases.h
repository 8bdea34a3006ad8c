// The table of calls that the entry-point tests make to every loaded module,
// each with the exact result or the error identifier it must give. Shared by
// the Linux tests and the Windows test driver.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/host_arrays.h"

// Short names for the table's arguments.
Arg S(double v);                                              // 1 x 1 double
Arg Row(const std::vector<double>& v);                        // 1 x n double
Arg D(const std::vector<size_t>& dims, const std::vector<double>& v);  // values fill, zero rest
Arg Lg(const std::vector<size_t>& dims, const std::vector<double>& v); // logical
Arg As(int cls, Arg a);                                       // same values, another class
Arg Complex(Arg a);
Arg Sparse(Arg a);

struct EntryCase {
    std::string module;
    std::string what;
    std::vector<Arg> args;
    int nlhs;
    std::string error;            // expected identifier, or empty for success
    std::vector<double> expect;   // the 1 x n result on success
    std::string says = {};        // if set, text the error message must hold
};

// Every case, in the order in which they must run: after each error case a
// valid call of the same module follows somewhere later in the table.
const std::vector<EntryCase>& entryCases();

// Makes the arguments, calls f through the test host, compares bit for bit,
// frees everything. Returns an empty string on a pass, else what went wrong.
std::string runEntryCase(thMexFunction f, const EntryCase& c);

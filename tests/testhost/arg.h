// One argument of a test call, as plain data, and the test-host array made
// from it. Shared by the entry-point table, the fuzz decoder and their
// drivers.
#pragma once
#include <cstddef>
#include <vector>

#include "testhost.h"

// Class, shape, values (real part, column-major), flags.
struct Arg {
    int cls = thDOUBLE;
    std::vector<size_t> dims;
    std::vector<double> values;
    bool complex = false;
    bool sparse = false;
};

// A new test-host array holding a's values (a cell array holds none).
inline mxArray* makeArray(const Arg& a)
{
    mxArray* x = thCreate(a.cls, static_cast<int>(a.dims.size()), a.dims.data(), a.complex, a.sparse);
    if (a.cls != thCELL)
        for (size_t i = 0; i < a.values.size(); ++i)
            thSet(x, i, a.values[i]);
    return x;
}

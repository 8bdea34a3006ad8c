// Arguments of a test call as plain data, the test-host arrays made from
// them, and one call of a module's mexFunction. Every test that calls a
// loaded module builds its arguments this way: the entry-point table, the
// fuzz decoder, the cross-checks, the concurrency test and the benchmark.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/testhost/testhost.h"

extern "C" size_t mxGetNumberOfElements(const mxArray* a);  // of the test host's libmx

// Class, shape, values (real part, column-major), flags.
struct Arg {
    int cls = thDOUBLE;
    std::vector<size_t> dims;
    std::vector<double> values;
    bool complex = false;
    bool sparse = false;
};

inline size_t numelOf(const std::vector<size_t>& dims)
{
    size_t n = 1;
    for (size_t d : dims)
        n *= d;
    return n;
}

// An array of class cls and shape dims: v first, zeros after it.
inline Arg arrayArg(const std::vector<size_t>& dims, const std::vector<double>& v, int cls = thDOUBLE)
{
    Arg a;
    a.cls = cls;
    a.dims = dims;
    a.values = v;
    a.values.resize(numelOf(dims), 0.0);
    return a;
}

inline Arg scalarArg(double v) { return arrayArg({1, 1}, {v}); }
inline Arg rowArg(const std::vector<double>& v) { return arrayArg({1, v.size()}, v); }

// A new test-host array holding a's values (a cell array holds none).
inline mxArray* makeArray(const Arg& a)
{
    mxArray* x = thCreate(a.cls, static_cast<int>(a.dims.size()), a.dims.data(), a.complex, a.sparse);
    if (a.cls != thCELL)
        for (size_t i = 0; i < a.values.size(); ++i)
            thSet(x, i, a.values[i]);
    return x;
}

// The host arrays of one call, each destroyed exactly once, with the call.
class HostArgs {
public:
    HostArgs() = default;
    explicit HostArgs(const std::vector<Arg>& args)
    {
        for (const Arg& a : args)
            add(a);
    }
    HostArgs(const HostArgs&) = delete;
    HostArgs& operator=(const HostArgs&) = delete;
    HostArgs(HostArgs&& o) noexcept : arrays_(std::move(o.arrays_)) { o.arrays_.clear(); }
    ~HostArgs()
    {
        for (mxArray* x : arrays_)
            thDestroy(x);
    }
    void add(const Arg& a) { arrays_.push_back(makeArray(a)); }
    int nrhs() const { return static_cast<int>(arrays_.size()); }
    const mxArray** prhs() const { return const_cast<const mxArray**>(arrays_.data()); }

private:
    std::vector<mxArray*> arrays_;
};

// What one call gave: the error identifier and message, or the elements of
// plhs[0] (if it was set).
struct CallResult {
    bool failed = false;
    std::string id, msg;
    std::vector<double> out;
};

inline CallResult callModule(thMexFunction f, const HostArgs& in)
{
    CallResult r;
    mxArray* plhs[1] = {nullptr};
    char id[256], msg[1024];
    r.failed = thCall(f, 1, plhs, in.nrhs(), in.prhs(), id, sizeof id, msg, sizeof msg) != 0;
    r.id = id;
    r.msg = msg;
    if (plhs[0])
        for (size_t i = 0; i < mxGetNumberOfElements(plhs[0]); ++i)
            r.out.push_back(thGet(plhs[0], i));
    thDestroy(plhs[0]);
    return r;
}

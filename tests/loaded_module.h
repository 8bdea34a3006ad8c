// Loads a built module file of the toolbox folder, as a host does, and
// calls its mexFunction through the test host.
#pragma once
#include <dlfcn.h>

#include <string>
#include <vector>

#include "testhost/testhost.h"

extern "C" size_t mxGetNumberOfElements(const mxArray* a);  // of the test host's libmx

inline thMexFunction loadModule(const std::string& module)
{
    const std::string path = std::string(TOOLBOX_DIR) + "/" + module + ".mexa64";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<thMexFunction>(dlsym(h, "mexFunction")) : nullptr;
}

inline mxArray* doubleArray(const std::vector<size_t>& dims, const std::vector<double>& v)
{
    mxArray* a = thCreate(thDOUBLE, static_cast<int>(dims.size()), dims.data(), false, false);
    for (size_t i = 0; i < v.size(); ++i)
        thSet(a, i, v[i]);
    return a;
}

inline mxArray* scalar(double v) { return doubleArray({1, 1}, {v}); }

// One call: returns the 1 x n result, or sets id to the error identifier.
struct CallResult {
    bool failed = false;
    std::string id, msg;
    std::vector<double> out;
};

inline CallResult callModule(thMexFunction f, const std::vector<mxArray*>& in)
{
    CallResult r;
    mxArray* plhs[1] = {nullptr};
    char id[256], msg[1024];
    r.failed = thCall(f, 1, plhs, static_cast<int>(in.size()), const_cast<const mxArray**>(in.data()), id,
                      sizeof id, msg, sizeof msg) != 0;
    r.id = id;
    r.msg = msg;
    if (plhs[0])
        for (size_t i = 0; i < mxGetNumberOfElements(plhs[0]); ++i)
            r.out.push_back(thGet(plhs[0], i));
    thDestroy(plhs[0]);
    return r;
}

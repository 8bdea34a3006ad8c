// One path's two forms of a difference (core/lanes.h), for
// difference_test.cpp: compiled once per path, with its flags.
#include "core/lanes.h"
#include "core/path.h"
#include "tests/kernel/difference_path.h"

namespace {

// Both forms of the differences from i on, a vector of Vec at a time, as
// far as whole vectors reach; returns where they stop.
template <class Vec>
int differencesBy(const double* b, const double* a, int i, int n, double* plain, double* exact)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    for (; i + W <= n; i += W) {
        Vec vb, va;
        loadVec(vb, b + i);
        loadVec(va, a + i);
        storeVec(plain + i, vb - va);
        storeVec(exact + i, mulPipeDifference(vb, va));
    }
    return i;
}

}  // namespace

template <>
void differencesOn<pathIsa>(const double* b, const double* a, int n, double* plain, double* exact)
{
    int i = differencesBy<PathLanes<pathIsa>::Wide::Vec>(b, a, 0, n, plain, exact);
    i = differencesBy<PathLanes<pathIsa>::Narrow::Vec>(b, a, i, n, plain, exact);
    for (; i < n; ++i)
        plain[i] = exact[i] = b[i] - a[i];
}

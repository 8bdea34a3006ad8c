// One path's two forms of a difference (core/lanes.h), for
// difference_test.cpp: compiled once per path, with its flags.
#include "core/lanes.h"
#include "core/path.h"
#include "tests/kernel/difference_path.h"

template <>
void differencesOn<pathIsa>(const double* b, const double* a, int n, double* plain, double* exact)
{
    typedef PathLanes<pathIsa>::Wide::Vec Wide;
    typedef PathLanes<pathIsa>::Narrow::Vec Narrow;
    constexpr int W = sizeof(Wide) / sizeof(double), N = sizeof(Narrow) / sizeof(double);
    int i = 0;
    for (; i + W <= n; i += W) {
        Wide vb, va;
        loadVec(vb, b + i);
        loadVec(va, a + i);
        storeVec(plain + i, vb - va);
        storeVec(exact + i, mulPipeDifference(vb, va));
    }
    for (; i + N <= n; i += N) {
        Narrow vb, va;
        loadVec(vb, b + i);
        loadVec(va, a + i);
        storeVec(plain + i, vb - va);
        storeVec(exact + i, mulPipeDifference(vb, va));
    }
    for (; i < n; ++i)
        plain[i] = exact[i] = b[i] - a[i];
}

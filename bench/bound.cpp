// The machine's bound for the exact term s = s + (a - b)^2 on one path: a
// loop of it in registers alone, each subtraction plain or every other one
// on the multiply pipes (mulPipeDifference, as the kernels do), with
// enough independent sums that only the pipes bound it. Compiled once per
// path that the benchmark measures, with that path's flags.
#include <chrono>

#include "bench/bound.h"
#include "core/lanes.h"
#include "core/path.h"

namespace {

typedef PathLanes<pathIsa>::Wide Path;
typedef Path::Vec Vec;
constexpr int sums = 12;

// Keeps v in a register and hides its value from the compiler, so that no
// term is hoisted out of the loop.
#define OPAQUE(v) __asm__ volatile("" : "+v"(v))

template <bool mulPipes>
__attribute__((noinline)) double termsPerNs(long long rounds)
{
    Vec acc[sums], a[sums], b[sums];
#pragma GCC unroll 12
    for (int k = 0; k < sums; ++k) {
        acc[k] = Vec{};
        a[k] = splat<Vec>(1.0 + k);
        b[k] = splat<Vec>(0.25 + 0.5 * k);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (long long i = 0; i < rounds; ++i) {
#pragma GCC unroll 12
        for (int k = 0; k < sums; ++k) {
            OPAQUE(a[k]);
            const Vec err = mulPipes && k % 2 ? mulPipeDifference(a[k], b[k]) : a[k] - b[k];
            acc[k] = acc[k] + err * err;
        }
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    double keep = 0.0;
#pragma GCC unroll 12
    for (int k = 0; k < sums; ++k)
        for (int e = 0; e < Path::lanes; ++e)
            keep += acc[k][e];
    volatile double kept = keep;
    (void)kept;
    return static_cast<double>(rounds) * sums * Path::lanes / ns;
}

}  // namespace

template <>
BoundRates boundRates<pathIsa>(long long rounds)
{
    return {termsPerNs<false>(rounds), termsPerNs<true>(rounds), Path::lanes};
}

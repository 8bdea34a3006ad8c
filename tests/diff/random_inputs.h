// Random valid inputs for the differential tests: images with NaN, infinite,
// -0.0 and huge values, band-shaped and scattered masks, repeated and
// fractional labels, and label counts around the lane and tile widths.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "core/lanes.h"

inline void PrintTo(Isa isa, std::ostream* os) { *os << (isa == Isa::avx2 ? "avx2" : "sse2"); }

namespace diff {

struct Rng {
    std::mt19937_64 g;
    explicit Rng(uint64_t seed) : g(seed) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }  // lo .. hi
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
    bool chance(double p) { return real(0.0, 1.0) < p; }
};

inline uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A quiet NaN with a random sign and payload, so that a path that picks a
// different operand's NaN shows up.
inline double randomNan(Rng& r)
{
    uint64_t b = 0x7ff8000000000000ULL | (static_cast<uint64_t>(r.uniform(0, 1 << 20)) << 12) |
                 static_cast<uint64_t>(r.uniform(0, 4095));
    if (r.chance(0.5))
        b |= 0x8000000000000000ULL;
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// How the pixel values of one case are drawn. The kinds after mixed probe
// how values are mapped to small integers: a large offset under a small
// spread, multiples of 2^-8 (mapped exactly) and of 1/255 (never exactly),
// values a few units in the last place apart, a span too wide for any
// mapping, subnormal values whose squares underflow, values near 2^-505
// whose costs lie far below 2^-1000, and integers whose squared
// differences reach 2^60.
enum class Pixels {
    bytes,
    fractions,
    smallInts,
    huge,
    mixed,
    offset,
    dyadic,
    scaled,
    ulps,
    wide,
    subnormal,
    tiny,
    bigInts
};
constexpr int numSimplePixels = 5;  // bytes .. mixed
constexpr int numPixels = 13;

inline double pixel(Rng& r, Pixels kind, double specialRate)
{
    if (r.chance(specialRate)) {
        switch (r.uniform(0, 3)) {
        case 0: return randomNan(r);
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        default: return -0.0;
        }
    }
    switch (kind) {
    case Pixels::bytes: return r.uniform(0, 255);
    case Pixels::fractions: return r.real(-1.0, 1.0) * std::pow(2.0, r.uniform(-30, 30));
    case Pixels::smallInts: return r.uniform(0, 2);
    case Pixels::huge: return r.uniform(0, 1) ? 1e8 * r.real(0.5, 1.0) : -1e8 * r.real(0.5, 1.0);
    case Pixels::mixed: return r.chance(0.5) ? r.uniform(0, 255) : r.real(0.0, 255.0) + (r.chance(0.1) ? 1e7 : 0.0);
    case Pixels::offset: return 1e6 + r.real(0.0, 1.0);
    case Pixels::dyadic: return r.uniform(0, 255) / 256.0;
    case Pixels::scaled: return r.uniform(0, 255) / 255.0;
    case Pixels::ulps: return 100.0 + r.uniform(0, 3) * 0x1p-46;
    case Pixels::wide: return r.real(-1.0, 1.0) * 1e300;
    case Pixels::subnormal: return r.uniform(-3, 3) * 0x1p-1070;
    case Pixels::tiny: return r.real(0.0, 8.0) * 0x1p-505;
    default: return static_cast<double>(r.uniform(0, 1 << 30)) * (r.chance(0.5) ? 1.0 : -1.0);
    }
}

struct Image {
    int M = 0, N = 0;
    std::vector<double> px;
};

inline Image randomImage(Rng& r, int gap, Pixels kind, double specialRate)
{
    Image im;
    const int side = 2 * gap + 1;
    im.M = side + r.uniform(0, 12);
    im.N = side + r.uniform(0, 12);
    im.px.resize(3 * static_cast<size_t>(im.M) * im.N);
    for (double& v : im.px)
        v = pixel(r, kind, specialRate);
    return im;
}

// A label whose window lies inside the image, sometimes with a fraction.
inline double randomLabel(Rng& r, const Image& im, int gap)
{
    const int x = r.uniform(gap + 1, im.M - gap);
    const int y = r.uniform(gap + 1, im.N - gap);
    double label = (x - 1) + (y - 1) * im.M + 1;
    if (r.chance(0.3))
        label += r.real(0.0, 0.999);
    return label;
}

// A label count near the lane (2, 4) and tile (16, 32) widths, or 0 and 1.
inline int randomCount(Rng& r, int maxCount)
{
    static const int near[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65};
    const int n = r.chance(0.6) ? near[r.uniform(0, sizeof near / sizeof near[0] - 1)] : r.uniform(0, maxCount);
    return n < maxCount ? n : maxCount;
}

// Labels drawn from the image, sometimes all from a few repeated ones.
inline std::vector<double> randomLabels(Rng& r, const Image& im, int gap, int n)
{
    std::vector<double> lab(n + 1);  // one spare element, never read
    const bool few = r.chance(0.2);
    std::vector<double> pool;
    for (int i = 0; i < 3; ++i)
        pool.push_back(randomLabel(r, im, gap));
    for (double& v : lab)
        v = few ? pool[r.uniform(0, 2)] : randomLabel(r, im, gap);
    return lab;
}

// A double mask selecting exactly (gap + 1) * (2 * gap + 1) elements: one of
// the four half-window bands, or scattered. Selecting values include NaN and
// negative numbers; the others are +0.0 or -0.0.
inline std::vector<double> randomDoubleMask(Rng& r, int gap, int* band = nullptr)
{
    const int side = 2 * gap + 1;
    const int want = (gap + 1) * side;
    std::vector<char> sel(side * side, 0);
    const int kind = r.uniform(0, 4);
    if (band)
        *band = kind;
    if (kind < 4) {
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const bool on = kind == 0 ? j <= gap : kind == 1 ? j >= gap : kind == 2 ? i <= gap : i >= gap;
                sel[i + j * side] = on;
            }
    } else {
        std::vector<int> order(side * side);
        for (int i = 0; i < side * side; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), r.g);
        for (int i = 0; i < want; ++i)
            sel[order[i]] = 1;
    }
    std::vector<double> mask(side * side);
    for (int i = 0; i < side * side; ++i) {
        if (sel[i])
            mask[i] = r.chance(0.8) ? 1.0 : r.chance(0.5) ? randomNan(r) : r.real(-5.0, 5.0) + 10.0;
        else
            mask[i] = r.chance(0.5) ? 0.0 : -0.0;
    }
    return mask;
}

// The mask of the other window of a band pair: the band that lays the same
// region over a neighbour gap pixels away (left half against right half).
inline std::vector<double> matchingBand(int gap, int band)
{
    const int side = 2 * gap + 1;
    const int other = band ^ 1;
    std::vector<double> mask(side * side, 0.0);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            mask[i + j * side] = (other == 0 ? j <= gap : other == 1 ? j >= gap : other == 2 ? i <= gap : i >= gap);
    return mask;
}

// First index at which two results differ in any bit, or -1. Any NaN
// matches any NaN: which operand's payload an addition passes on is up to
// the compiler (it may swap the operands of a commutative operation), in
// the simple algorithm as much as in the fast one.
inline long firstMismatch(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (bits(a[i]) != bits(b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
            return static_cast<long>(i);
    return -1;
}

inline std::string describe(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v << " (0x" << std::hex << bits(v) << ")";
    return s.str();
}

// The instruction-set paths, each a test parameter; a path the processor
// lacks is skipped.
class OnIsa : public ::testing::TestWithParam<Isa> {
protected:
    void SetUp() override
    {
        if (!isaSupported(GetParam()))
            GTEST_SKIP() << "this processor has no AVX2";
    }
};

inline std::string isaName(const ::testing::TestParamInfo<Isa>& info)
{
    return info.param == Isa::avx2 ? "avx2" : "sse2";
}

}  // namespace diff

#define INSTANTIATE_ISA_PATHS(suite) \
    INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::Values(Isa::sse2, Isa::avx2), diff::isaName)

// Test inputs: an image type, masks of whole window lines, and the random
// valid inputs of the differential and cross-check tests (images with NaN,
// infinite, -0.0 and huge values, half-window and scattered masks, repeated
// and fractional labels, and label counts around the lane and tile widths).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// An M x N x 3 image, column-major, channel planes one after the other.
struct TestImage {
    int M = 0, N = 0;
    std::vector<double> px;
    TestImage() = default;
    TestImage(int m, int n) : M(m), N(n), px(3 * m * n, 0.0) {}
    double& at(int row, int col, int k) { return px[(row - 1) + (col - 1) * M + k * M * N]; }
    int label(int row, int col) const { return row + (col - 1) * M; }
    void randomise(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1000.0, 1000.0);
        for (double& v : px)
            v = u(rng);
    }
};

// A (2 gap + 1)^2 mask selecting window columns (or rows) first..last,
// 0-based, as 1.0, the rest 0.0.
inline std::vector<double> windowLines(int gap, int first, int last, bool rows = false)
{
    const int side = 2 * gap + 1;
    std::vector<double> m(side * side, 0.0);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int line = rows ? i : j;
            if (line >= first && line <= last)
                m[i + j * side] = 1.0;
        }
    return m;
}

// The four half windows of gap + 1 lines: 0 the first columns, 1 the last
// columns, 2 the first rows, 3 the last rows.
inline std::vector<double> halfWindow(int gap, int band)
{
    const bool last = band % 2 == 1;
    return windowLines(gap, last ? gap : 0, last ? 2 * gap : gap, band >= 2);
}

// The random source of the generated inputs: a seed names one case, so a
// failure message that gives the seed reproduces it.
struct Rng {
    std::mt19937_64 g;
    explicit Rng(uint64_t seed) : g(seed) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }  // lo .. hi
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); }
    bool chance(double p) { return real(0.0, 1.0) < p; }
};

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

// An image of up to `extra` rows and columns more than one window.
inline TestImage randomImage(Rng& r, int gap, Pixels kind, double specialRate, int extra = 12)
{
    TestImage im;
    const int side = 2 * gap + 1;
    im.M = side + r.uniform(0, extra);
    im.N = side + r.uniform(0, extra);
    im.px.resize(3 * static_cast<size_t>(im.M) * im.N);
    for (double& v : im.px)
        v = pixel(r, kind, specialRate);
    return im;
}

// A label whose window lies inside the image, sometimes with a fraction.
inline double randomLabel(Rng& r, const TestImage& im, int gap)
{
    const int x = r.uniform(gap + 1, im.M - gap);
    const int y = r.uniform(gap + 1, im.N - gap);
    double label = (x - 1) + (y - 1) * im.M + 1;
    if (r.chance(0.3))
        label += r.real(0.0, 0.999);
    return label;
}

// n labels: every window centred in a random rectangle of the image, in
// the order of their centres, over and over.
inline std::vector<double> regionLabels(Rng& r, const TestImage& im, int gap, int n)
{
    const int x0 = r.uniform(gap + 1, im.M - gap), x1 = r.uniform(x0, im.M - gap);
    const int y0 = r.uniform(gap + 1, im.N - gap), y1 = r.uniform(y0, im.N - gap);
    std::vector<double> lab;
    while (static_cast<int>(lab.size()) < n + 1)  // one spare element, as randomLabels
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                lab.push_back((x - 1) + (y - 1) * im.M + 1);
    lab.resize(n + 1);
    return lab;
}

// A label count near the lane (2, 4) and tile (16, 32) widths, or 0 and 1.
inline int randomCount(Rng& r, int maxCount)
{
    static const int near[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65};
    const int n = r.chance(0.6) ? near[r.uniform(0, sizeof near / sizeof near[0] - 1)] : r.uniform(0, maxCount);
    return n < maxCount ? n : maxCount;
}

// Labels drawn from the image, sometimes all from a few repeated ones.
inline std::vector<double> randomLabels(Rng& r, const TestImage& im, int gap, int n)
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
// the four half windows (*band = 0 .. 3, see halfWindow), or scattered
// (*band = 4). Selecting values include NaN and negative numbers; the others
// are +0.0 or -0.0.
inline std::vector<double> randomOverlapMask(Rng& r, int gap, int* band = nullptr)
{
    const int side = 2 * gap + 1;
    const int want = (gap + 1) * side;
    std::vector<double> sel(side * side, 0.0);
    const int kind = r.uniform(0, 4);
    if (band)
        *band = kind;
    if (kind < 4) {
        sel = halfWindow(gap, kind);
    } else {
        std::vector<int> order(side * side);
        for (int i = 0; i < side * side; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), r.g);
        for (int i = 0; i < want; ++i)
            sel[order[i]] = 1.0;
    }
    std::vector<double> mask(side * side);
    for (int i = 0; i < side * side; ++i) {
        if (sel[i] != 0.0)
            mask[i] = r.chance(0.8) ? 1.0 : r.chance(0.5) ? randomNan(r) : r.real(-5.0, 5.0) + 10.0;
        else
            mask[i] = r.chance(0.5) ? 0.0 : -0.0;
    }
    return mask;
}

// The mask of the other window of a half-window pair: the half that lays
// the same region over a neighbour gap pixels away (left half against right
// half).
inline std::vector<double> matchingBand(int gap, int band) { return halfWindow(gap, band ^ 1); }

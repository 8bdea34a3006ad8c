// Calls on whole-number images. When every value that a call's sums read is
// a whole number and all differences lie within a span small enough, every
// difference, square and partial sum of every cost is an exact integer
// below 2^31. The defined double sum then makes no rounding at all and
// equals the exact integer sum, so integer arithmetic in any order gives
// the same bits. A call that does not qualify keeps the double path.
//
// Values are stored as 16-bit differences from a base value, two terms
// side by side, so that one multiply-add of neighbouring 16-bit lanes adds
// two squares into a 32-bit sum.
#pragma once

#include <cstring>

#include "isa.h"
#include "lanes.h"
#include "patch.h"

// The widest span of whole values whose costs over nterm terms stay below
// 2^31: nterm * span^2 < 2^31, and differences fit 16 bits. -0.0 counts as
// 0, since no cost can be -0.0.
inline double wholeSpanLimit(int nterm)
{
    const long long n = nterm > 1 ? nterm : 1;
    long long span = static_cast<long long>(__builtin_sqrt(2147483647.0 / static_cast<double>(n)));
    span = span < 32767 ? span : 32767;
    while (span > 0 && n * span * span > 2147483647LL)  // the square root may round up by one
        --span;
    while (span < 32767 && n * (span + 1) * (span + 1) <= 2147483647LL)
        ++span;
    return static_cast<double>(span);
}

// Whether v is a whole finite number of magnitude 2^51 at most (NaN and
// infinities are not): adding and taking away 1.5 * 2^52 rounds such a v
// to a whole number. For a vector of doubles, a mask of its lanes.
template <class T, class Mask>
LANES_INLINE void wholeLanes(const T& v, Mask& whole)
{
    const T magic = T{} + 0x1.8p52;
    whole = ((v + magic) - magic == v) & (v >= -0x1p51) & (v <= 0x1p51);
}

LANES_INLINE int notWholeValue(double v)
{
    int whole;
    wholeLanes(v, whole);
    return !whole;
}

// Widens [lo, hi] by the overlap values of the given labels' windows.
// Returns false at the first value that is not a whole finite number.
inline bool scanWhole(const double* img, int n, const double* labels, const int* off, int nterm, double& lo,
                      double& hi)
{
    for (int l = 0; l < n; ++l) {
        if (l + 2 < n)
            prefetchWindow(img + labelOffset(labels[l + 2]), off, nterm);
        const double* centre = img + labelOffset(labels[l]);
        for (int w = 0; w < nterm; ++w) {
            const double v = centre[off[w]];
            if (notWholeValue(v))
                return false;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
    return true;
}

// A whole value as its 16-bit difference from lo.
LANES_INLINE short wholeWord(double v, double lo) { return static_cast<short>(static_cast<int>(v - lo)); }

// The 16-bit windows of n labels, 2 npair values each, the second value of
// a last odd pair 0. Returns false, at the first one, when a value is not a
// whole number within [vlo, vhi].
inline bool wholeWindows(const double* img, int n, const double* labels, const int* off, int nterm, int npair,
                         double lo, double vlo, double vhi, short* q)
{
    for (int l = 0; l < n; ++l) {
        if (l + 2 < n)
            prefetchWindow(img + labelOffset(labels[l + 2]), off, nterm);
        const double* centre = img + labelOffset(labels[l]);
        short* row = q + static_cast<size_t>(l) * 2 * npair;
        int bad = 0;
        for (int w = 0; w < nterm; ++w) {
            const double v = centre[off[w]];
            bad |= notWholeValue(v) | !(v >= vlo) | !(v <= vhi);
            row[w] = bad ? 0 : wholeWord(v, lo);
        }
        if (bad)
            return false;
        if (nterm % 2)
            row[nterm] = 0;
    }
    return true;
}

// A tile of up to width labels' 16-bit windows: pair p of lane j at
// [p * 2 width + 2 j] and the next entry. Lanes n .. width - 1 hold 0.
inline void wholeTile(const double* img, const double* labels, int n, int width, const int* off, int nterm,
                      int npair, double lo, short* qtile)
{
    int centre[maxTileWidth];
    for (int j = 0; j < n; ++j)
        centre[j] = labelOffset(labels[j]);
    for (int p = 0; p < npair; ++p) {
        short* row = qtile + static_cast<size_t>(p) * 2 * width;
        for (int j = 0; j < width; ++j)
            for (int h = 0; h < 2; ++h) {
                const int w = 2 * p + h;
                row[2 * j + h] = j < n && w < nterm ? wholeWord(img[centre[j] + off[w]], lo) : 0;
            }
    }
}

// The exact costs of one 16-bit window (2 npair values) against every lane
// of a tile of the path's width, in four vectors of 32-bit sums.
template <class Path>
LANES_INLINE void wholeSums(const short* node, const short* qtile, int npair, typename Path::Ints (&acc)[4])
{
    typedef typename Path::Words Words;
    typedef typename Path::Ints Ints;
    constexpr int lanesPerVector = sizeof(Ints) / sizeof(int);
    constexpr int width = Path::tileWidth;  // a constant, so that rows lie at fixed strides
    static_assert(width == 4 * lanesPerVector, "a tile is four vectors of sums");
    for (int v = 0; v < 4; ++v)
        acc[v] = Ints{};
    for (int p = 0; p < npair; ++p) {
        int pair;
        std::memcpy(&pair, node + 2 * p, sizeof pair);
        const Words b = (Words)(Ints{} + pair);  // the node's two values in every lane's two
        const short* row = qtile + static_cast<size_t>(p) * 2 * width;
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            Words a;
            std::memcpy(&a, row + v * 2 * lanesPerVector, sizeof a);
            const Words d = a - b;
            Path::addSquarePairs(acc[v], d);
        }
    }
}

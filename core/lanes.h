// What the fast kernels share: vector loads and stores, selection masks
// turned into lists of image offsets, tiles of overlap buffers and the
// overlap sum of squared differences against a tile.
//
// Every cost is one running double sum in a fixed order. The kernels never
// split or reorder a sum; they run several independent sums side by side,
// one per vector lane, so that the additions of different sums overlap in
// the processor. Each lane does exactly what the scalar sum does: one
// rounded subtraction, product and addition per term (the build disables
// contraction into fused multiply-add). The lane code is written once with
// the compiler's generic vector types; the build compiles it for each path
// (core/path.h).
#pragma once

#include <cstddef>
#include <cstring>

#include "path.h"
#include "patch.h"
#include "scratch.h"

namespace {

template <class Vec>
LANES_INLINE void loadVec(Vec& v, const double* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <class Vec>
LANES_INLINE void storeVec(double* p, const Vec& v)
{
    for (unsigned e = 0; e < sizeof(Vec) / sizeof(double); ++e)
        p[e] = v[e];
}

// The bits of a double, read without arithmetic on it.
LANES_INLINE unsigned long long bitsOf(const double& v)
{
    unsigned long long b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A vector of x in every lane: the processor's broadcast where there is
// one, else by its bits (adding x to a vector of +0.0 would turn -0.0 into
// +0.0).
template <class Vec>
LANES_INLINE Vec splat(double x)
{
#if MRF_X86
    if constexpr (sizeof(Vec) == 16)
        return (Vec)_mm_set1_pd(x);
#ifdef __AVX__
    if constexpr (sizeof(Vec) == 32)
        return (Vec)_mm256_set1_pd(x);
#endif
#ifdef __AVX512F__
    if constexpr (sizeof(Vec) == 64)
        return (Vec)_mm512_set1_pd(x);
#endif
#endif
    typedef long long Bits __attribute__((vector_size(sizeof(Vec))));
    return (Vec)(Bits{} + static_cast<long long>(bitsOf(x)));
}

// Keeps v in a register where it stands, at no cost: with AVX's
// three-operand forms the compiler would otherwise fold the load that made
// it into each of its uses as a memory operand, and a loop that uses one
// vector in several terms is then bound by those loads. Without AVX each
// subtraction overwrites a register anyway, and the loads are the cheaper
// way.
template <class Vec>
LANES_INLINE void keepInRegister(Vec& v)
{
#ifdef __AVX__
    __asm__("" : "+v"(v));
#else
    (void)v;
#endif
}

// b - a, rounded once, on the processor's multiply pipes where the path
// has FMA: fmsub(b, 1.0, a) rounds b * 1.0 - a once, and since the product
// b * 1.0 is b exactly, the result is the plain subtraction's, bit for bit
// (a NaN result may carry another NaN's payload, as results never promise
// which). A sum whose subtraction and addition both go to the two add
// pipes is bound by them; a kernel that takes every other difference here
// spreads its work over all four pipes. This is the only fused
// multiply-add of the sources: no real product is ever fused with an
// addition. With MRF_PLAIN_DIFFERENCE defined it is the plain subtraction,
// for the binary check that such a build holds no FMA instruction at all
// (tests/check_fma.sh).
template <class Vec>
LANES_INLINE Vec mulPipeDifference(const Vec& b, const Vec& a)
{
#if defined(__FMA__) && !defined(MRF_PLAIN_DIFFERENCE)
    if constexpr (sizeof(Vec) == 16)
        return (Vec)_mm_fmsub_pd((__m128d)b, _mm_set1_pd(1.0), (__m128d)a);
    if constexpr (sizeof(Vec) == 32)
        return (Vec)_mm256_fmsub_pd((__m256d)b, _mm256_set1_pd(1.0), (__m256d)a);
#ifdef __AVX512F__
    if constexpr (sizeof(Vec) == 64)
        return (Vec)_mm512_fmsub_pd((__m512d)b, _mm512_set1_pd(1.0), (__m512d)a);
#endif
#endif
    return b - a;
}

// Image offsets, relative to the window's centre pixel, of the 3 * sizeOverlap
// entries of an overlap buffer gathered through the double mask: entry w of
// the buffer of the label whose centre offset is c holds img[c + off[w]].
inline void overlapOffsets(const double* mask, int gap, int M, int numPix, int* off)
{
    const int sizeOverlap = overlapSize(gap);
    const int corner = gap + gap * M;  // centre offset of the window at row 1, column 1
    int ndx = 0;
    walkWindow(gap + 1, gap + 1, gap, M, [&](int ndxPatch, int ndxMask) {
        if (mask[ndxMask] != 0.0) {
            for (int k = 0; k < 3; ++k)
                off[k * sizeOverlap + ndx] = ndxPatch - corner + k * numPix;
            ++ndx;
        }
    });
}

// Fetches the cache lines of a window's overlap values ahead of their use:
// a host calls a module after other work, so the image is seldom in the
// cache, and one label's values lie on a few dozen lines at random places.
// Within a window column the offsets run consecutively, so every fourth
// one (32 bytes on) reaches each line.
LANES_INLINE void prefetchWindow(const double* centre, const int* off, int nterm)
{
    for (int w = 0; w < nterm; w += 4)
        LANES_PREFETCH(centre + off[w]);
    LANES_PREFETCH(centre + off[nterm - 1]);
}


// The image part that a call's windows lie in is fetched ahead in storage
// order, a column at a time, when it is at most this large.
constexpr long long prefetchRegionBytes = 8LL << 20;

// Whether the image part whose column c of channel k starts at
// part(k, c) looks cached: a chain of loads spread over it, each waiting
// for the one before, takes tens of nanoseconds a load from the cache and
// hundreds from memory (with its page walks). Timed with the processor's
// time stamps, every eighth load, so that a part out of the cache is told
// after a few loads; without time stamps the part is taken to be out of
// the cache.
constexpr int probeLoads = 32;
constexpr unsigned long long probeTicks = probeLoads * 160ULL;  // about 50 ns a load at 3 GHz

template <class Part>
inline bool regionCached(Part part, int cols, int rows)
{
#if MRF_X86
    size_t dep = 0, zero = 0;
    __asm__("" : "+r"(zero));  // still 0, but the compiler cannot see it, so each load waits
    _mm_lfence();
    const unsigned long long t0 = __rdtsc();
    for (int p = 0; p < probeLoads; ++p) {
        const double* column = part(p % 3, static_cast<int>(static_cast<long long>(p) * cols / probeLoads));
        const long long row = static_cast<long long>(p) * 7 * rows / probeLoads % rows;
        dep = static_cast<size_t>(bitsOf(column[row + dep])) & zero;
        if (p % 8 == 7) {
            _mm_lfence();  // the time stamp is read once the loads before it are done
            if (__rdtsc() - t0 + dep >= probeTicks)
                return false;
        }
    }
    return true;
#else
    (void)part, (void)cols, (void)rows;
    return false;
#endif
}

// Fetches the part of the image that the windows of the given labels (one
// or two lists) lie in, when those windows reach about as many lines as it
// has and it is not in the cache already: a host calls a module after
// other work, so the image is often out of the cache, and reading the part
// in storage order runs far faster than fetching each window's lines at
// their scattered places; calls one after another on the same image find
// it there, and reading it again would cost them as much as their sums.
// evenWhenCached skips the look (for tests of the reading itself).
inline void prefetchRegion(const double* img, int M, int N, int gap, int n1, const double* lab1, int n2 = 0,
                           const double* lab2 = nullptr, bool evenWhenCached = false)
{
    CentreSpan s = emptySpan(M, N);
    widenSpan(M, n1, lab1, s);
    widenSpan(M, n2, lab2, s);
    if (s.rmax < 0)
        return;
    const int side = 2 * gap + 1, rows = s.rmax - s.rmin + side, cols = s.cmax - s.cmin + side;
    constexpr int perLine = 64 / sizeof(double);
    const long long lines = 3LL * cols * (rows / perLine + 1);
    const long long windowLines = 3LL * side * (side / perLine + 1);
    if (lines * 64 > prefetchRegionBytes || (static_cast<long long>(n1) + n2) * windowLines < lines)
        return;
    const size_t numPix = static_cast<size_t>(M) * N;
    const auto part = [&](int k, int c) {
        return img + k * numPix + static_cast<size_t>(s.cmin - gap + c) * M + (s.rmin - gap);
    };
    if (!evenWhenCached && regionCached(part, cols, rows))
        return;
    // Plain loads, not prefetches: they finish only once their lines have
    // come, so the scattered reads after them find the lines there rather
    // than on their way, and the processor's own prefetcher follows them.
    unsigned long long any = 0;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < cols; ++c) {
            const double* column = part(k, c);
            for (int i = 0; i < rows; i += perLine)
                any |= bitsOf(column[i]);
            any |= bitsOf(column[rows - 1]);
        }
    volatile unsigned long long kept = any;  // so that the loads stay
    (void)kept;
}

// A run of an offset list: terms w .. w + n - 1 lie at consecutive image
// offsets, so that they can be read four values at a time.
struct OffsetRun {
    int w, n;
};

// The runs of an offset list, in term order; returns their number (at most
// nterm).
inline int offsetRuns(const int* off, int nterm, OffsetRun* runs)
{
    int count = 0;
    for (int w = 0; w < nterm;) {
        int e = w + 1;
        while (e < nterm && off[e] == off[e - 1] + 1)
            ++e;
        runs[count++] = {w, e - w};
        w = e;
    }
    return count;
}

// The offset lists of the node's and the neighbour's overlap mask, and
// their runs, that both window-comparing kernels make once per call.
struct PairOffsets {
    int* offNode;
    int* offNbr;
    OffsetRun* runsNode;
    OffsetRun* runsNbr;
    int nrunNode, nrunNbr;
};

inline PairOffsets takeOffsets(Scratch& scratch, int nterm)
{
    PairOffsets b;
    b.offNode = scratch.take<int>(nterm);
    b.offNbr = scratch.take<int>(nterm);
    b.runsNode = scratch.take<OffsetRun>(nterm);
    b.runsNbr = scratch.take<OffsetRun>(nterm);
    b.nrunNode = b.nrunNbr = 0;
    return b;
}

// The offset lists of the node's and the neighbour's overlap masks, and
// their runs.
inline void makeOffsets(const double* maskNode, const double* maskNbr, int gap, int M, int numPix, int nterm,
                        PairOffsets& b)
{
    overlapOffsets(maskNode, gap, M, numPix, b.offNode);
    overlapOffsets(maskNbr, gap, M, numPix, b.offNbr);
    b.nrunNode = offsetRuns(b.offNode, nterm, b.runsNode);
    b.nrunNbr = offsetRuns(b.offNbr, nterm, b.runsNbr);
}

// Four doubles, the unit in which windows are read by runs on every path
// (two vectors on the 16-byte paths, one on the wider ones: runs are
// seldom longer than a window side).
typedef double Quad __attribute__((vector_size(32)));

// Stores q[e] as lane e of four rows, from dst on, `width` apart: a 4 x 4
// transpose.
LANES_INLINE void storeTransposed(const Quad (&q)[4], double* dst, int width)
{
    const Quad a = __builtin_shufflevector(q[0], q[1], 0, 4, 2, 6), b = __builtin_shufflevector(q[0], q[1], 1, 5, 3, 7);
    const Quad c = __builtin_shufflevector(q[2], q[3], 0, 4, 2, 6), d = __builtin_shufflevector(q[2], q[3], 1, 5, 3, 7);
    const Quad rows[4] = {__builtin_shufflevector(a, c, 0, 1, 4, 5), __builtin_shufflevector(b, d, 0, 1, 4, 5),
                          __builtin_shufflevector(a, c, 2, 3, 6, 7), __builtin_shufflevector(b, d, 2, 3, 6, 7)};
    for (int k = 0; k < 4; ++k)
        std::memcpy(dst + static_cast<size_t>(k) * width, &rows[k], sizeof rows[k]);
}

// A tile holds the overlap buffers of up to `width` labels side by side:
// entry w of lane j lies at tile[w * width + j]. Lanes n .. filled - 1
// (filled at most width) are set to 0.0 so that whole vectors can be read;
// a kernel that reads only the first vectors of a short tile leaves the
// rest untouched, and so out of the cache. Four labels at a time, each run
// of the offset list is read four values a label and turned into four rows
// of four lanes; the last four of a run overlap the ones before them.
inline void gatherTile(const double* img, const double* labels, int n, int width, int filled, const int* off,
                       const OffsetRun* runs, int nrun, int nterm, double* tile)
{
    int centre[maxTileWidth];  // n <= width <= the widest tile
    for (int j = 0; j < n; ++j)
        centre[j] = labelOffset(labels[j]);
    int j0 = 0;
    for (; j0 + 4 <= n; j0 += 4)
        for (int r = 0; r < nrun; ++r) {
            const int w0 = runs[r].w, len = runs[r].n;
            double* dst = tile + static_cast<size_t>(w0) * width + j0;
            if (len < 4) {
                for (int i = 0; i < len; ++i)
                    for (int e = 0; e < 4; ++e)
                        dst[static_cast<size_t>(i) * width + e] = img[centre[j0 + e] + off[w0] + i];
                continue;
            }
            for (int i = 0;; i += 4) {
                const int at = i + 4 < len ? i : len - 4;
                Quad q[4];
                for (int e = 0; e < 4; ++e)
                    std::memcpy(&q[e], img + centre[j0 + e] + off[w0] + at, sizeof q[e]);
                storeTransposed(q, dst + static_cast<size_t>(at) * width, width);
                if (at == len - 4)
                    break;
            }
        }
    for (int w = 0; w < nterm; ++w) {
        double* row = tile + static_cast<size_t>(w) * width;
        for (int j = j0; j < n; ++j)
            row[j] = img[centre[j] + off[w]];
        for (int j = n; j < filled; ++j)
            row[j] = 0.0;
    }
}

// Adds terms w0 .. w1 - 1 of the overlap sums of R windows, read straight
// from the image at centre[r][off[w]], against the first V vectors of lanes
// of a tile: acc[r][v] = acc[r][v] + (centre[r][off[w]] - lane)^2 per term,
// in w order. The window is the first operand of every subtraction, every
// other one on the multiply pipes (mulPipeDifference). Each tile vector is
// loaded once for the R windows.
template <class Vec, int V, int R>
LANES_INLINE void addPairTerms(Vec (&acc)[R][V], const double* tile, int width, const double* const (&centre)[R],
                               const int* off, int w0, int w1)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    for (int w = w0; w < w1; ++w) {
        double b[R];
        for (int r = 0; r < R; ++r)
            b[r] = centre[r][off[w]];
        const double* t =
            static_cast<const double*>(__builtin_assume_aligned(tile + static_cast<size_t>(w) * width, sizeof(Vec)));
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) {
            Vec a;
            loadVec(a, t + v * W);
            keepInRegister(a);  // one load for the R windows
            for (int r = 0; r < R; ++r) {
                const Vec err = (r + v) % 2 ? mulPipeDifference(splat<Vec>(b[r]), a) : b[r] - a;
                acc[r][v] = acc[r][v] + err * err;
            }
        }
    }
}

// Which of the row functions for 1, 2, 4 or 8 vectors of W lanes serves a
// tile of n lanes (index 0 to 3), so that a short tile does not pay for a
// full one.
inline int vectorsIndex(int n, int W)
{
    const int v = (n + W - 1) / W;
    return v <= 1 ? 0 : v <= 2 ? 1 : v <= 4 ? 2 : 3;
}

// The lanes of those vectors: as far as a short tile is filled and read.
inline int vectorLanes(int n, int W) { return (1 << vectorsIndex(n, W)) * W; }

}  // namespace

// minpaircost: for every candidate label of a node, the smallest overlap cost
// against any candidate label of one neighbouring node, never above 1e9.
// ind2 marks the shared region in the node's windows, ind1 in the
// neighbour's.
//
// Only the smallest cost is wanted, so most pairs need never be summed in
// full. Every pair first gets a cheap lower bound in 16-bit integers; a pair
// whose bound is not below its node label's current minimum cannot lower
// it and is skipped. The others are summed exactly, in doubles, in the
// defined order, and even those are dropped as soon as their partial sums
// pass the minimum. Each result is therefore one exactly computed sum (or
// 1e9), bit for bit the cost the defined algorithm finds.
#include <cstdlib>

#include "core/host.h"
#include "core/kernels.h"
#include "core/lanes.h"
#include "core/patch.h"

namespace {

// ---------------------------------------------------------------------------
// Lower bounds.
//
// A pixel value v becomes the integer q(v) = trunc(clamp((v - lo) * scale,
// 0, range)), where lo is the smallest finite value taking part in the call
// and scale a power of two that maps the whole span of values onto
// 0 .. range. For two values a and b the integer
//     D = max(|q(a) - q(b)| - slack, 0)
// is then at most |a - b| * scale up to a factor 1 + 2^-36, with slack 1 in
// general (truncation loses less than 1) and slack 0 when every value of
// the pair's two windows maps to an integer exactly. Summing D^2 over a
// pair's terms gives the integer p, and the exact sum of its squares is at
// least p / scale^2 (1 - 2^-35).
//
// The double sum the algorithm defines adds rounded squares of rounded
// differences, all non-negative; each of its n + 3 roundings per term loses
// at most a factor 1 - 2^-53, and underflow at most 2^-1074 per term, so
// the double cost is at least p / scale^2 (1 - 2^-20) - 2^-1042 (n < 2^31).
// A pair whose p reaches the limit of boundLimit therefore costs at least
// the minimum and cannot lower it; a NaN or infinite cost never can
// either, whatever its bound says.
// ---------------------------------------------------------------------------

// Bound sums stay below 2^29 (see boundRange); lanes without a pair start
// at boundNever and never fall below a limit.
constexpr int boundNever = 1 << 30;

// The largest range of quantized values for which n_pad squared
// differences sum below 2^29, at most 32767 so that differences fit 16 bits.
inline int boundRange(int nPad)
{
    int lo = 0, hi = 32767;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (static_cast<long long>(mid) * mid * nPad <= (1LL << 29))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The mapping of pixel values to 16-bit integers for one call.
struct Quantizer {
    double lo = 0.0;
    double scale = 0.0;  // 0 when no bound is possible: every q is 0
    double scale2 = 0.0;
    double range = 0.0;

    // q(v); sets inexact unless (v - lo) * scale is q itself. NaN maps to 0
    // and infinity to an end of the range: a pair holding either never
    // wins, so its bound does not matter.
    LANES_INLINE short operator()(double v, int& inexact) const
    {
        const double x = (v - lo) * scale;
        double c = x > 0.0 ? x : 0.0;
        c = c < range ? c : range;
        const int q = static_cast<int>(c);
        inexact |= q != x;
        return static_cast<short>(q);
    }
};

// lo and the largest scale (a power of two between 2^-500 and 2^500) with
// (hi - lo) * scale <= range, over the finite values that the windows'
// overlap buffers take. With no finite value, or a span that overflows,
// scale stays 0.
inline Quantizer quantizer(const double* img, int nlab, const double* lab, const int* offNode, int L,
                           const double* neighbourLabels, const int* offNbr, int nterm, int range)
{
    double lo = __builtin_inf(), hi = -__builtin_inf();
    auto scan = [&](int count, const double* labels, const int* off) {
        for (int l = 0; l < count; ++l) {
            const double* centre = img + labelOffset(labels[l]);
            for (int w = 0; w < nterm; ++w) {
                const double v = centre[off[w]];
                const bool finite = v - v == 0.0;  // NaN for NaN and infinity
                const double forLo = finite ? v : __builtin_inf(), forHi = finite ? v : -__builtin_inf();
                lo = lo < forLo ? lo : forLo;
                hi = hi > forHi ? hi : forHi;
            }
        }
    };
    scan(nlab, lab, offNode);
    scan(L, neighbourLabels, offNbr);
    Quantizer q;
    q.range = range;
    const double span = hi - lo;
    if (!(span >= 0.0 && span <= __DBL_MAX__))
        return q;
    q.lo = lo;
    double scale = 1.0;
    while (span * scale > range && scale > 0x1p-500)
        scale *= 0.5;
    while (span * scale * 2.0 <= range && scale < 0x1p500)
        scale *= 2.0;
    if (span * scale > range)
        return q;
    q.scale = scale;
    q.scale2 = scale * scale;
    return q;
}

// The smallest bound sum that proves a pair cannot lower minErr (see the
// note above): boundNever when no sum can prove it, 0 when minErr is 0 and
// nothing can lower it.
inline int boundLimit(double minErr, double scale2)
{
    if (!(minErr > 0.0))
        return 0;
    if (minErr < 0x1p-1000)
        return boundNever;
    const double x = minErr * scale2 * (1.0 + 0x1p-18);
    return x < boundNever - 2 ? static_cast<int>(x) + 2 : boundNever;
}

// Integer lanes that go with each double vector type: 16-bit values and
// 32-bit sums, four vectors of sums to a tile's row.
typedef short Words8 __attribute__((vector_size(16)));
typedef short Words16 __attribute__((vector_size(32)));
typedef int Ints4 __attribute__((vector_size(16)));
typedef int Ints8 __attribute__((vector_size(32)));
typedef long long Longs2 __attribute__((vector_size(16)));
typedef long long Longs4 __attribute__((vector_size(32)));

// The multiply-add of neighbouring 16-bit lanes, one per instruction set.
struct BoundLanesSse2 {
    typedef Words8 Words;
    typedef Ints4 Ints;
    typedef Longs2 Longs;
    static inline void addSquarePairs(Ints& acc, const Words& d) { acc += __builtin_ia32_pmaddwd128(d, d); }
};
struct BoundLanesAvx2 {
    typedef Words16 Words;
    typedef Ints8 Ints;
    typedef Longs4 Longs;
    TARGET_AVX2 static inline void addSquarePairs(Ints& acc, const Words& d)
    {
        acc += __builtin_ia32_pmaddwd256(d, d);
    }
};
constexpr int boundVectors = 4;  // vectors of bound sums per tile
// Bound sums kept per node label: one per lane of the widest tile.
constexpr int boundsPerLabel = tileWidth(Isa::avx2);
// Term pairs between two looks at the bound sums.
constexpr int boundCheck = 8;

// ---------------------------------------------------------------------------
// One tile of neighbour labels against a block of node labels: bounds
// first, then exact sums where a bound leaves a pair in the running.
// ---------------------------------------------------------------------------

// Everything one tile of neighbour labels needs, against a block of node
// labels.
struct MinTile {
    const double* img;
    int nlab;             // node labels in the block
    const double* lab;    // the block's node labels
    const int* offNode;
    const double* tile;   // overlap buffers of the tile's neighbour labels
    int width, nterm, n;  // lanes, terms, lanes holding a label
    double* diff;         // the block's running minima
    Quantizer quant;
    int npair;                       // term pairs, (nterm + 1) / 2
    short* qtile;                    // the tile quantized: pair p, lane j at [p * 2 width + 2 j]
    const short* qnode;              // quantized node windows, 2 npair per label
    const unsigned char* nodeExact;  // per node label of the block
    unsigned char* bounded;          // per node label: whether a bound sum is below its limit
    int* bounds;                     // then its bound sums against the tile's lanes, boundsPerLabel each
};

// Terms per lane between two looks at the running sums.
constexpr int checkEvery = 32;
// Open vectors of several node labels run together once there are this many.
constexpr int poolTarget = 6;

// Bit c set for each of the C vectors of lanes that holds a sum below
// limit. NaN compares false: a NaN partial sum stays NaN and never becomes
// a minimum.
template <class Vec, int C>
LANES_INLINE unsigned lanesBelow(const Vec (&acc)[C], const double (&limit)[C])
{
    unsigned bits = 0;
    for (int c = 0; c < C; ++c) {
        const auto below = acc[c] < limit[c];
        long long any = 0;
        for (unsigned e = 0; e < sizeof(Vec) / sizeof(double); ++e)
            any |= below[e];
        bits |= (any != 0) << c;
    }
    return bits;
}

// Up to eight vectors of lanes that still have an open sum, from one or
// more node labels, all at term w: each with its sums, its lanes of the
// tile, its node label's window and that label's number.
template <class Vec>
struct OpenVectors {
    Vec acc[8];
    const double* lanes[8];
    const double* centre[8];
    int label[8];
    int count = 0;
    int w = 0;
};

// Continues the C open vectors from term o.w, and stops at the first look
// at which one of them has no lane below its label's minimum any more, or
// at the end. Returns bit c set for vector c still open.
template <class Vec, int C>
LANES_INLINE unsigned continueVectors(const MinTile& t, OpenVectors<Vec>& o)
{
    Vec acc[C];
    const double* lanes[C];
    const double* centre[C];
    double limit[C];
    for (int c = 0; c < C; ++c) {
        acc[c] = o.acc[c];
        lanes[c] = o.lanes[c];
        centre[c] = o.centre[c];
        limit[c] = t.diff[o.label[c]];
    }
    constexpr unsigned all = (1u << C) - 1;
    unsigned bits = all;
    int w0 = o.w;
    while (w0 < t.nterm && bits == all) {
        const int w1 = t.nterm - w0 < checkEvery ? t.nterm : w0 + checkEvery;
        for (int w = w0; w < w1; ++w) {
            const int off = t.offNode[w];
            const size_t row = static_cast<size_t>(w) * t.width;
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                Vec a;
                loadVec(a, lanes[c] + row);
                const Vec err = centre[c][off] - a;
                acc[c] = acc[c] + err * err;
            }
        }
        w0 = w1;
        bits = lanesBelow<Vec, C>(acc, limit);
    }
    for (int c = 0; c < C; ++c)
        o.acc[c] = acc[c];
    o.w = w0;
    return bits;
}

// Runs the open vectors to the end of their sums, dropping at every look
// those that can no longer win, then lowers their labels' minima by the
// full sums of the rest and empties the set.
template <class Vec>
LANES_INLINE void finishVectors(const MinTile& t, OpenVectors<Vec>& o)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    while (o.count > 0 && o.w < t.nterm) {
        unsigned open;
        switch (o.count) {
        case 1: open = continueVectors<Vec, 1>(t, o); break;
        case 2: open = continueVectors<Vec, 2>(t, o); break;
        case 3: open = continueVectors<Vec, 3>(t, o); break;
        case 4: open = continueVectors<Vec, 4>(t, o); break;
        case 5: open = continueVectors<Vec, 5>(t, o); break;
        case 6: open = continueVectors<Vec, 6>(t, o); break;
        case 7: open = continueVectors<Vec, 7>(t, o); break;
        default: open = continueVectors<Vec, 8>(t, o); break;
        }
        int kept = 0;
        for (int c = 0; c < o.count; ++c) {
            if (!(open >> c & 1))
                continue;
            o.acc[kept] = o.acc[c];
            o.lanes[kept] = o.lanes[c];
            o.centre[kept] = o.centre[c];
            o.label[kept] = o.label[c];
            ++kept;
        }
        o.count = kept;
    }
    for (int c = 0; c < o.count; ++c) {
        double sums[W];
        storeVec(sums, o.acc[c]);
        double& minErr = t.diff[o.label[c]];
        for (int e = 0; e < W; ++e)
            if (minErr > sums[e])  // false for NaN, so NaN costs never win
                minErr = sums[e];
    }
    o.count = 0;
    o.w = 0;
}

// The bound sums of node label l against every lane of the tile, stopped
// as soon as none is below limit, with slack 0 if exact and 1 if not.
// Returns whether one is below; then p holds them all.
template <class Lanes, bool exact>
LANES_INLINE bool boundSums(const MinTile& t, const typename Lanes::Ints (&start)[boundVectors], int l, int limit,
                            int* p)
{
    typedef typename Lanes::Words Words;
    typedef typename Lanes::Ints Ints;
    constexpr int lanesPerVector = sizeof(Ints) / sizeof(int);
    const short* node = t.qnode + static_cast<size_t>(l) * 2 * t.npair;
    const Words zero = {}, one = zero + 1;
    const Ints lim = Ints{} + limit;
    Ints acc[boundVectors];
    for (int v = 0; v < boundVectors; ++v)
        acc[v] = start[v];
    for (int p0 = 0; p0 < t.npair; p0 += boundCheck) {
        const int p1 = t.npair - p0 < boundCheck ? t.npair : p0 + boundCheck;
        for (int k = p0; k < p1; ++k) {
            int pair;
            std::memcpy(&pair, node + 2 * k, sizeof pair);
            const Words b = (Words)(Ints{} + pair);  // the node's two values in every lane's two
            const short* row = t.qtile + static_cast<size_t>(k) * 2 * t.width;
#pragma GCC unroll 4
            for (int v = 0; v < boundVectors; ++v) {
                Words a;
                std::memcpy(&a, row + v * 2 * lanesPerVector, sizeof a);
                Words d = a - b;
                if (!exact) {  // the sign does not matter to a square, only to the slack
                    d = d < zero ? -d : d;
                    d = d - one;
                    d = d > zero ? d : zero;
                }
                Lanes::addSquarePairs(acc[v], d);
            }
        }
        Ints below = acc[0] < lim;
        for (int v = 1; v < boundVectors; ++v)
            below |= acc[v] < lim;
        typedef typename Lanes::Longs Longs;
        const Longs wide = (Longs)below;
        long long any = 0;
        for (unsigned e = 0; e < sizeof(Longs) / sizeof(long long); ++e)
            any |= wide[e];
        if (!any)
            return false;
    }
    for (int v = 0; v < boundVectors; ++v)
        for (int e = 0; e < lanesPerVector; ++e)
            p[v * lanesPerVector + e] = acc[v][e];
    return true;
}

// Bit v set for each of the first V vectors of W lanes holding a bound sum
// below limit.
template <int V, int W>
LANES_INLINE unsigned vectorsBelow(const int* p, int limit)
{
    unsigned bits = 0;
    for (int v = 0; v < V; ++v)
        for (int e = 0; e < W; ++e)
            bits |= (p[v * W + e] < limit ? 1u : 0u) << v;
    return bits;
}

// Lowers diff[l], the smallest cost so far of node label l (1e9 at first),
// by the costs of every node label against one tile of n neighbour labels
// in the first V vectors of lanes. Lanes n and above start at +infinity and
// so never win.
//
// A vector of lanes none of whose bounds is below the limit for diff[l] is
// never summed. The others are summed exactly in doubles: every term is a
// square, so a partial sum never decreases as terms are added
// (a + t >= a for t >= 0 in round-to-nearest), an infinite one stays
// infinite or becomes NaN, and a NaN one stays NaN; a vector none of whose
// partial sums is below diff[l] is dropped. While a label has no minimum
// yet, its vector with the lowest bound runs first, on its own, and sets
// one; open vectors of later labels then run together. The minimum of a
// set does not depend on the order of its elements.
template <class Vec, int V>
LANES_INLINE void minRows(const MinTile& t)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    double start[V * W];
    for (int j = 0; j < V * W; ++j)
        start[j] = j < t.n ? 0.0 : __builtin_inf();
    OpenVectors<Vec> o, first;
    auto add = [&](OpenVectors<Vec>& set, int l, int v) {
        loadVec(set.acc[set.count], start + v * W);
        set.lanes[set.count] = t.tile + v * W;
        set.centre[set.count] = t.img + labelOffset(t.lab[l]);
        set.label[set.count] = l;
        ++set.count;
    };
    for (int l = 0; l < t.nlab; ++l) {
        if (!t.bounded[l])
            continue;
        const int* p = t.bounds + boundsPerLabel * l;
        int limit = boundLimit(t.diff[l], t.quant.scale2);
        unsigned open = vectorsBelow<V, W>(p, limit);
        if (t.diff[l] == 1e9 && __builtin_popcount(open) > 1) {
            int best = 0;
            for (int j = 1; j < V * W; ++j)
                best = p[j] < p[best] ? j : best;
            add(first, l, best / W);
            finishVectors(t, first);
            open &= ~(1u << (best / W));
            limit = boundLimit(t.diff[l], t.quant.scale2);
            open &= vectorsBelow<V, W>(p, limit);
        }
        if (open == 0)
            continue;
        if (o.count + __builtin_popcount(open) > 8)
            finishVectors(t, o);
        for (int v = 0; v < V; ++v)
            if (open >> v & 1)
                add(o, l, v);
        if (o.count >= poolTarget)
            finishVectors(t, o);
    }
    finishVectors(t, o);
}

// Quantizes a tile's overlap buffers into pairs of terms, the second term
// of a last odd pair 0 as in the node windows. Returns whether every value,
// those of lanes without a label included, mapped exactly.
LANES_INLINE bool quantizeTile(const Quantizer& quant, const double* tile, int width, int nterm, int npair,
                               short* qtile)
{
    int inexact = 0;
    for (int k = 0; k < npair; ++k) {
        const double* first = tile + static_cast<size_t>(2 * k) * width;
        short* row = qtile + static_cast<size_t>(k) * 2 * width;
        if (2 * k + 1 < nterm) {
            const double* second = first + width;
            for (int j = 0; j < width; ++j) {
                row[2 * j] = quant(first[j], inexact);
                row[2 * j + 1] = quant(second[j], inexact);
            }
        } else {
            for (int j = 0; j < width; ++j) {
                row[2 * j] = quant(first[j], inexact);
                row[2 * j + 1] = 0;
            }
        }
    }
    return !inexact;
}

// Quantizes the tile, then finds the bound sums of every node label of the
// block against it: bounded[l] is set, and bounds holds them, for each
// label with a sum below the limit for its current minimum.
template <class Lanes>
LANES_INLINE void tileBounds(const MinTile& t)
{
    typedef typename Lanes::Ints Ints;
    constexpr int lanesPerVector = sizeof(Ints) / sizeof(int);
    const bool tileExact = quantizeTile(t.quant, t.tile, t.width, t.nterm, t.npair, t.qtile);
    Ints start[boundVectors] = {};  // lanes without a label start where no limit is
    for (int v = 0; v < boundVectors; ++v)
        for (int e = 0; e < lanesPerVector; ++e)
            start[v][e] = v * lanesPerVector + e < t.n ? 0 : boundNever;
    for (int l = 0; l < t.nlab; ++l) {
        const int limit = boundLimit(t.diff[l], t.quant.scale2);
        int* p = t.bounds + boundsPerLabel * l;
        t.bounded[l] = limit != 0 && (tileExact && t.nodeExact[l] ? boundSums<Lanes, true>(t, start, l, limit, p)
                                                                   : boundSums<Lanes, false>(t, start, l, limit, p));
    }
}

// The 16-bit multiply-add has no generic vector form, and a function
// compiled for AVX2 is not inlined into generic code; flatten puts it
// into these two.
__attribute__((flatten)) void tileBoundsSse2(const MinTile& t)
{
    tileBounds<BoundLanesSse2>(t);
}

TARGET_AVX2 __attribute__((flatten)) void tileBoundsAvx2(const MinTile& t)
{
    tileBounds<BoundLanesAvx2>(t);
}

template <int V>
void minRowsSse2(const MinTile& t)
{
    minRows<Vec2, V>(t);
}

template <int V>
TARGET_AVX2 void minRowsAvx2(const MinTile& t)
{
    minRows<Vec4, V>(t);
}

typedef void (*MinRowsFn)(const MinTile&);
const MinRowsFn rowsSse2[] = {minRowsSse2<1>, minRowsSse2<2>, minRowsSse2<4>, minRowsSse2<8>};
const MinRowsFn rowsAvx2[] = {minRowsAvx2<1>, minRowsAvx2<2>, minRowsAvx2<4>, minRowsAvx2<8>};

// Node labels per block: their quantized windows are kept while every tile
// passes by.
inline int nodeBlock(int npair)
{
    const int b = (1 << 20) / npair;
    return b < 32 ? 32 : b > 512 ? 512 : b;
}

// Quantizes the windows of n node labels, 2 npair values each.
inline void quantizeNodes(const Quantizer& quant, const double* img, int n, const double* lab, const int* offNode,
                          int nterm, int npair, short* qnode, unsigned char* exact)
{
    for (int l = 0; l < n; ++l) {
        const double* centre = img + labelOffset(lab[l]);
        short* q = qnode + static_cast<size_t>(l) * 2 * npair;
        int inexact = 0;
        for (int w = 0; w < 2 * npair; ++w)
            q[w] = w < nterm ? quant(centre[offNode[w]], inexact) : 0;
        exact[l] = !inexact;
    }
}

// One tile of doubles and one of 16-bit values, a block of quantized node
// windows, two offset lists, and per node label of the block its bound
// sums against a tile and two flags.
long long scratchBytes(int gap, Isa isa)
{
    const long long nterm = 3LL * overlapSize(gap), npair = (nterm + 1) / 2, width = tileWidth(isa);
    const long long block = nodeBlock(static_cast<int>(npair));
    return nterm * width * 8 + npair * 2 * width * 2 + block * npair * 4 + 2 * nterm * 4 + block * boundsPerLabel * 4 + 2 * block;
}

}  // namespace

// Neighbour labels go into the lanes of a tile, gathered once per block of
// node labels; each node label keeps its running minimum in diff while the
// tiles pass by.
bool minpaircostOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int L,
                   const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* diff)
{
    const int width = tileWidth(isa);
    Scratch scratch;
    if (nlab > 0 && L > 0 && !scratch.allocate(scratchBytes(gap, isa)))
        return false;
    for (int l = 0; l < nlab; ++l)
        diff[l] = 1e9;
    if (nlab == 0 || L == 0)
        return true;
    const int numPix = M * N;
    const int nterm = 3 * overlapSize(gap), npair = (nterm + 1) / 2;
    const int block = nodeBlock(npair);
    double* tile = scratch.doubles();
    short* qtile = reinterpret_cast<short*>(tile + static_cast<size_t>(width) * nterm);
    short* qnode = qtile + static_cast<size_t>(npair) * 2 * width;
    int* offNode = reinterpret_cast<int*>(qnode + static_cast<size_t>(block) * 2 * npair);
    int* offNbr = offNode + nterm;
    int* bounds = offNbr + nterm;
    unsigned char* nodeExact = reinterpret_cast<unsigned char*>(bounds + static_cast<size_t>(block) * boundsPerLabel);
    unsigned char* bounded = nodeExact + block;
    overlapOffsets(ind2, gap, M, numPix, offNode);
    overlapOffsets(ind1, gap, M, numPix, offNbr);
    const Quantizer quant =
        quantizer(img, nlab, lab, offNode, L, neighbourLabels, offNbr, nterm, boundRange(2 * npair));
    const MinRowsFn* rows = isa == Isa::avx2 ? rowsAvx2 : rowsSse2;
    for (int l0 = 0; l0 < nlab; l0 += block) {
        const int nb = nlab - l0 < block ? nlab - l0 : block;
        quantizeNodes(quant, img, nb, lab + l0, offNode, nterm, npair, qnode, nodeExact);
        for (int k0 = 0; k0 < L; k0 += width) {
            const int n = L - k0 < width ? L - k0 : width;
            gatherTile(img, neighbourLabels + k0, n, width, offNbr, nterm, tile);
            const MinTile t = {img,   nb,    lab + l0, offNode, tile,      width,   nterm, n,
                               diff + l0, quant, npair, qtile,   qnode, nodeExact, bounded, bounds};
            (isa == Isa::avx2 ? tileBoundsAvx2 : tileBoundsSse2)(t);
            rows[vectorsIndex(n, width / 8)](t);
        }
    }
    scratch.release();
    return true;
}

bool minpaircost(int M, int N, const double* img, int nlab, const double* lab, int L,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* diff)
{
    return minpaircostOn(bestIsa(), M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff);
}

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const Call call = {"minpaircost", prhs};
    const PairArgs a = pairArgs(call, nlhs, nrhs, "L", onePerLabel);

    double* diff = createResult(plhs, a.nlab);
    if (!minpaircost(a.M, a.N, a.img, a.nlab, a.lab, a.count, a.neighbourLabels, a.ind1, a.ind2, a.gap, diff))
        raiseOutOfMemory(call, scratchBytes(a.gap, bestIsa()));
}

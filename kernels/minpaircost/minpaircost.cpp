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
// 1e9), bit for bit the cost the defined algorithm finds. Compiled once
// per path (core/path.h).
#include <cstring>

#include "core/path.h"
#include "core/kernels.h"
#include "core/lanes.h"
#include "core/patch.h"
#include "core/probe.h"
#include "core/scratch.h"
#include "core/wholetable.h"
#include "kernels/minpaircost/bounds.h"

namespace {

// Terms per lane between two looks at the running sums.
constexpr int checkEvery = 32;
// Open vectors of several node labels run together once there are this many.
constexpr int poolTarget = 6;

// Open vectors in flight at most.
constexpr int maxOpenVectors = 8;
// The result of a node label that no neighbour label beats, and the
// minimum every label starts from.
constexpr double costCeiling = 1e9;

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

// Up to maxOpenVectors vectors of lanes that still have an open sum, from one or
// more node labels, all at term w: each with its sums, its lanes of the
// tile, its node label's window and that label's number.
template <class Vec>
struct OpenVectors {
    Vec acc[maxOpenVectors];
    const double* lanes[maxOpenVectors];
    const double* centre[maxOpenVectors];
    int label[maxOpenVectors];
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
    static_assert(maxOpenVectors == 8, "one case per count of open vectors");
    constexpr int W = sizeof(Vec) / sizeof(double);
    while (o.count > 0 && o.w < t.nterm) {
        if (o.count >= 7)
            MRF_PROBE(openVectors78);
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

// Lowers diff[l], the smallest cost so far of node label l (costCeiling at first),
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
template <class Path, int V>
LANES_ROOT void minRows(const MinTile& t)
{
    typedef typename Path::Vec Vec;
    constexpr int W = Path::lanes;
    double start[V * W];
    for (int j = 0; j < V * W; ++j)
        start[j] = j < t.n ? 0.0 : __builtin_inf();
    const double rootTerms = proofRoot(2 * t.npair);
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
        const bool exact = t.bounded[l] == boundedExactly;
        int limit = proofOf(boundLimit(t.diff[l], t.quant.scale2), exact, rootTerms);
        unsigned open = vectorsBelow<V, W>(p, limit);
        if (t.diff[l] == costCeiling && __builtin_popcount(open) > 1) {
            int best = 0;
            for (int j = 1; j < V * W; ++j)
                best = p[j] < p[best] ? j : best;
            add(first, l, best / W);
            finishVectors(t, first);
            open &= ~(1u << (best / W));
            limit = proofOf(boundLimit(t.diff[l], t.quant.scale2), exact, rootTerms);
            open &= vectorsBelow<V, W>(p, limit);
        }
        if (open == 0)
            continue;
        if (o.count + __builtin_popcount(open) > maxOpenVectors) {
            MRF_PROBE(openOverflow);
            finishVectors(t, o);
        }
        for (int v = 0; v < V; ++v)
            if (open >> v & 1)
                add(o, l, v);
        if (o.count >= poolTarget)
            finishVectors(t, o);
    }
    finishVectors(t, o);
}

// One tile against the block: its bounds, then the exact sums with as few
// vectors as hold its n lanes, each a function of its own.
template <class Path>
inline void minTile(const MinTile& t)
{
    tileBounds<Path>(t);
    switch (vectorsIndex(t.n, Path::lanes)) {
    case 0: minRows<Path, 1>(t); break;
    case 1: minRows<Path, 2>(t); break;
    case 2: minRows<Path, 4>(t); break;
    default: minRows<Path, 8>(t); break;
    }
}

// Scratch: the tile and the offset lists with their runs, the tile's
// 16-bit copy, a block of quantized node windows, per node label of the
// block its bound sums against a tile and two flags, and a box of the image
// in what is left of the budget.
struct MinBuffers {
    double* tile;
    PairOffsets off;
    short* qtile;
    short* qnode;
    int* bounds;
    unsigned char* nodeExact;
    unsigned char* bounded;
    double* proofRoots;
    NodeBox box;
};

template <class Path>
inline MinBuffers takeBuffers(Scratch& scratch, int gap)
{
    const int nterm = 3 * overlapSize(gap), npair = (nterm + 1) / 2, block = nodeBlock(npair);
    MinBuffers b;
    b.tile = scratch.take<double>(static_cast<long long>(Path::tileWidth) * nterm);
    b.off = takeOffsets(scratch, nterm);
    b.qtile = scratch.take<short>(2LL * npair * Path::tileWidth);
    b.qnode = scratch.take<short>(2LL * npair * block + boxSlack);
    b.bounds = scratch.take<int>(static_cast<long long>(boundsPerLabel) * block);
    b.nodeExact = scratch.take<unsigned char>(block);
    b.bounded = scratch.take<unsigned char>(block);
    b.proofRoots = scratch.take<double>((npair + boundCheck - 1) / boundCheck);
    b.box.chunks = scratch.take<BoxChunk>(nterm);
    b.box.masks = scratch.take<short>(static_cast<long long>(Path::words) * nterm);
    const long long left = (scratchBudget - scratch.bytes()) / static_cast<long long>(sizeof(short)) - boxSlack;
    b.box.capacity = left > 0 ? left : 0;
    b.box.q = scratch.take<short>(b.box.capacity + boxSlack);
    return b;
}

// A node label whose minimum the whole-number path leaves to the bounded
// one; no minimum is below 0.
constexpr double unknown = -1.0;

// The bounded path, for the node labels whose diff holds unknown.
// Neighbour labels go into the lanes of a tile, gathered once per block of
// node labels; each node label keeps its running minimum in diff while the
// tiles pass by. Returns false, having changed nothing, when its scratch
// cannot be had.
template <class Path>
LANES_ROOT bool minpaircostBounded(int M, int N, const double* img, int nlab, const double* lab, int L,
                        const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                        double* diff)
{
    constexpr int width = Path::tileWidth;
    static_assert(width <= boundsPerLabel, "a bound sum per lane");
    int s = 0;
    while (s < nlab && diff[s] != unknown)
        ++s;
    if (s == nlab)
        return true;
    Scratch scratch;
    takeBuffers<Path>(scratch, gap);
    if (!scratch.allocate())
        return false;
    const int numPix = M * N;
    const int nterm = 3 * overlapSize(gap), npair = (nterm + 1) / 2;
    const int block = nodeBlock(npair);
    MinBuffers b = takeBuffers<Path>(scratch, gap);
    makeOffsets(ind2, ind1, gap, M, numPix, nterm, b.off);
    for (int p0 = 0; p0 < npair; p0 += boundCheck)  // the terms summed at each look
        b.proofRoots[p0 / boundCheck] = proofRoot(2 * (npair - p0 < boundCheck ? npair : p0 + boundCheck));
    const Quantizer quant =
        quantizer(img, L, neighbourLabels, b.off.offNbr, nterm, b.off.runsNbr, b.off.nrunNbr, boundRange(2 * npair));
    while (s < nlab) {
        int e = s;
        for (; e < nlab && diff[e] == unknown; ++e)
            diff[e] = costCeiling;
        for (int l0 = s; l0 < e; l0 += block) {
            const int nb = e - l0 < block ? e - l0 : block;
            if (l0 > s)
                MRF_PROBE(boundedSecondBlock);
            if (!boxNodes<Path>(quant, img, M, N, nb, lab + l0, b.off, gap, nterm, npair, b.box, b.qnode, b.nodeExact))
                quantizeNodes(quant, img, nb, lab + l0, b.off.offNode, nterm, npair, b.qnode, b.nodeExact);
            for (int k0 = 0; k0 < L; k0 += width) {
                const int n = L - k0 < width ? L - k0 : width;
                if (n == width)
                    MRF_PROBE(boundedFullTile);
                if (k0 > 0)
                    MRF_PROBE(boundedSecondTile);
                gatherTile(img, neighbourLabels + k0, n, width, width, b.off.offNbr, b.off.runsNbr, b.off.nrunNbr,
                           nterm, b.tile);
                const MinTile t = {img,    nb,      lab + l0,     b.off.offNode, b.tile,  width,
                                   nterm,  n,       diff + l0,    quant,         npair,   b.qtile,
                                   b.qnode, b.nodeExact, b.proofRoots, b.bounded, b.bounds};
                minTile<Path>(t);
            }
        }
        for (s = e; s < nlab && diff[s] != unknown;)
            ++s;
    }
    return true;
}

// Keeps the least cost of each lane of the first V vectors of a
// whole-number tile (core/wholetable.h).
template <class Path, int V>
struct TileLeast {
    typename Path::Ints acc[V];
    template <int K>
    LANES_INLINE void costs(const typename Path::Ints (&c)[K][V], int)
    {
        for (int i = 0; i < K; ++i)
            for (int v = 0; v < V; ++v)
                acc[v] = c[i][v] < acc[v] ? c[i][v] : acc[v];
    }
};

// Lowers the minima of a whole-number tile, in either form, by its costs
// against a block of neighbour labels, starting from costCeiling for the
// first block and from diff after it.
template <class Path, int V, bool bytes>
LANES_ROOT void tileMinima(const WholeTile& t, double* diff, bool first)
{
    constexpr int perVector = sizeof(typename Path::Ints) / sizeof(int);
    int least[V * perVector];
    for (int j = 0; j < V * perVector; ++j)
        least[j] = first || j >= t.n ? static_cast<int>(costCeiling) : static_cast<int>(diff[j]);
    TileLeast<Path, V> keep;
    std::memcpy(keep.acc, least, sizeof keep.acc);
    tileBlock<Path, V, bytes>(t, keep);
    std::memcpy(least, keep.acc, sizeof keep.acc);
    for (int j = 0; j < t.n; ++j) {
        if (least[j] == static_cast<int>(costCeiling))
            MRF_PROBE(wholeCeiling);
        diff[j] = least[j];
    }
}

template <class Path, bool bytes>
inline void tileMinima(const WholeTile& t, double* diff, bool first)
{
    switch (intVectorsIndex<Path>(t.n)) {
    case 0: tileMinima<Path, 1, bytes>(t, diff, first); break;
    case 1: tileMinima<Path, 2, bytes>(t, diff, first); break;
    default: tileMinima<Path, 4, bytes>(t, diff, first); break;
    }
}

// The whole-number path: every cost against every neighbour label, as
// exact integers, and the least of each node label's, with no bounds.
// tile() keeps a tile's least costs; fallback() leaves the node labels of
// a tile that does not qualify unknown.
template <class Path>
struct WholeMinima {
    double* diff;

    template <bool bytes>
    void tile(const WholeTile& t, int k0, int l0)
    {
        tileMinima<Path, bytes>(t, diff + l0, k0 == 0);
    }
    bool fallback(int k0, int l0, int n)
    {
        for (int j = 0; k0 == 0 && j < n; ++j)
            diff[l0 + j] = unknown;
        return true;
    }
};

// Returns false, having written nothing, when the call does not qualify or
// the path's scratch cannot be had.
template <class Path>
LANES_ROOT bool minpaircostWhole(int M, int N, const double* img, int nlab, const double* lab, int L,
                                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                                 double* diff)
{
    const int nterm = 3 * overlapSize(gap);
    Scratch scratch;
    takeOffsets(scratch, nterm);
    if (!scratch.allocate())
        return false;
    PairOffsets b = takeOffsets(scratch, nterm);
    makeOffsets(ind2, ind1, gap, M, M * N, nterm, b);
    WholeMinima<Path> table = {diff};
    return wholeTable<Path>(img, M, N, gap, nlab, lab, L, neighbourLabels, b, nterm, scratch.bytes(), table);
}

}  // namespace

// The whole-number path first, on the path's wide vectors; what it leaves,
// the bounded path, on its narrow ones.
template <Isa isa>
LANES_ROOT bool minpaircostOn(int M, int N, const double* img, int nlab, const double* lab, int L,
                              const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                              double* diff, long long* scratchBytes)
{
    typedef typename PathLanes<isa>::Narrow Path;
    Scratch sizing;
    takeBuffers<Path>(sizing, gap);
    *scratchBytes = sizing.bytes();
    if (nlab == 0 || L == 0) {
        for (int l = 0; l < nlab; ++l)
            diff[l] = costCeiling;
        return true;
    }
    prefetchRegion(img, M, N, gap, nlab, lab, L, neighbourLabels);
    if (!minpaircostWhole<typename PathLanes<isa>::Wide>(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap,
                                                          diff))
        for (int l = 0; l < nlab; ++l)
            diff[l] = unknown;
    return minpaircostBounded<Path>(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff);
}

template bool minpaircostOn<pathIsa>(int M, int N, const double* img, int nlab, const double* lab, int L,
                                     const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                                     double* diff, long long* scratchBytes);

// minpaircost: for every candidate label of a node, the smallest overlap cost
// against any candidate label of one neighbouring node, never above 1e9.
// ind2 marks the shared region in the node's windows, ind1 in the
// neighbour's.
#include <cstdlib>


#include "core/host.h"
#include "core/kernels.h"
#include "core/lanes.h"
#include "core/patch.h"

namespace {

// Everything one tile of neighbour labels needs.
struct MinTile {
    const double* img;
    int nlab;
    const double* lab;
    const int* offNode;
    const double* tile;
    int width, nterm, n;
    double* diff;
};

// Terms per lane before the first look at the running sums and between
// two looks: a look costs about as much as a few terms, and most tiles of a
// label close at the first.
constexpr int checkFirst = 12;
constexpr int checkEvery = 32;
// A label's tile runs whole while more than this many of its vectors are
// open; the open ones then join a set of at least poolTarget vectors from
// the following labels.
constexpr int keepAll = 2;
constexpr int poolTarget = 6;

// Whether a vector of lanes holds a sum below limit (NaN compares false).
template <class Vec>
LANES_INLINE bool anyBelow(const Vec& acc, double limit)
{
    const auto below = acc < limit;
    long long any = 0;
    for (unsigned e = 0; e < sizeof(Vec) / sizeof(double); ++e)
        any |= below[e];
    return any != 0;
}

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
}

// Lowers diff[l], the smallest cost so far of node label l (1e9 at first),
// by the costs of every node label against one tile of n neighbour labels
// in the first V vectors of lanes. Lanes n and above start at +infinity and
// so never win.
//
// Every term is a square, so a partial sum never decreases as terms are
// added (a + t >= a for t >= 0 in round-to-nearest), an infinite one stays
// infinite or becomes NaN, and a NaN one stays NaN. A vector of lanes none
// of whose partial sums is below diff[l] can therefore not lower it, and is
// dropped. Each label's tile runs whole while most of its vectors are open;
// the few that stay open then join those of the next labels, so that enough
// independent sums are in flight, and run on to the end. The minimum of a
// set does not depend on the order of its elements.
template <class Vec, int V>
LANES_INLINE void minRows(const MinTile& t)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    double start[V * W];
    for (int j = 0; j < V * W; ++j)
        start[j] = j < t.n ? 0.0 : __builtin_inf();
    OpenVectors<Vec> o;
    for (int l = 0; l < t.nlab; ++l) {
        const double* centre = t.img + labelOffset(t.lab[l]);
        const double minErr = t.diff[l];
        Vec accs[V];
        for (int v = 0; v < V; ++v)
            loadVec(accs[v], start + v * W);
        unsigned open;
        int w = 0;
        do {
            const int step = w ? checkEvery : checkFirst;
            const int w1 = t.nterm - w < step ? t.nterm : w + step;
            addPairTerms<Vec, V>(accs, t.tile, t.width, centre, t.offNode, w, w1);
            w = w1;
            open = 0;
            for (int v = 0; v < V; ++v)
                open |= (anyBelow(accs[v], minErr) ? 1u : 0u) << v;
        } while (w < t.nterm && __builtin_popcount(open) > keepAll);
        if (open == 0)
            continue;
        if (o.count > 0 && (o.w != w || o.count + __builtin_popcount(open) > 8))
            finishVectors(t, o);
        o.w = w;
        for (int v = 0; v < V; ++v) {
            if (!(open >> v & 1))
                continue;
            o.acc[o.count] = accs[v];
            o.lanes[o.count] = t.tile + v * W;
            o.centre[o.count] = centre;
            o.label[o.count] = l;
            ++o.count;
        }
        if (o.count >= poolTarget || w >= t.nterm)
            finishVectors(t, o);
    }
    finishVectors(t, o);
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

}  // namespace

// Neighbour labels go into the lanes of a tile, gathered once per call; each
// node label keeps its running minimum in diff while the tiles pass by. The
// minimum of a set does not depend on the order in which it is visited.
bool minpaircostOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int L,
                   const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* diff)
{
    const int width = tileWidth(isa);
    Scratch scratch;
    if (nlab > 0 && L > 0 && !scratch.allocate(pairScratchBytes(gap, isa)))
        return false;
    for (int l = 0; l < nlab; ++l)
        diff[l] = 1e9;
    if (nlab == 0 || L == 0)
        return true;
    const int numPix = M * N;
    const int nterm = 3 * overlapSize(gap);
    double* tile = scratch.doubles();
    int* offNode = reinterpret_cast<int*>(tile + static_cast<size_t>(width) * nterm);
    int* offNbr = offNode + nterm;
    overlapOffsets(ind2, gap, M, numPix, offNode);
    overlapOffsets(ind1, gap, M, numPix, offNbr);
    const MinRowsFn* rows = isa == Isa::avx2 ? rowsAvx2 : rowsSse2;
    for (int k0 = 0; k0 < L; k0 += width) {
        const int n = L - k0 < width ? L - k0 : width;
        gatherTile(img, neighbourLabels + k0, n, width, offNbr, nterm, tile);
        const MinTile t = {img, nlab, lab, offNode, tile, width, nterm, n, diff};
        rows[vectorsIndex(n, width / 8)](t);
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
        raiseOutOfMemory(call, pairScratchBytes(a.gap, bestIsa()));
}

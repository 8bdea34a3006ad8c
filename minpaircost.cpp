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

// Terms per lane between two looks at the running sums.
constexpr int checkEvery = 16;

// Bit c set for each of the C vectors of lanes that holds a sum below
// limit. NaN compares false: a NaN partial sum stays NaN and never becomes
// a minimum.
template <class Vec, int C>
LANES_INLINE unsigned lanesBelow(const Vec (&acc)[C], double limit)
{
    unsigned bits = 0;
    for (int c = 0; c < C; ++c) {
        const auto below = acc[c] < limit;
        long long any = 0;
        for (unsigned e = 0; e < sizeof(Vec) / sizeof(double); ++e)
            any |= below[e];
        bits |= (any != 0) << c;
    }
    return bits;
}

// Continues the sums of the C vectors of lanes listed in idx (vector
// numbers of the tile, sums in accs) from term w0, and stops at the first
// look at which one of them has no lane below limit any more, or at the
// end. Returns the term reached; *open gets bit c for idx[c] still open.
template <class Vec, int C>
LANES_INLINE int continueVectors(const MinTile& t, const double* centre, Vec* accs, const int* idx, int w0,
                                 double limit, unsigned* open)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    constexpr unsigned all = (1u << C) - 1;
    Vec acc[C];
    const double* lanes[C];
    for (int c = 0; c < C; ++c) {
        acc[c] = accs[idx[c]];
        lanes[c] = t.tile + idx[c] * W;
    }
    unsigned bits = all;
    while (w0 < t.nterm && bits == all) {
        const int w1 = t.nterm - w0 < checkEvery ? t.nterm : w0 + checkEvery;
        for (int w = w0; w < w1; ++w) {
            const double b = centre[t.offNode[w]];
            const size_t row = static_cast<size_t>(w) * t.width;
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                Vec a;
                loadVec(a, lanes[c] + row);
                const Vec err = b - a;
                acc[c] = acc[c] + err * err;
            }
        }
        w0 = w1;
        bits = lanesBelow<Vec, C>(acc, limit);
    }
    for (int c = 0; c < C; ++c)
        accs[idx[c]] = acc[c];
    *open = bits;
    return w0;
}

// Lowers diff[l], the smallest cost so far of node label l (1e9 at first),
// by the costs of every node label against one tile of n neighbour labels
// in the first V vectors of lanes. Lanes n and above start at +infinity and
// so never win.
//
// Every term is a square, so a partial sum never decreases as terms are
// added (a + t >= a for t >= 0 in round-to-nearest), an infinite one stays
// infinite or becomes NaN, and a NaN one stays NaN. A lane whose partial sum
// is not below diff[l] can therefore not lower it. Every few dozen terms the
// vectors without such a lane are dropped, and the rest run on alone; the
// dropped lanes keep partial sums that are not below diff[l], so the final
// scan over all lanes passes them over just as it would their full sums.
template <class Vec, int V>
LANES_INLINE void minRows(const MinTile& t)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    double start[V * W];
    for (int j = 0; j < V * W; ++j)
        start[j] = j < t.n ? 0.0 : __builtin_inf();
    for (int l = 0; l < t.nlab; ++l) {
        const double* centre = t.img + labelOffset(t.lab[l]);
        double minErr = t.diff[l];
        Vec accs[V];
        for (int v = 0; v < V; ++v)
            loadVec(accs[v], start + v * W);
        // All vectors of the tile while every one of them has an open lane.
        constexpr unsigned all = (1u << V) - 1;
        unsigned open = all;
        int w = 0;
        while (w < t.nterm && open == all) {
            const int w1 = t.nterm - w < checkEvery ? t.nterm : w + checkEvery;
            addPairTerms<Vec, V>(accs, t.tile, t.width, centre, t.offNode, w, w1);
            w = w1;
            open = lanesBelow<Vec, V>(accs, minErr);
        }
        // Then only those that still have one.
        int idx[V];
        int count = 0;
        while (open != 0 && w < t.nterm) {
            int kept = 0;
            for (int c = 0; c < (count ? count : V); ++c)
                if (open >> c & 1)
                    idx[kept++] = count ? idx[c] : c;
            count = kept;
            switch (count) {
            case 1: w = continueVectors<Vec, 1>(t, centre, accs, idx, w, minErr, &open); break;
            case 2: w = continueVectors<Vec, V < 2 ? V : 2>(t, centre, accs, idx, w, minErr, &open); break;
            case 3: w = continueVectors<Vec, V < 3 ? V : 3>(t, centre, accs, idx, w, minErr, &open); break;
            case 4: w = continueVectors<Vec, V < 4 ? V : 4>(t, centre, accs, idx, w, minErr, &open); break;
            case 5: w = continueVectors<Vec, V < 5 ? V : 5>(t, centre, accs, idx, w, minErr, &open); break;
            case 6: w = continueVectors<Vec, V < 6 ? V : 6>(t, centre, accs, idx, w, minErr, &open); break;
            default: w = continueVectors<Vec, V < 7 ? V : 7>(t, centre, accs, idx, w, minErr, &open); break;
            }
        }
        if (open == 0)
            continue;
        double sums[V * W];
        for (int v = 0; v < V; ++v)
            storeVec(sums + v * W, accs[v]);
        for (int j = 0; j < t.n; ++j)
            if (minErr > sums[j])  // false for NaN, so NaN costs never win
                minErr = sums[j];
        t.diff[l] = minErr;
    }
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

enum { IN_M, IN_N, IN_IMG, IN_NLAB, IN_LAB, IN_L, IN_NEIGHBOURLABELS, IN_IND1, IN_IND2, IN_GAP, NUM_IN };

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const Call call = {"minpaircost", prhs};
    checkCallShape(call, nlhs, nrhs, NUM_IN);
    const int M = scalarArg(call, IN_M, "M");
    const int N = scalarArg(call, IN_N, "N");
    const int nlab = scalarArg(call, IN_NLAB, "nlab");
    const int L = scalarArg(call, IN_L, "L");
    const int gap = scalarArg(call, IN_GAP, "gap");
    const Geometry g = checkGeometry(call, M, N, gap, IN_GAP);
    const double* img = doubleArg(call, IN_IMG, "img", exactly, 3LL * g.numPix, "3 x M x N");
    const double* lab = doubleArg(call, IN_LAB, "lab", atLeast, nlab, "nlab");
    const double* neighbourLabels =
        doubleArg(call, IN_NEIGHBOURLABELS, "neighbourLabels", atLeast, L, "L");
    const double* ind1 = doubleArg(call, IN_IND1, "ind1", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    const double* ind2 = doubleArg(call, IN_IND2, "ind2", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    checkMaskSelects(call, IN_IND1, "ind1", ind1, g);
    checkMaskSelects(call, IN_IND2, "ind2", ind2, g);
    checkLabels(call, IN_LAB, "lab", lab, nlab, g);
    if (nlab > 0)  // neighbour labels are decoded only for a node label
        checkLabels(call, IN_NEIGHBOURLABELS, "neighbourLabels", neighbourLabels, L, g);

    double* diff = createResult(plhs, nlab);
    if (!minpaircost(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff))
        raiseOutOfMemory(call, pairScratchBytes(gap, bestIsa()));
}

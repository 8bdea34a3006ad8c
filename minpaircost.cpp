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

// Lowers diff[l], the smallest cost so far of node label l, by the costs of
// every node label against one tile of n neighbour labels in the first V
// vectors of lanes. Lanes n and above start at +infinity and so never win.
template <class Vec, int V>
LANES_INLINE void minRows(const MinTile& t)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    double start[V * W];
    for (int j = 0; j < V * W; ++j)
        start[j] = j < t.n ? 0.0 : __builtin_inf();
    for (int l = 0; l < t.nlab; ++l) {
        const double* centre = t.img + labelOffset(t.lab[l]);
        Vec acc[V];
        for (int v = 0; v < V; ++v)
            loadVec(acc[v], start + v * W);
        addPairTerms<Vec, V>(acc, t.tile, t.width, centre, t.offNode, 0, t.nterm);
        double sums[V * W];
        for (int v = 0; v < V; ++v)
            storeVec(sums + v * W, acc[v]);
        double minErr = t.diff[l];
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

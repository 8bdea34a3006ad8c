// pairtable: the pairwise term between a node and one neighbour, the overlap
// cost of every pair of their candidate labels, node label running fastest.
// ind1 marks the shared region in the node's windows, ind2 in the
// neighbour's.
#include <cstdlib>

#include "core/host.h"
#include "core/kernels.h"
#include "core/lanes.h"
#include "core/patch.h"

namespace {

// Everything one tile of neighbour labels needs.
struct PairTile {
    const double* img;
    int nlab;
    const double* lab;
    const int* offNode;
    const double* tile;
    int width, nterm, k0, n;
    double* pot;
};

// The costs of every node label against one tile of n neighbour labels,
// held in the first V vectors of lanes.
template <class Vec, int V>
LANES_INLINE void pairRows(const PairTile& t)
{
    constexpr int W = sizeof(Vec) / sizeof(double);
    for (int l = 0; l < t.nlab; ++l) {
        const double* centre = t.img + labelOffset(t.lab[l]);
        Vec acc[V];
        for (int v = 0; v < V; ++v)
            acc[v] = Vec{};
        addPairTerms<Vec, V>(acc, t.tile, t.width, centre, t.offNode, 0, t.nterm);
        double sums[V * W];
        for (int v = 0; v < V; ++v)
            storeVec(sums + v * W, acc[v]);
        for (int j = 0; j < t.n; ++j)
            t.pot[(t.k0 + j) * t.nlab + l] = sums[j];
    }
}

template <int V>
void pairRowsSse2(const PairTile& t)
{
    pairRows<Vec2, V>(t);
}

template <int V>
TARGET_AVX2 void pairRowsAvx2(const PairTile& t)
{
    pairRows<Vec4, V>(t);
}

typedef void (*PairRowsFn)(const PairTile&);
const PairRowsFn rowsSse2[] = {pairRowsSse2<1>, pairRowsSse2<2>, pairRowsSse2<4>, pairRowsSse2<8>};
const PairRowsFn rowsAvx2[] = {pairRowsAvx2<1>, pairRowsAvx2<2>, pairRowsAvx2<4>, pairRowsAvx2<8>};

}  // namespace

// Neighbour labels go into the lanes of a tile, gathered once per call;
// every node label's window is read straight from the image against each
// tile, and its cost with lane j is summed in lane j.
bool pairtableOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot)
{
    if (nlab == 0 || nnbrlab == 0)
        return true;
    const int width = tileWidth(isa);
    const int numPix = M * N;
    const int nterm = 3 * overlapSize(gap);
    Scratch scratch;
    if (!scratch.allocate(pairScratchBytes(gap, isa)))
        return false;
    double* tile = scratch.doubles();
    int* offNode = reinterpret_cast<int*>(tile + static_cast<size_t>(width) * nterm);
    int* offNbr = offNode + nterm;
    overlapOffsets(ind1, gap, M, numPix, offNode);
    overlapOffsets(ind2, gap, M, numPix, offNbr);
    const PairRowsFn* rows = isa == Isa::avx2 ? rowsAvx2 : rowsSse2;
    for (int k0 = 0; k0 < nnbrlab; k0 += width) {
        const int n = nnbrlab - k0 < width ? nnbrlab - k0 : width;
        gatherTile(img, neighbourLabels + k0, n, width, offNbr, nterm, tile);
        const PairTile t = {img, nlab, lab, offNode, tile, width, nterm, k0, n, pot};
        rows[vectorsIndex(n, width / 8)](t);
    }
    scratch.release();
    return true;
}

bool pairtable(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
               const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot)
{
    return pairtableOn(bestIsa(), M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot);
}

enum { IN_M, IN_N, IN_IMG, IN_NLAB, IN_LAB, IN_NNBRLAB, IN_NEIGHBOURLABELS, IN_IND1, IN_IND2, IN_GAP, NUM_IN };

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const Call call = {"pairtable", prhs};
    checkCallShape(call, nlhs, nrhs, NUM_IN);
    const int M = scalarArg(call, IN_M, "M");
    const int N = scalarArg(call, IN_N, "N");
    const int nlab = scalarArg(call, IN_NLAB, "nlab");
    const int nnbrlab = scalarArg(call, IN_NNBRLAB, "nnbrlab");
    const int gap = scalarArg(call, IN_GAP, "gap");
    if (static_cast<long long>(nlab) * nnbrlab > 2147483647LL)
        raiseError(call, tooLarge,
                   "arguments %d and %d (nlab, nnbrlab): expected a table of at most 2147483647 costs, got %d x %d",
                   IN_NLAB + 1, IN_NNBRLAB + 1, nlab, nnbrlab);
    const Geometry g = checkGeometry(call, M, N, gap, IN_GAP);
    const double* img = doubleArg(call, IN_IMG, "img", exactly, 3LL * g.numPix, "3 x M x N");
    const double* lab = doubleArg(call, IN_LAB, "lab", atLeast, nlab, "nlab");
    const double* neighbourLabels =
        doubleArg(call, IN_NEIGHBOURLABELS, "neighbourLabels", atLeast, nnbrlab, "nnbrlab");
    const double* ind1 = doubleArg(call, IN_IND1, "ind1", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    const double* ind2 = doubleArg(call, IN_IND2, "ind2", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    checkMaskSelects(call, IN_IND1, "ind1", ind1, g);
    checkMaskSelects(call, IN_IND2, "ind2", ind2, g);
    checkLabels(call, IN_LAB, "lab", lab, nlab, g);
    if (nlab > 0)  // neighbour labels are decoded only for a node label
        checkLabels(call, IN_NEIGHBOURLABELS, "neighbourLabels", neighbourLabels, nnbrlab, g);

    double* pot = createResult(plhs, nlab * nnbrlab);
    if (!pairtable(M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot))
        raiseOutOfMemory(call, pairScratchBytes(gap, bestIsa()));
}

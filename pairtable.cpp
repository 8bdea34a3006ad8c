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

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const Call call = {"pairtable", prhs};
    const PairArgs a = pairArgs(call, nlhs, nrhs, "nnbrlab", onePerPair);

    double* pot = createResult(plhs, a.nlab * a.count);
    if (!pairtable(a.M, a.N, a.img, a.nlab, a.lab, a.count, a.neighbourLabels, a.ind1, a.ind2, a.gap, pot))
        raiseOutOfMemory(call, pairScratchBytes(a.gap, bestIsa()));
}

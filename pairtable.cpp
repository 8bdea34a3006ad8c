// pairtable: the pairwise term between a node and one neighbour, the overlap
// cost of every pair of their candidate labels, node label running fastest.
// ind1 marks the shared region in the node's windows, ind2 in the
// neighbour's.
#include <cstring>

#include "core/host.h"
#include "core/kernels.h"
#include "core/lanes.h"
#include "core/patch.h"
#include "core/scratch.h"
#include "core/whole.h"

namespace {

// Everything one tile of neighbour labels needs.
struct PairTile {
    const double* img;
    int nlab;
    const double* lab;
    const int* offNode;
    const double* tile;
    int width, nterm, k0, n;
    double* pot;  // the cost of node label l with neighbour label k at pot[k * stride + l]
    int stride;
};

// The costs of every node label against one tile of n neighbour labels,
// held in the first V vectors of lanes.
template <class Path, int V>
LANES_INLINE void pairRows(const PairTile& t)
{
    typedef typename Path::Vec Vec;
    constexpr int W = Path::lanes;
    for (int l = 0; l < t.nlab; ++l) {
        if (l + 1 < t.nlab)
            prefetchWindow(t.img + labelOffset(t.lab[l + 1]), t.offNode, t.nterm);
        const double* centre = t.img + labelOffset(t.lab[l]);
        Vec acc[V];
        for (int v = 0; v < V; ++v)
            acc[v] = Vec{};
        addPairTerms<Vec, V>(acc, t.tile, t.width, centre, t.offNode, 0, t.nterm);
        double sums[V * W];
        for (int v = 0; v < V; ++v)
            storeVec(sums + v * W, acc[v]);
        for (int j = 0; j < t.n; ++j)
            t.pot[static_cast<size_t>(t.k0 + j) * t.stride + l] = sums[j];
    }
}

// The rows of one tile with as few vectors as hold its n lanes, so that a
// short tile does not pay for a full one.
template <class Path>
inline void pairTileRows(const PairTile& t)
{
    switch (vectorsIndex(t.n, Path::lanes)) {
    case 0: Path::run([&](auto path) { pairRows<decltype(path), 1>(t); }); break;
    case 1: Path::run([&](auto path) { pairRows<decltype(path), 2>(t); }); break;
    case 2: Path::run([&](auto path) { pairRows<decltype(path), 4>(t); }); break;
    default: Path::run([&](auto path) { pairRows<decltype(path), 8>(t); }); break;
    }
}

// Node labels whose 16-bit windows are kept at once on the whole-number
// path: 2^17 term pairs, 512 KiB, at most.
inline int wholeBlock(int npair)
{
    const int b = (1 << 17) / npair;
    return b < 1 ? 1 : b;
}

// The double path for node labels l0 .. l0 + nb - 1 against every
// neighbour label.
template <class Path>
void pairtableDoubles(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                      const PairBuffers& b, int nterm, int l0, int nb, double* pot)
{
    constexpr int width = Path::tileWidth;
    for (int k0 = 0; k0 < nnbrlab; k0 += width) {
        const int n = nnbrlab - k0 < width ? nnbrlab - k0 : width;
        gatherTile(img, neighbourLabels + k0, n, width, b.offNbr, nterm, b.tile);
        const PairTile t = {img, nb, lab + l0, b.offNode, b.tile, width, nterm, k0, n, pot + l0, nlab};
        pairTileRows<Path>(t);
    }
}

// The whole-number path (core/whole.h). When every neighbour value is a
// whole number and they lie within the span, a block of node labels whose
// values are whole and within the span of every neighbour value has exact
// 32-bit integer sums for costs; any other block takes the double path.
// Returns false, having written nothing, when the neighbour values do not
// qualify or the path's scratch cannot be had.
template <class Path>
bool pairtableWhole(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                    const PairBuffers& b, int nterm, double* pot)
{
    constexpr int width = Path::tileWidth;
    double lo = __builtin_inf(), hi = -__builtin_inf();
    const double span = wholeSpanLimit(nterm);
    if (!scanWhole(img, nnbrlab, neighbourLabels, b.offNbr, nterm, lo, hi) || !(hi - lo <= span))
        return false;
    const int npair = (nterm + 1) / 2, block = wholeBlock(npair);
    auto take = [&](Scratch& scratch, short*& qtile, short*& qnode) {
        qtile = scratch.take<short>(2LL * npair * width);
        qnode = scratch.take<short>(2LL * npair * block);
    };
    Scratch scratch;
    short *qtile, *qnode;
    take(scratch, qtile, qnode);
    if (!scratch.allocate())
        return false;
    take(scratch, qtile, qnode);
    for (int l0 = 0; l0 < nlab; l0 += block) {
        const int nb = nlab - l0 < block ? nlab - l0 : block;
        if (!wholeWindows(img, nb, lab + l0, b.offNode, nterm, npair, lo, hi - span, lo + span, qnode)) {
            pairtableDoubles<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, nterm, l0, nb, pot);
            continue;
        }
        for (int k0 = 0; k0 < nnbrlab; k0 += width) {
            const int n = nnbrlab - k0 < width ? nnbrlab - k0 : width;
            wholeTile(img, neighbourLabels + k0, n, width, b.offNbr, nterm, npair, lo, qtile);
            for (int l = 0; l < nb; ++l) {
                typename Path::Ints acc[4];
                wholeSums<Path>(qnode + static_cast<size_t>(l) * 2 * npair, qtile, npair, acc);
                int sums[width];
                std::memcpy(sums, acc, sizeof sums);
                double* out = pot + static_cast<size_t>(k0) * nlab + l0 + l;
                for (int j = 0; j < n; ++j)
                    out[static_cast<size_t>(j) * nlab] = sums[j];
            }
        }
    }
    return true;
}

// Scratch: the tile and the two offset lists.
template <class Path>
inline PairBuffers takeBuffers(Scratch& scratch, int gap)
{
    return takePairBuffers<Path>(scratch, 3 * overlapSize(gap));
}

long long scratchBytes(Isa isa, int gap)
{
    return scratchBytesOn<Kernel::pairtable>(isa, [&](auto path, Scratch& s) { takeBuffers<decltype(path)>(s, gap); });
}

}  // namespace

// Neighbour labels go into the lanes of a tile, gathered once per call;
// every node label's window is read straight from the image against each
// tile, and its cost with lane j is summed in lane j.
bool pairtableOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot)
{
    if (nlab == 0 || nnbrlab == 0)
        return true;
    const int numPix = M * N;
    const int nterm = 3 * overlapSize(gap);
    bool allocated = false;
    onPath<Kernel::pairtable>(isa, [&](auto path) {
        typedef decltype(path) Path;
        Scratch scratch;
        takeBuffers<Path>(scratch, gap);
        if (!scratch.allocate())
            return;
        allocated = true;
        const PairBuffers b = takeBuffers<Path>(scratch, gap);
        overlapOffsets(ind1, gap, M, numPix, b.offNode);
        overlapOffsets(ind2, gap, M, numPix, b.offNbr);
        prefetchRegion(img, M, N, gap, nlab, lab, nnbrlab, neighbourLabels);
        if (!pairtableWhole<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, nterm, pot))
            pairtableDoubles<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, nterm, 0, nlab, pot);
    });
    return allocated;
}

bool pairtable(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
               const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot)
{
    return pairtableOn(bestIsa(), M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot);
}

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const HostCall call = {"pairtable", prhs};
    const PairArgs a = pairArgs(call, nlhs, nrhs, "nnbrlab", onePerPair);

    double* pot = createResult(plhs, a.nlab * a.nnbrlab);
    if (!pairtable(a.M, a.N, a.img, a.nlab, a.lab, a.nnbrlab, a.neighbourLabels, a.ind1, a.ind2, a.gap, pot))
        raiseOutOfMemory(call, scratchBytes(bestIsa(), a.gap));
}

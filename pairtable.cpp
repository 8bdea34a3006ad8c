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

// What both paths need: the offset lists of the node's and the
// neighbour's mask, and their runs for the whole-number path. The double
// path's tile is taken apart, only when a call needs it.
struct TableBuffers {
    int* offNode;
    int* offNbr;
    OffsetRun* runsNode;
    OffsetRun* runsNbr;
};

// Scratch of every call: the two offset lists and their runs.
inline TableBuffers takeBuffers(Scratch& scratch, int nterm)
{
    TableBuffers b;
    b.offNode = scratch.take<int>(nterm);
    b.offNbr = scratch.take<int>(nterm);
    b.runsNode = scratch.take<OffsetRun>(nterm);
    b.runsNbr = scratch.take<OffsetRun>(nterm);
    return b;
}

template <class Path>
inline double* takeTile(Scratch& scratch, int nterm)
{
    return scratch.take<double>(static_cast<long long>(Path::tileWidth) * nterm);
}

// The double path's tile, in a scratch of its own; null when it cannot be
// had.
template <class Path>
double* doubleTile(Scratch& scratch, int nterm)
{
    takeTile<Path>(scratch, nterm);
    return scratch.allocate() ? takeTile<Path>(scratch, nterm) : nullptr;
}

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

// Neighbour labels whose 16-bit windows are kept at once on the
// whole-number path: 2^17 term pairs, 512 KiB, at most.
inline int wholeBlock(int npair)
{
    const int b = (1 << 17) / npair;
    return b < 1 ? 1 : b;
}

// The double path for node labels l0 .. l0 + nb - 1 against every
// neighbour label.
template <class Path>
void pairtableDoubles(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                      const TableBuffers& b, double* tile, int nterm, int l0, int nb, double* pot)
{
    constexpr int width = Path::tileWidth;
    for (int k0 = 0; k0 < nnbrlab; k0 += width) {
        const int n = nnbrlab - k0 < width ? nnbrlab - k0 : width;
        const int filled = (1 << vectorsIndex(n, Path::lanes)) * Path::lanes;  // the vectors pairTileRows reads
        gatherTile(img, neighbourLabels + k0, n, width, filled, b.offNbr, nterm, tile);
        const PairTile t = {img, nb, lab + l0, b.offNode, tile, width, nterm, k0, n, pot + l0, nlab};
        pairTileRows<Path>(t);
    }
}

// The exact costs of the n node labels in the first V vectors of lanes of a
// 16-bit tile against nk neighbour labels' 16-bit windows: the cost of lane
// j with neighbour k goes to out[k * nlab + j], so each neighbour's costs
// are stored as whole vectors.
template <class Path, int V>
LANES_INLINE void wholeCosts(const short* qtile, const short* nbrRows, int nk, int npair, int n, double* out,
                             int nlab)
{
    typedef typename Path::Ints Ints;
    typedef typename Path::HalfInts HalfInts;
    typedef typename Path::Vec Vec;
    constexpr int perVector = sizeof(Ints) / sizeof(int), perHalf = perVector / 2;
    for (int k = 0; k < nk; ++k) {
        Ints acc[V];
        wholeSums<Path, V>(nbrRows + static_cast<size_t>(k) * 2 * npair, qtile, npair, acc);
        double* dst = out + static_cast<size_t>(k) * nlab;
        if (n == V * perVector) {
            for (int v = 0; v < V; ++v)
                for (int h = 0; h < 2; ++h) {
                    HalfInts half;
                    std::memcpy(&half, reinterpret_cast<const int*>(&acc[v]) + h * perHalf, sizeof half);
                    const Vec d = __builtin_convertvector(half, Vec);
                    std::memcpy(dst + v * perVector + h * perHalf, &d, sizeof d);
                }
        } else {
            int sums[V * perVector];
            std::memcpy(sums, acc, sizeof sums);
            for (int j = 0; j < n; ++j)
                dst[j] = sums[j];
        }
    }
}

// wholeCosts with as few vectors as hold the tile's n lanes.
template <class Path>
inline void wholeTileCosts(const short* qtile, const short* nbrRows, int nk, int npair, int n, double* out, int nlab)
{
    constexpr int perVector = sizeof(typename Path::Ints) / sizeof(int);
    switch (vectorsIndex(n, perVector)) {
    case 0: Path::run([&](auto path) { wholeCosts<decltype(path), 1>(qtile, nbrRows, nk, npair, n, out, nlab); }); break;
    case 1: Path::run([&](auto path) { wholeCosts<decltype(path), 2>(qtile, nbrRows, nk, npair, n, out, nlab); }); break;
    default: Path::run([&](auto path) { wholeCosts<decltype(path), 4>(qtile, nbrRows, nk, npair, n, out, nlab); }); break;
    }
}

// The whole-number path (core/whole.h). When every neighbour value is a
// whole number and they lie within the span, a tile of node labels whose
// values are whole and within the span of every neighbour value has exact
// 32-bit integer sums for costs; any other tile takes the double path.
// Node labels go into the lanes here, so that each neighbour label's costs
// are consecutive in the result. Returns false, having written nothing,
// when the neighbour values do not qualify or the path's scratch cannot be
// had, and, having written some costs, when a tile that must take the
// double path finds no scratch for its tile of doubles.
template <class Path>
bool pairtableWhole(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                    const TableBuffers& b, int nterm, double* pot)
{
    constexpr int width = Path::tileWidth;
    const int nrunNbr = offsetRuns(b.offNbr, nterm, b.runsNbr);
    double lo = __builtin_inf(), hi = -__builtin_inf();
    const double span = wholeSpanLimit(nterm);
    if (!scanWhole(img, nnbrlab, neighbourLabels, b.offNbr, nterm, b.runsNbr, nrunNbr, lo, hi) ||
        !(hi - lo <= span))
        return false;
    const int nrunNode = offsetRuns(b.offNode, nterm, b.runsNode);
    const int npair = (nterm + 1) / 2;
    const int block = nnbrlab < wholeBlock(npair) ? nnbrlab : wholeBlock(npair);
    auto take = [&](Scratch& scratch, short*& qtile, short*& qnode, short*& qnbr) {
        qtile = scratch.take<short>(2LL * npair * width);
        qnode = scratch.take<short>(2LL * npair);
        qnbr = scratch.take<short>(2LL * npair * block);
    };
    Scratch scratch;
    short *qtile, *qnode, *qnbr;
    take(scratch, qtile, qnode, qnbr);
    if (!scratch.allocate())
        return false;
    take(scratch, qtile, qnode, qnbr);
    constexpr int perVector = sizeof(typename Path::Ints) / sizeof(int);
    Scratch doubles;
    double* tile = nullptr;
    for (int k0 = 0; k0 < nnbrlab; k0 += block) {
        const int nk = nnbrlab - k0 < block ? nnbrlab - k0 : block;
        // within [lo, hi], as the scan found
        wholeRows(img, nk, neighbourLabels + k0, b.offNbr, nterm, b.runsNbr, nrunNbr, lo, lo, hi, qnbr,
                  2 * npair, [](int, const short*) {});
        for (int l0 = 0; l0 < nlab; l0 += width) {
            const int n = nlab - l0 < width ? nlab - l0 : width;
            if (!wholeRows(img, n, lab + l0, b.offNode, nterm, b.runsNode, nrunNode, lo, hi - span,
                           lo + span, qnode, 0,
                           [&](int j, const short* row) { interleaveRow(row, j, width, npair, qtile); })) {
                if (k0 > 0)
                    continue;  // done with every neighbour label in the first block
                if (!tile && !(tile = doubleTile<Path>(doubles, nterm)))
                    return false;
                pairtableDoubles<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, tile, nterm, l0, n, pot);
                continue;
            }
            zeroLanes(n, (1 << vectorsIndex(n, perVector)) * perVector, width, npair, qtile);  // as wholeCosts reads
            wholeTileCosts<Path>(qtile, qnbr, nk, npair, n, pot + static_cast<size_t>(k0) * nlab + l0, nlab);
        }
    }
    return true;
}

// What the double path takes, for an out-of-memory error.
long long scratchBytes(Isa isa, int gap)
{
    const int nterm = 3 * overlapSize(gap);
    return scratchBytesOn<Kernel::pairtable>(isa, [&](auto path, Scratch& s) {
        takeBuffers(s, nterm);
        takeTile<decltype(path)>(s, nterm);
    });
}

}  // namespace

// On the double path, neighbour labels go into the lanes of a tile,
// gathered once per call; every node label's window is read straight from
// the image against each tile, and its cost with lane j is summed in lane
// j. The whole-number path tries first.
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
        takeBuffers(scratch, nterm);
        if (!scratch.allocate())
            return;
        const TableBuffers b = takeBuffers(scratch, nterm);
        overlapOffsets(ind1, gap, M, numPix, b.offNode);
        overlapOffsets(ind2, gap, M, numPix, b.offNbr);
        prefetchRegion(img, M, N, gap, nlab, lab, nnbrlab, neighbourLabels);
        if (pairtableWhole<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, nterm, pot)) {
            allocated = true;
            return;
        }
        Scratch doubles;
        double* tile = doubleTile<Path>(doubles, nterm);
        if (!tile)
            return;
        allocated = true;
        pairtableDoubles<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, tile, nterm, 0, nlab, pot);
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

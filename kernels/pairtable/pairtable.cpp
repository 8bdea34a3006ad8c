// pairtable: the pairwise term between a node and one neighbour, the overlap
// cost of every pair of their candidate labels, node label running fastest.
// ind1 marks the shared region in the node's windows, ind2 in the
// neighbour's. Compiled once per path (core/path.h).
#include <cstring>

#include "core/path.h"
#include "core/kernels.h"
#include "core/lanes.h"
#include "core/patch.h"
#include "core/probe.h"
#include "core/scratch.h"
#include "core/wholetable.h"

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

// The costs of node labels l0 .. l1 - 1 against one tile of n neighbour
// labels, held in the first V vectors of lanes, R node labels at a time.
template <class Path, int V, int R>
LANES_INLINE int pairRows(const PairTile& t, int l0, int l1)
{
    typedef typename Path::Vec Vec;
    constexpr int W = Path::lanes;
    int l = l0;
    for (; l + R <= l1; l += R) {
        for (int r = 0; r < R && l + R + r < t.nlab; ++r)
            prefetchWindow(t.img + labelOffset(t.lab[l + R + r]), t.offNode, t.nterm);
        const double* centre[R];
        Vec acc[R][V];
        for (int r = 0; r < R; ++r) {
            centre[r] = t.img + labelOffset(t.lab[l + r]);
            for (int v = 0; v < V; ++v)
                acc[r][v] = Vec{};
        }
        addPairTerms<Vec, V, R>(acc, t.tile, t.width, centre, t.offNode, 0, t.nterm);
        for (int r = 0; r < R; ++r) {
            double sums[V * W];
            for (int v = 0; v < V; ++v)
                storeVec(sums + v * W, acc[r][v]);
            for (int j = 0; j < t.n; ++j)
                t.pot[static_cast<size_t>(t.k0 + j) * t.stride + l + r] = sums[j];
        }
    }
    return l;
}

// Every node label against one tile, as many at a time as the path's
// registers hold R x V sums beside the tile vector and the R window
// values (at most 4), the rest one at a time. Each tile vector is then
// loaded once for R node labels: a full AVX-512 tile (69 KiB for gap 4)
// lies in the second-level cache, whose reads would otherwise bound the
// sums.
template <class Path, int V>
LANES_ROOT void pairRows(const PairTile& t)
{
    constexpr int fit = (Path::registers - 8) / V, R = fit < 1 ? 1 : fit > 4 ? 4 : fit;
    const int l = pairRows<Path, V, R>(t, 0, t.nlab);
    if (R > 1)
        pairRows<Path, V, 1>(t, l, t.nlab);
}

// The rows of one tile with as few vectors as hold its n lanes, so that a
// short tile does not pay for a full one.
template <class Path>
inline void pairTileRows(const PairTile& t)
{
    switch (vectorsIndex(t.n, Path::lanes)) {
    case 0: pairRows<Path, 1>(t); break;
    case 1: pairRows<Path, 2>(t); break;
    case 2: pairRows<Path, 4>(t); break;
    default: pairRows<Path, 8>(t); break;
    }
}

// The double path for node labels l0 .. l0 + nb - 1 against every
// neighbour label.
template <class Path>
void pairtableDoubles(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                      const PairOffsets& b, double* tile, int nterm, int l0, int nb, double* pot)
{
    constexpr int width = Path::tileWidth;
    for (int k0 = 0; k0 < nnbrlab; k0 += width) {
        const int n = nnbrlab - k0 < width ? nnbrlab - k0 : width;
        if (n == width)
            MRF_PROBE(pairDoubleFullTile);
        if (k0 > 0)
            MRF_PROBE(pairDoubleSecondTile);
        const int filled = vectorLanes(n, Path::lanes);  // the vectors pairTileRows reads
        gatherTile(img, neighbourLabels + k0, n, width, filled, b.offNbr, b.runsNbr, b.nrunNbr, nterm, tile);
        const PairTile t = {img, nb, lab + l0, b.offNode, tile, width, nterm, k0, n, pot + l0, nlab};
        pairTileRows<Path>(t);
    }
}

// Stores the first n of V vectors of 32-bit costs as doubles.
template <class Path, int V>
LANES_INLINE void storeCosts(const typename Path::Ints (&acc)[V], int n, double* dst)
{
    typedef typename Path::HalfInts HalfInts;
    typedef typename Path::Vec Vec;
    constexpr int perVector = sizeof(acc[0]) / sizeof(int), perHalf = perVector / 2;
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

// Stores each neighbour label's costs against the first V vectors of a
// whole-number tile (core/wholetable.h) as whole vectors: the cost of lane
// j with neighbour label k of the block goes to out[k * nlab + j].
template <class Path, int V>
struct TileStore {
    double* out;
    int nlab, n;
    template <int K>
    LANES_INLINE void costs(const typename Path::Ints (&acc)[K][V], int k)
    {
        for (int i = 0; i < K; ++i)
            storeCosts<Path, V>(acc[i], n, out + static_cast<size_t>(k + i) * nlab);
    }
};

template <class Path, int V, bool bytes>
LANES_ROOT void tileCosts(const WholeTile& t, double* out, int nlab)
{
    TileStore<Path, V> store = {out, nlab, t.n};
    tileBlock<Path, V, bytes>(t, store);
}

// The costs of a whole-number tile in either form, with as few vectors as
// hold its lanes.
template <class Path, bool bytes>
inline void tileCosts(const WholeTile& t, double* out, int nlab)
{
    switch (intVectorsIndex<Path>(t.n)) {
    case 0: tileCosts<Path, 1, bytes>(t, out, nlab); break;
    case 1: tileCosts<Path, 2, bytes>(t, out, nlab); break;
    default: tileCosts<Path, 4, bytes>(t, out, nlab); break;
    }
}

// The whole-number path: node labels go into the lanes here, so that each
// neighbour label's costs are consecutive in the result; a tile of node
// labels that does not qualify takes the double path, once, against every
// neighbour label. tile() stores a tile's costs, fallback() sums a tile
// that does not qualify on the double path, with a tile of doubles taken
// on its first call; it returns false when that cannot be had.
template <class Path>
struct WholePairs {
    const double* img;
    int nlab;
    const double* lab;
    int nnbrlab;
    const double* neighbourLabels;
    const PairOffsets& b;
    int nterm;
    double* pot;
    Scratch doubles;
    double* doublesTile = nullptr;

    template <bool bytes>
    void tile(const WholeTile& t, int k0, int l0)
    {
        tileCosts<Path, bytes>(t, pot + static_cast<size_t>(k0) * nlab + l0, nlab);
    }
    bool fallback(int k0, int l0, int n)
    {
        if (k0 > 0)
            return true;  // done with every neighbour label in the first block
        if (!doublesTile && !(doublesTile = doubleTile<Path>(doubles, nterm)))
            return false;
        pairtableDoubles<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, doublesTile, nterm, l0, n, pot);
        return true;
    }
};

// Returns false, having written nothing, when the call does not qualify or
// the path's scratch cannot be had, and, having written some costs, when a
// tile that must take the double path finds no scratch for its tile of
// doubles.
template <class Path>
bool pairtableWhole(const double* img, int M, int N, int gap, int nlab, const double* lab, int nnbrlab,
                    const double* neighbourLabels, const PairOffsets& b, int nterm, double* pot)
{
    Scratch held;  // sized only: the offsets, and the tile of doubles that a fallback may take
    takeOffsets(held, nterm);
    takeTile<Path>(held, nterm);
    WholePairs<Path> table = {img, nlab, lab, nnbrlab, neighbourLabels, b, nterm, pot, {}, nullptr};
    return wholeTable<Path>(img, M, N, gap, nlab, lab, nnbrlab, neighbourLabels, b, nterm, held.bytes(), table);
}

// What the double path takes, for an out-of-memory error.
template <class Path>
long long scratchBytes(int gap)
{
    const int nterm = 3 * overlapSize(gap);
    Scratch sizing;
    takeOffsets(sizing, nterm);
    takeTile<Path>(sizing, nterm);
    return sizing.bytes();
}

}  // namespace

// On the double path, neighbour labels go into the lanes of a tile,
// gathered once per call; every node label's window is read straight from
// the image against each tile, and its cost with lane j is summed in lane
// j. The whole-number path tries first.
template <Isa isa>
LANES_ROOT bool pairtableOn(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                            const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                            double* pot, long long* scratchBytesWanted)
{
    typedef typename PathLanes<isa>::Wide Path;
    if (nlab == 0 || nnbrlab == 0)
        return true;
    *scratchBytesWanted = scratchBytes<Path>(gap);
    const int numPix = M * N;
    const int nterm = 3 * overlapSize(gap);
    Scratch scratch;
    takeOffsets(scratch, nterm);
    if (!scratch.allocate())
        return false;
    PairOffsets b = takeOffsets(scratch, nterm);
    makeOffsets(ind1, ind2, gap, M, numPix, nterm, b);
    prefetchRegion(img, M, N, gap, nlab, lab, nnbrlab, neighbourLabels);
    if (pairtableWhole<Path>(img, M, N, gap, nlab, lab, nnbrlab, neighbourLabels, b, nterm, pot))
        return true;
    Scratch doubles;
    double* tile = doubleTile<Path>(doubles, nterm);
    if (!tile)
        return false;
    pairtableDoubles<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, tile, nterm, 0, nlab, pot);
    return true;
}

template bool pairtableOn<pathIsa>(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                                   const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                                   double* pot, long long* scratchBytesWanted);

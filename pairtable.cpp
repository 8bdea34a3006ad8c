// pairtable: the pairwise term between a node and one neighbour, the overlap
// cost of every pair of their candidate labels, node label running fastest.
// ind1 marks the shared region in the node's windows, ind2 in the
// neighbour's.
#include <cstring>
#include <type_traits>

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

// The double path for node labels l0 .. l0 + nb - 1 against every
// neighbour label.
template <class Path>
void pairtableDoubles(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                      const TableBuffers& b, double* tile, int nterm, int l0, int nb, double* pot)
{
    constexpr int width = Path::tileWidth;
    for (int k0 = 0; k0 < nnbrlab; k0 += width) {
        const int n = nnbrlab - k0 < width ? nnbrlab - k0 : width;
        const int filled = vectorLanes(n, Path::lanes);  // the vectors pairTileRows reads
        gatherTile(img, neighbourLabels + k0, n, width, filled, b.offNbr, nterm, tile);
        const PairTile t = {img, nb, lab + l0, b.offNode, tile, width, nterm, k0, n, pot + l0, nlab};
        pairTileRows<Path>(t);
    }
}

// One tile of n node labels on the whole-number path, in the 16-bit form
// and, where the call allows it, the byte form (core/whole.h), against a
// block of nk neighbour labels in the same forms. The cost of lane j with
// neighbour k goes to out[k * nlab + j], so each neighbour's costs are
// stored as whole vectors.
struct WholeTile {
    short* qtile;
    unsigned char* btile;
    int* cA;  // sum A^2 - 256 A of each lane
    short* nbrRows;
    signed char* nbrBytes;
    int* cB;  // sum B^2 of each neighbour label
    int nk, npair, nquad, rowLen, n;
    double* out;
    int nlab;
};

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

// The costs of neighbour labels k .. k + K - 1 against the tile's first V
// vectors of lanes, in either form.
template <class Path, int V, int K, bool bytes>
LANES_INLINE void tileRows(const WholeTile& t, int k)
{
    typedef typename Path::Ints Ints;
    typedef typename Path::UInts UInts;
    Ints acc[K][V];
    if constexpr (bytes) {
        const void* rows[K];
        for (int i = 0; i < K; ++i)
            rows[i] = t.nbrBytes + static_cast<size_t>(k + i) * t.rowLen;
        tileSums<Path, V, K>(rows, t.btile, t.nquad, acc,
                             [](Ints& sum, const typename Path::Words& a, const typename Path::Words& b) {
                                 Path::addByteDots(sum, a, b);
                             });
        UInts cA[V];
        std::memcpy(cA, t.cA, sizeof cA);
        for (int i = 0; i < K; ++i)
            for (int v = 0; v < V; ++v)
                acc[i][v] = (Ints)(cA[v] + static_cast<unsigned>(t.cB[k + i]) - 2u * (UInts)acc[i][v]);
    } else {
        const short* rows[K];
        for (int i = 0; i < K; ++i)
            rows[i] = t.nbrRows + static_cast<size_t>(k + i) * t.rowLen;
        wholeSums<Path, V, K>(rows, t.qtile, t.npair, acc);
    }
    for (int i = 0; i < K; ++i)
        storeCosts<Path, V>(acc[i], t.n, t.out + static_cast<size_t>(k + i) * t.nlab);
}

// The tile's first V vectors of lanes against every neighbour label of the
// block, two at a time.
template <class Path, int V, bool bytes>
LANES_INLINE void tileBlock(const WholeTile& t)
{
    int k = 0;
    for (; k + 2 <= t.nk; k += 2)
        tileRows<Path, V, 2, bytes>(t, k);
    if (k < t.nk)
        tileRows<Path, V, 1, bytes>(t, k);
}

// The tile's costs in either form, with as few vectors as hold its n lanes.
template <class Path, bool bytes>
inline void tileCosts(const WholeTile& t)
{
    auto costs = [&](auto path, auto vectors) {
        typedef decltype(path) P;
        constexpr int V = decltype(vectors)::value;
        tileBlock<P, V, bytes>(t);
    };
    constexpr int perVector = sizeof(typename Path::Ints) / sizeof(int);
    switch (vectorsIndex(t.n, perVector)) {
    case 0: Path::run([&](auto path) { costs(path, std::integral_constant<int, 1>{}); }); break;
    case 1: Path::run([&](auto path) { costs(path, std::integral_constant<int, 2>{}); }); break;
    default: Path::run([&](auto path) { costs(path, std::integral_constant<int, 4>{}); }); break;
    }
}

// The whole-number path (core/whole.h). When every neighbour value is a
// whole number and they lie within the span, a tile of node labels whose
// values are whole and within the span of every neighbour value has exact
// 32-bit integer sums for costs, in the byte form where the path has it
// and the tile's and the neighbours' values allow it; any other tile takes
// the double path. Node labels go into the lanes here, so that each
// neighbour label's costs are consecutive in the result. Returns false,
// having written nothing, when the neighbour values do not qualify or the
// path's scratch cannot be had, and, having written some costs, when a
// tile that must take the double path finds no scratch for its tile of
// doubles.
template <class Path>
bool pairtableWhole(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                    const TableBuffers& b, int nterm, double* pot)
{
    constexpr int width = Path::tileWidth;
    constexpr int perVector = sizeof(typename Path::Ints) / sizeof(int);
    const int nrunNbr = offsetRuns(b.offNbr, nterm, b.runsNbr);
    double lo = __builtin_inf(), hi = -__builtin_inf();
    // The first neighbour window before anything is allocated: calls on
    // real values end here.
    if (!scanWhole(img, 1, neighbourLabels, b.offNbr, nterm, b.runsNbr, nrunNbr, lo, hi))
        return false;
    const int npair = (nterm + 1) / 2, nquad = (nterm + 3) / 4, rowLen = (nterm + 7) / 8 * 8;
    // At most 512 KiB of neighbour rows, in both forms where the path has
    // the byte form.
    const long long rowBytes = Path::byteDots ? 3LL * rowLen + 4 : 2LL * rowLen;
    const int most = (1 << 19) / rowBytes > 0 ? static_cast<int>((1 << 19) / rowBytes) : 1;
    const int block = nnbrlab < most ? nnbrlab : most;
    WholeTile t = {};
    short* qnode;
    auto take = [&](Scratch& scratch) {
        t.qtile = scratch.take<short>(2LL * npair * width);
        qnode = scratch.take<short>(rowLen);
        t.nbrRows = scratch.take<short>(static_cast<long long>(rowLen) * block);
        if (Path::byteDots) {
            t.btile = scratch.take<unsigned char>(4LL * nquad * width);
            t.cA = scratch.take<int>(width);
            t.nbrBytes = scratch.take<signed char>(static_cast<long long>(rowLen) * block);
            t.cB = scratch.take<int>(block);
        }
    };
    Scratch scratch;
    take(scratch);
    if (!scratch.allocate())
        return false;
    take(scratch);
    // Values are kept as differences from base, a neighbour value. When
    // one block holds every neighbour label, their rows are made as they
    // are scanned; a value more than 2^15 from base cannot qualify.
    const double base = lo, span = wholeSpanLimit(nterm);
    const bool oneBlock = block == nnbrlab;
    auto none = [](int, const short*) {};
    if (oneBlock) {
        Extent seen(lo, hi);
        if (!wholeRows(img, nnbrlab, neighbourLabels, b.offNbr, nterm, b.runsNbr, nrunNbr, base, base - 32767.0,
                       base + 32767.0, &seen, t.nbrRows, rowLen, rowLen, none))
            return false;
        seen.get(lo, hi);
    } else if (!scanWhole(img, nnbrlab - 1, neighbourLabels + 1, b.offNbr, nterm, b.runsNbr, nrunNbr, lo, hi)) {
        return false;
    }
    if (!(hi - lo <= span))
        return false;
    const int nrunNode = offsetRuns(b.offNode, nterm, b.runsNode);
    // The byte form needs every cost of values 255 apart to stay below 2^31.
    const bool bytes = Path::byteDots && hi - lo <= 255.0 && span >= 255.0;
    const int shift = bytes ? static_cast<int>(base - byteBase(lo, hi)) : 0;
    t.npair = npair;
    t.nquad = nquad;
    t.rowLen = rowLen;
    t.nlab = nlab;
    Scratch doubles;
    double* tile = nullptr;
    for (int k0 = 0; k0 < nnbrlab; k0 += block) {
        t.nk = nnbrlab - k0 < block ? nnbrlab - k0 : block;
        if (!oneBlock)  // within [lo, hi], as the scan found
            wholeRows(img, t.nk, neighbourLabels + k0, b.offNbr, nterm, b.runsNbr, nrunNbr, base, lo, hi, nullptr,
                      t.nbrRows, rowLen, rowLen, none);
        for (int k = 0; bytes && k < t.nk; ++k)
            t.cB[k] = neighbourBytes(t.nbrRows + static_cast<size_t>(k) * rowLen, nterm, rowLen, shift,
                                     t.nbrBytes + static_cast<size_t>(k) * rowLen);
        for (int l0 = 0; l0 < nlab; l0 += width) {
            const int n = nlab - l0 < width ? nlab - l0 : width;
            bool tileBytes = bytes;
            if (!wholeRows(img, n, lab + l0, b.offNode, nterm, b.runsNode, nrunNode, base, hi - span, lo + span,
                           nullptr, qnode, rowLen, 0, [&](int j, const short* row) {
                               interleaveRow(row, j, width, npair, t.qtile);
                               if (tileBytes)
                                   tileBytes = nodeBytes(row, nterm, nquad, shift, j, width, t.btile, t.cA[j]);
                           })) {
                if (k0 > 0)
                    continue;  // done with every neighbour label in the first block
                if (!tile && !(tile = doubleTile<Path>(doubles, nterm)))
                    return false;
                pairtableDoubles<Path>(img, nlab, lab, nnbrlab, neighbourLabels, b, tile, nterm, l0, n, pot);
                continue;
            }
            const int filled = vectorLanes(n, perVector);  // the lanes the sums read
            t.n = n;
            t.out = pot + static_cast<size_t>(k0) * nlab + l0;
            if constexpr (Path::byteDots) {
                if (tileBytes) {
                    zeroLanes(n, filled, width, nquad, t.btile);
                    for (int j = n; j < filled; ++j)
                        t.cA[j] = 0;
                    tileCosts<Path, true>(t);
                    continue;
                }
            }
            zeroLanes(n, filled, width, npair, t.qtile);
            tileCosts<Path, false>(t);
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

// Tables of whole-number costs (core/whole.h): the cost of every node label
// against every neighbour label as an exact 32-bit integer sum. Node labels
// go into the lanes of a tile, a tile at a time, and the neighbour labels'
// windows are converted once, in blocks, so that the costs of one
// neighbour label against a tile come out as whole vectors. pairtable
// stores them; minpaircost keeps the least of each lane.
#pragma once

#include <cstring>
#include <type_traits>

#include "isa.h"
#include "lanes.h"
#include "patch.h"
#include "scratch.h"
#include "whole.h"

// The offset lists of the node's and the neighbour's mask, and their runs.
struct TableOffsets {
    int* offNode;
    int* offNbr;
    OffsetRun* runsNode;
    OffsetRun* runsNbr;
};

inline TableOffsets takeOffsets(Scratch& scratch, int nterm)
{
    TableOffsets b;
    b.offNode = scratch.take<int>(nterm);
    b.offNbr = scratch.take<int>(nterm);
    b.runsNode = scratch.take<OffsetRun>(nterm);
    b.runsNbr = scratch.take<OffsetRun>(nterm);
    return b;
}

// One tile of n node labels, in the 16-bit form and, where the call allows
// it, the byte form (core/whole.h), against a block of nk neighbour labels
// in the same forms.
struct WholeTile {
    short* qtile;
    unsigned char* btile;
    int* cA;  // sum A^2 - 256 A of each lane
    short* nbrRows;
    signed char* nbrBytes;
    int* cB;  // sum B^2 of each neighbour label
    int nk, npair, nquad, rowLen, n;
};

// The costs of neighbour labels k .. k + K - 1 of the block against the
// tile's first V vectors of lanes, in either form.
template <class Path, int V, int K, bool bytes>
LANES_INLINE void tileRowCosts(const WholeTile& t, int k, typename Path::Ints (&acc)[K][V])
{
    typedef typename Path::Ints Ints;
    typedef typename Path::UInts UInts;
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
}

// Calls costs(acc, k) with the costs acc[K][V] of neighbour labels k ..
// k + K - 1 against the tile's first V vectors of lanes, for every
// neighbour label of the block, two at a time.
template <class Path, int V, bool bytes, class Costs>
LANES_INLINE void tileBlock(const WholeTile& t, Costs&& costs)
{
    typedef typename Path::Ints Ints;
    int k = 0;
    for (; k + 2 <= t.nk; k += 2) {
        Ints acc[2][V];
        tileRowCosts<Path, V, 2, bytes>(t, k, acc);
        costs(acc, k);
    }
    if (k < t.nk) {
        Ints acc[1][V];
        tileRowCosts<Path, V, 1, bytes>(t, k, acc);
        costs(acc, k);
    }
}

// Runs f(path, V) on the path with V (1, 2 or 4, as a type's value) the
// fewest vectors of 32-bit lanes that hold n lanes, so that a short tile
// does not pay for a full one.
template <class Path, class F>
inline void withIntVectors(int n, F&& f)
{
    constexpr int perVector = sizeof(typename Path::Ints) / sizeof(int);
    switch (vectorsIndex(n, perVector)) {
    case 0: Path::run([&](auto path) { f(path, std::integral_constant<int, 1>{}); }); break;
    case 1: Path::run([&](auto path) { f(path, std::integral_constant<int, 2>{}); }); break;
    default: Path::run([&](auto path) { f(path, std::integral_constant<int, 4>{}); }); break;
    }
}

// The table on the whole-number path. When every neighbour value is a
// whole number and they lie within the span, a tile of node labels whose
// values are whole and within the span of every neighbour value has exact
// 32-bit integer sums for costs, in the byte form where the path has it
// and the tile's and the neighbours' values allow it. For each block of
// neighbour labels from k0 on and tile of node labels from l0 on,
// tile(t, bytes, k0, l0) is called with the tile ready (bytes a type
// whose value is the form), or, for a tile that does not qualify,
// fallback(k0, l0, n), which returns false when it cannot go on. Returns
// false, having called neither, when the neighbour values do not qualify
// or the scratch cannot be had, and when a fallback does.
template <class Path, class Tile, class Fallback>
bool wholeTable(const double* img, int nlab, const double* lab, int nnbrlab, const double* neighbourLabels,
                const TableOffsets& b, int nterm, Tile&& tile, Fallback&& fallback)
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
                if (!fallback(k0, l0, n))
                    return false;
                continue;
            }
            const int filled = vectorLanes(n, perVector);  // the lanes the sums read
            t.n = n;
            if constexpr (Path::byteDots) {
                if (tileBytes) {
                    zeroLanes(n, filled, width, nquad, t.btile);
                    for (int j = n; j < filled; ++j)
                        t.cA[j] = 0;
                    tile(static_cast<const WholeTile&>(t), std::true_type{}, k0, l0);
                    continue;
                }
            }
            zeroLanes(n, filled, width, npair, t.qtile);
            tile(static_cast<const WholeTile&>(t), std::false_type{}, k0, l0);
        }
    }
    return true;
}

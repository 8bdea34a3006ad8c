// Tables of whole-number costs (core/whole.h): the cost of every node label
// against every neighbour label as an exact 32-bit integer sum. Node labels
// go into the lanes of a tile, a tile at a time, and the neighbour labels'
// windows are converted once, in blocks, so that the costs of one
// neighbour label against a tile come out as whole vectors. pairtable
// stores them; minpaircost keeps the least of each lane.
#pragma once

#include <cstring>

#include "path.h"
#include "lanes.h"
#include "patch.h"
#include "probe.h"
#include "scratch.h"
#include "whole.h"

namespace {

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
        tileSums<Path, V, K, true>(rows, t.btile, t.nquad, acc);
        UInts cA[V];
        std::memcpy(cA, t.cA, sizeof cA);
        for (int i = 0; i < K; ++i)
            for (int v = 0; v < V; ++v)
                acc[i][v] = (Ints)(cA[v] + static_cast<unsigned>(t.cB[k + i]) - 2u * (UInts)acc[i][v]);
    } else {
        const void* rows[K];
        for (int i = 0; i < K; ++i)
            rows[i] = t.nbrRows + static_cast<size_t>(k + i) * t.rowLen;
        tileSums<Path, V, K, false>(rows, t.qtile, t.npair, acc);
    }
}

// Hands table.costs(acc, k) the costs acc[K][V] of neighbour labels k ..
// k + K - 1 against the tile's first V vectors of lanes, for every
// neighbour label of the block, two at a time.
template <class Path, int V, bool bytes, class Table>
LANES_INLINE void tileBlock(const WholeTile& t, Table& table)
{
    typedef typename Path::Ints Ints;
    int k = 0;
    for (; k + 2 <= t.nk; k += 2) {
        Ints acc[2][V];
        tileRowCosts<Path, V, 2, bytes>(t, k, acc);
        table.costs(acc, k);
    }
    if (k < t.nk) {
        Ints acc[1][V];
        tileRowCosts<Path, V, 1, bytes>(t, k, acc);
        table.costs(acc, k);
    }
}

// Which of the functions for 1, 2 or 4 vectors of 32-bit lanes serves a
// tile of n lanes (index 0 to 2), so that a short tile does not pay for a
// full one.
template <class Path>
inline int intVectorsIndex(int n)
{
    const int index = vectorsIndex(n, sizeof(typename Path::Ints) / sizeof(int));
    return index < 2 ? index : 2;
}

// Node windows read from a 16-bit box of the image. Node labels that come
// in the order of their centres (every window of a region) have windows
// that overlap heavily, so converting once the box of the image that holds
// a block's windows costs far less than converting each window's values;
// each window then copies its runs from the box, eight values at a time. A
// value that does not qualify becomes a mark, and a window holding one
// does not qualify.
constexpr int boxLabels = 512;  // node labels per block, a whole number of tiles on every path

// Converts the box, four values at a time: a whole value within [vlo, vhi]
// as its difference from base, any other as the mark.
inline void convertBox(const double* img, int M, int numPix, const ImageBox& box, double base, double vlo,
                       double vhi, short* q)
{
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < box.cols; ++c) {
            const double* src = img + static_cast<size_t>(k) * numPix + static_cast<size_t>(box.c0 + c) * M + box.r0;
            short* dst = q + (static_cast<size_t>(k) * box.cols + c) * box.rows;
            int i = 0;
            for (; i + 4 <= box.rows; i += 4) {
                Quad v;
                std::memcpy(&v, src + i, sizeof v);
                QuadMask taken;
                const QuadWords words = markedWords<QuadWords, QuadInts>(v, base, vlo, vhi, taken);
                std::memcpy(dst + i, &words, sizeof words);
            }
            for (; i < box.rows; ++i) {
                int taken;
                dst[i] = markedWord(src[i], base, vlo, vhi, taken);
            }
        }
    std::memset(q + box.values, 0, boxSlack * sizeof(short));
}

// wholeRows for n labels from the box, by its chunks: each label's row
// (rowLen values and boxSlack more that a copy may write) at q, done(l,
// row) called once it is complete. Returns false, after the first label
// that has one, when a value is a mark.
template <class Done>
inline bool boxRows(const short* boxed, const ImageBox& box, int M, int n, const double* labels,
                    const BoxChunk* chunks, int nchunk, int nterm, short* q, int rowLen, Done&& done)
{
    const EightWords index = {0, 1, 2, 3, 4, 5, 6, 7};
    const double invM = 1.0 / M;
    for (int l = 0; l < n; ++l) {
        int r, c;
        offsetPlace(labelOffset(labels[l]), M, invM, r, c);
        const short* centre = boxed + (r - box.r0) + static_cast<size_t>(c - box.c0) * box.rows;
        EightWords marked = {};
        for (int i = 0; i < nchunk; ++i) {  // in term order, so that each copy's surplus is overwritten
            EightWords v;
            std::memcpy(&v, centre + chunks[i].off, sizeof v);
            std::memcpy(q + chunks[i].w, &v, sizeof v);
            marked |= (v == wholeMark) & (index < static_cast<short>(chunks[i].n));
        }
        for (int w = nterm; w < rowLen; ++w)
            q[w] = 0;
        long long halves[2];
        std::memcpy(halves, &marked, sizeof halves);
        if (halves[0] | halves[1])
            return false;
        done(l, q);
    }
    return true;
}

// The table on the whole-number path. When every neighbour value is a
// whole number and they lie within the span, a tile of node labels whose
// values are whole and within the span of every neighbour value has exact
// 32-bit integer sums for costs, in the byte form where the path has it
// and the tile's and the neighbours' values allow it. For each block of
// neighbour labels from k0 on and tile of node labels from l0 on,
// table.tile<bytes>(t, k0, l0) is called with the tile ready (bytes the
// form), or, for a tile that does not qualify, table.fallback(k0, l0, n),
// which returns false when it cannot go on. Returns false, having called
// neither, when the neighbour values do not qualify or the scratch cannot
// be had, and when a fallback does. The scratch the
// caller holds, or its fallback may take, while the table's is taken,
// `reserved` bytes, counts against the budget of the box.
template <class Path, class Table>
bool wholeTable(const double* img, int M, int N, int gap, int nlab, const double* lab, int nnbrlab,
                const double* neighbourLabels, const PairOffsets& b, int nterm, long long reserved, Table& table)
{
    constexpr int width = Path::tileWidth;
    constexpr int perVector = sizeof(typename Path::Ints) / sizeof(int);
    double lo = __builtin_inf(), hi = -__builtin_inf();
    // The first neighbour window before anything is allocated: calls on
    // real values end here.
    if (!scanWhole(img, 1, neighbourLabels, b.offNbr, nterm, b.runsNbr, b.nrunNbr, lo, hi))
        return false;
    const int npair = (nterm + 1) / 2, nquad = (nterm + 3) / 4, rowLen = (nterm + 7) / 8 * 8;
    // At most 512 KiB of neighbour rows, in both forms where the path has
    // the byte form.
    const long long rowBytes = Path::byteDots ? 3LL * rowLen + 4 : 2LL * rowLen;
    const int most = (1 << 19) / rowBytes > 0 ? static_cast<int>((1 << 19) / rowBytes) : 1;
    const int block = nnbrlab < most ? nnbrlab : most;
    const bool oneBlock = block == nnbrlab;
    // A box for the blocks of node labels whose windows it holds in fewer
    // values than they read, when one block holds every neighbour label
    // (the node labels are met once), at most what the budget leaves.
    long long boxNeed = 0;
    for (int l0 = 0; oneBlock && l0 < nlab; l0 += boxLabels) {
        const int nb = nlab - l0 < boxLabels ? nlab - l0 : boxLabels;
        const long long values = imageBox(M, N, gap, nb, lab + l0).values;
        if (2 * values < static_cast<long long>(nb) * nterm && values > boxNeed)
            boxNeed = values;
    }
    WholeTile t = {};
    short* qnode;
    short* boxed = nullptr;
    BoxChunk* chunks = nullptr;
    int nchunk = 0;
    long long boxCapacity = 0;
    auto take = [&](Scratch& scratch) {
        t.qtile = scratch.take<short>(2LL * npair * width);
        qnode = scratch.take<short>(rowLen + boxSlack);
        t.nbrRows = scratch.take<short>(static_cast<long long>(rowLen) * block);
        if (Path::byteDots) {
            t.btile = scratch.take<unsigned char>(4LL * nquad * width);
            t.cA = scratch.take<int>(width);
            t.nbrBytes = scratch.take<signed char>(static_cast<long long>(rowLen) * block);
            t.cB = scratch.take<int>(block);
        }
        if (boxNeed > 0) {
            chunks = scratch.take<BoxChunk>(nterm);
            if (!boxCapacity) {
                const long long left = (scratchBudget - reserved - scratch.bytes()) / 2 - boxSlack;
                boxCapacity = left < 0 ? 0 : left < boxNeed ? left : boxNeed;
            }
            boxed = scratch.take<short>(boxCapacity + boxSlack);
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
    auto none = [](int, const short*) {};
    if (oneBlock) {
        Extent seen(lo, hi);
        if (!wholeRows(img, nnbrlab, neighbourLabels, b.offNbr, nterm, b.runsNbr, b.nrunNbr, base, base - 32767.0,
                       base + 32767.0, &seen, t.nbrRows, rowLen, rowLen, none))
            return false;
        seen.get(lo, hi);
    } else if (!scanWhole(img, nnbrlab - 1, neighbourLabels + 1, b.offNbr, nterm, b.runsNbr, b.nrunNbr, lo, hi)) {
        return false;
    }
    if (!(hi - lo <= span)) {
        MRF_PROBE(wholeSpreadWide);
        return false;
    }
    if (hi - lo == span)
        MRF_PROBE(wholeSpanEdge);
    const bool bytes = Path::byteDots && byteFormFits(hi - lo, span, rowLen);
    const int shift = bytes ? static_cast<int>(base - byteBase(lo, hi)) : 0;
    t.npair = npair;
    t.nquad = nquad;
    t.rowLen = rowLen;
    for (int k0 = 0; k0 < nnbrlab; k0 += block) {
        t.nk = nnbrlab - k0 < block ? nnbrlab - k0 : block;
        if (k0 > 0)
            MRF_PROBE(wholeSecondBlock);
        if (!oneBlock)  // within [lo, hi], as the scan found
            wholeRows(img, t.nk, neighbourLabels + k0, b.offNbr, nterm, b.runsNbr, b.nrunNbr, base, lo, hi, nullptr,
                      t.nbrRows, rowLen, rowLen, none);
        for (int k = 0; bytes && k < t.nk; ++k)
            t.cB[k] = neighbourBytes(t.nbrRows + static_cast<size_t>(k) * rowLen, nterm, rowLen, shift,
                                     t.nbrBytes + static_cast<size_t>(k) * rowLen);
        ImageBox box = {};
        bool inBox = false;
        for (int l0 = 0; l0 < nlab; l0 += width) {
            const int n = nlab - l0 < width ? nlab - l0 : width;
            if (n == width)
                MRF_PROBE(wholeFullTile);
            if (l0 > 0)
                MRF_PROBE(wholeSecondTile);
            if (boxed && l0 % boxLabels == 0) {
                const int nb = nlab - l0 < boxLabels ? nlab - l0 : boxLabels;
                box = imageBox(M, N, gap, nb, lab + l0);
                inBox = 2 * box.values < static_cast<long long>(nb) * nterm && box.values <= boxCapacity;
                if (inBox) {
                    convertBox(img, M, M * N, box, base, hi - span, lo + span, boxed);
                    nchunk = boxChunks(b.offNode, b.runsNode, b.nrunNode, M, M * N, gap, box, 8, chunks);
                }
            }
            // A tile in the byte form needs no 16-bit lanes: they are made
            // only from the first label outside the bytes on, and then for
            // the labels before it, read a second time.
            bool tileBytes = bytes;
            int wordsFrom = 0;
            auto done = [&](int j, const short* row) {
                if (tileBytes && !(tileBytes = nodeBytes(row, nterm, nquad, shift, j, width, t.btile, t.cA[j])))
                    wordsFrom = j;
                if (!tileBytes)
                    interleaveRow(row, j, width, npair, t.qtile);
            };
            auto rows = [&](int count, auto&& rowDone) {
                return inBox ? boxRows(boxed, box, M, count, lab + l0, chunks, nchunk, nterm, qnode, rowLen, rowDone)
                             : wholeRows(img, count, lab + l0, b.offNode, nterm, b.runsNode, b.nrunNode, base,
                                         hi - span, lo + span, nullptr, qnode, rowLen, 0, rowDone);
            };
            if (!rows(n, done)) {
                if (!table.fallback(k0, l0, n))
                    return false;
                continue;
            }
            if (!tileBytes && wordsFrom > 0) {
                MRF_PROBE(byteMidTile);
                rows(wordsFrom, [&](int j, const short* row) { interleaveRow(row, j, width, npair, t.qtile); });
            }
            const int filled = vectorLanes(n, perVector);  // the lanes the sums read
            t.n = n;
            if constexpr (Path::byteDots) {
                if (tileBytes) {
                    zeroLanes(n, filled, width, nquad, t.btile);
                    for (int j = n; j < filled; ++j)
                        t.cA[j] = 0;
                    table.template tile<true>(static_cast<const WholeTile&>(t), k0, l0);
                    continue;
                }
            }
            zeroLanes(n, filled, width, npair, t.qtile);
            table.template tile<false>(static_cast<const WholeTile&>(t), k0, l0);
        }
    }
    return true;
}

}  // namespace

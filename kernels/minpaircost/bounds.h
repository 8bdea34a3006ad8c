// The lower bounds of minpaircost: pixel values mapped to 16-bit integers,
// and the integer sums that prove a pair of windows cannot lower a node
// label's minimum. Used by minpaircost.cpp alone.
#pragma once

#include <cstring>

#include "core/path.h"
#include "core/lanes.h"
#include "core/patch.h"
#include "core/whole.h"

namespace {


// ---------------------------------------------------------------------------
// Lower bounds.
//
// A pixel value v becomes the integer q(v) = trunc(clamp((v - lo) * scale,
// 0, range)), where lo is the smallest finite value of the neighbour
// labels' windows and scale a power of two that maps their span onto
// 0 .. range. (Only the neighbour windows are scanned: there are few of
// them in the calls that have many node labels. A node value outside the
// span is clamped, which only shrinks its differences, and counts as not
// mapped exactly.) For two windows, the bound sum D adds (q(a) - q(b))^2
// over their n terms. When every value of both windows maps to an integer
// exactly, D is the exact sum of their squared differences times scale^2.
// Otherwise each q(v) lies less than 1 below the clamped value it
// truncates, and that value within 2^-37 of the exact one, so by the
// triangle inequality in n dimensions the exact sum times scale^2 exceeds
// (sqrt(D) - sqrt(n) (1 + 2^-37))^2: boundProof turns a limit for the
// exact sum into one for D. No term needs a slack of its own.
//
// The double sum the algorithm defines adds rounded squares of rounded
// differences, all non-negative; each of its n + 3 roundings per term loses
// at most a factor 1 - 2^-53, and underflow at most 2^-1074 per term, so
// the double cost is at least the exact sum (1 - 2^-20) - 2^-1042
// (n < 2^31). A pair whose exact sum times scale^2 reaches the limit of
// boundLimit therefore costs at least the minimum and cannot lower it; a
// NaN or infinite cost never can either, whatever its bound says.
// ---------------------------------------------------------------------------

// Bound sums stay below 2^29 (see boundRange); lanes without a pair start
// at boundNever and never fall below a limit.
constexpr int boundNever = 1 << 30;

// The largest range of quantized values for which n_pad squared
// differences sum below 2^29, at most 32767 so that differences fit 16 bits.
inline int boundRange(int nPad)
{
    int lo = 0, hi = 32767;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (static_cast<long long>(mid) * mid * nPad <= (1LL << 29))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The mapping of pixel values to 16-bit integers for one call.
struct Quantizer {
    double lo = 0.0;
    double scale = 0.0;  // 0 when no bound is possible: every q is 0
    double scale2 = 0.0;
    double range = 0.0;
    // Every finite neighbour value is a whole number of magnitude 2^51 at
    // most, so that differences of such values are exact.
    bool whole = false;

    // x = (v - lo) * scale, and c that clamped to 0 .. range: q(v) is c
    // truncated, and v maps exactly when that is x itself. NaN maps to 0
    // and infinity to an end of the range: a pair holding either never
    // wins, so its bound does not matter. For a double or a vector of them.
    template <class T>
    LANES_INLINE void scaled(const T& v, T& x, T& c) const
    {
        const T zero = T{}, top = T{} + range;
        x = (v - lo) * scale;
        c = x > zero ? x : zero;
        c = c < top ? c : top;
    }

    // q(v); sets inexact unless v maps exactly.
    LANES_INLINE short operator()(double v, int& inexact) const
    {
        double x, c;
        scaled(v, x, c);
        const int q = static_cast<int>(c);
        inexact |= q != x;
        return static_cast<short>(q);
    }
};

// lo and the largest scale (a power of two between 2^-500 and 2^500) with
// (hi - lo) * scale <= range, over the finite values of the neighbour
// labels' overlap buffers (read by the runs of offNbr), and whether they
// are all whole. With no finite value, or a span that overflows, scale
// stays 0.
inline Quantizer quantizer(const double* img, int L, const double* neighbourLabels, const int* offNbr, int nterm,
                           const OffsetRun* runs, int nrun, int range)
{
    const double inf = __builtin_inf();
    Extent seen(inf, -inf);
    QuadMask quadNotWhole = {};
    int notWhole = 0;
    for (int k = 0; k < L; ++k) {
        if (k + 2 < L)
            prefetchWindow(img + labelOffset(neighbourLabels[k + 2]), offNbr, nterm);
        forWindowRuns(img + labelOffset(neighbourLabels[k]), offNbr, runs, nrun, [&](const auto& v, int) {
            // v - v is 0 for a finite v and NaN otherwise, which the
            // extent passes over (only the sign of a zero may change).
            seen.note(v + (v - v));
            if constexpr (sizeof v == sizeof(Quad)) {
                QuadMask whole;
                wholeLanes(v, whole);
                quadNotWhole |= (v - v == 0.0) & ~whole;
            } else {
                notWhole |= (v - v == 0.0) & notWholeValue(v);
            }
        });
    }
    for (int e = 0; e < 4; ++e)
        notWhole |= quadNotWhole[e] != 0;
    double lo, hi;
    seen.get(lo, hi);
    Quantizer q;
    q.range = range;
    const double span = hi - lo;
    if (!(span >= 0.0 && span <= __DBL_MAX__))
        return q;
    q.lo = lo;
    double scale = 1.0;
    while (span * scale > range && scale > 0x1p-500)
        scale *= 0.5;
    while (span * scale * 2.0 <= range && scale < 0x1p500)
        scale *= 2.0;
    if (span * scale > range)
        return q;
    q.scale = scale;
    q.scale2 = scale * scale;
    q.whole = !notWhole;
    return q;
}

// The smallest exact sum times scale^2 that proves a pair cannot lower
// minErr (see the note above): boundNever when no sum can prove it, 0 when
// minErr is 0 and nothing can lower it.
inline int boundLimit(double minErr, double scale2)
{
    if (!(minErr > 0.0))
        return 0;
    if (minErr < 0x1p-1000)
        return boundNever;
    const double x = minErr * scale2 * (1.0 + 0x1p-18);
    return x < boundNever - 2 ? static_cast<int>(x) + 2 : boundNever;
}

// sqrt(n) for n terms summed, with room for the roundings of boundProof.
inline double proofRoot(int n) { return __builtin_sqrt(static_cast<double>(n)) * (1.0 + 0x1p-30); }

// The smallest bound sum D of n terms that proves an exact sum times
// scale^2 of at least limit, 0 < limit < boundNever, when some value does
// not map exactly (see the note above), from the square root of limit and
// proofRoot(n).
inline int boundProof(double rootLimit, double rootTerms)
{
    const double r = rootLimit + rootTerms;
    const double x = r * r;
    return x < boundNever - 2 ? static_cast<int>(x) + 2 : boundNever;
}

// boundProof for a limit, or the limit itself when every value maps
// exactly, and for 0 and boundNever.
inline int proofOf(int limit, bool exact, double rootTerms)
{
    return exact || limit == 0 || limit == boundNever
               ? limit
               : boundProof(__builtin_sqrt(static_cast<double>(limit)), rootTerms);
}

constexpr int boundVectors = 4;  // vectors of bound sums per tile
// Bound sums kept per node label: one per lane of the widest tile of the
// paths this kernel takes (AVX2's).
constexpr int boundsPerLabel = 32;
// Term pairs between two looks at the bound sums.
constexpr int boundCheck = 16;

// What bounded holds for a node label of a tile: no bound sum below the
// limit, or some, of a pair all of whose values map exactly or not.
constexpr unsigned char boundedNone = 0, boundedInexactly = 1, boundedExactly = 2;

// Flags of a node label: every value of its window mapped exactly, and
// every value is also a whole number of magnitude 2^51 at most.
constexpr unsigned char nodeMapsExactly = 1, nodeWhole = 2;

// The flags of a window of which some value did not map exactly (inexact)
// or is not such a whole number (notWhole).
inline unsigned char nodeFlags(bool inexact, bool notWhole)
{
    return inexact ? 0 : notWhole ? nodeMapsExactly : nodeMapsExactly | nodeWhole;
}

// Everything one tile of neighbour labels needs, against a block of node
// labels: bounds first, then exact sums where a bound leaves a pair in the
// running.
struct MinTile {
    const double* img;
    int nlab;             // node labels in the block
    const double* lab;    // the block's node labels
    const int* offNode;
    const double* tile;   // overlap buffers of the tile's neighbour labels
    int width, nterm, n;  // lanes, terms, lanes holding a label
    double* diff;         // the block's running minima
    Quantizer quant;
    int npair;                       // term pairs, (nterm + 1) / 2
    short* qtile;                    // the tile quantized: pair p, lane j at [p * 2 width + 2 j]
    const short* qnode;              // quantized node windows, 2 npair per label
    const unsigned char* nodeExact;  // per node label of the block, the flags below
    const double* proofRoots;        // per look at the bound sums, proofRoot of the terms summed by then
    unsigned char* bounded;          // per node label: whether a bound sum is below its limit, and how
    int* bounds;                     // then its bound sums against the tile's lanes, boundsPerLabel each
};

// Quantizes a tile's overlap buffers into pairs of terms, the second term
// of a last odd pair 0 as in the node windows. Returns whether every value
// of the n lanes holding a label mapped exactly; the other lanes' bound
// sums start at boundNever and never count.
LANES_INLINE bool quantizeTile(const Quantizer& quant, const double* tile, int width, int n, int nterm,
                               int npair, short* qtile)
{
    int inexact = 0;
    for (int k = 0; k < npair; ++k) {
        const double* first = tile + static_cast<size_t>(2 * k) * width;
        short* row = qtile + static_cast<size_t>(k) * 2 * width;
        const double* second = 2 * k + 1 < nterm ? first + width : nullptr;
        for (int j = 0; j < width; ++j) {
            int lane = 0;
            row[2 * j] = quant(first[j], lane);
            row[2 * j + 1] = second ? quant(second[j], lane) : 0;
            inexact |= lane & (j < n);
        }
    }
    return !inexact;
}

// The bound sums of node label l against every lane of the tile, stopped
// as soon as none is below the proof of limit (boundProof). Returns
// whether one is below; then p holds them all.
template <class Path>
LANES_INLINE bool boundSums(const MinTile& t, const typename Path::Ints (&start)[boundVectors], int l, int limit,
                            bool exact, int* p)
{
    typedef typename Path::Words Words;
    typedef typename Path::Ints Ints;
    constexpr int lanesPerVector = sizeof(Ints) / sizeof(int);
    // The tile's width as a constant, so that its rows lie at a fixed
    // stride.
    constexpr int width = Path::tileWidth;
    static_assert(width == boundVectors * lanesPerVector, "a tile is the bound vectors' lanes");
    const short* node = t.qnode + static_cast<size_t>(l) * 2 * t.npair;
    Ints acc[boundVectors];
    for (int v = 0; v < boundVectors; ++v)
        acc[v] = start[v];
    const double rootLimit = __builtin_sqrt(static_cast<double>(limit));
    for (int p0 = 0; p0 < t.npair; p0 += boundCheck) {
        const int p1 = t.npair - p0 < boundCheck ? t.npair : p0 + boundCheck;
        // Term pair k into sums: the node's two values of the pair in
        // every lane's two, against the tile's row of the pair.
        auto addPair = [&](int k, Ints(&sums)[boundVectors]) {
            int pair;
            std::memcpy(&pair, node + 2 * k, sizeof pair);
            const Words b = (Words)(Ints{} + pair);
            const short* row = t.qtile + static_cast<size_t>(k) * 2 * width;
#pragma GCC unroll 4
            for (int v = 0; v < boundVectors; ++v) {
                Words a;
                std::memcpy(&a, row + v * 2 * lanesPerVector, sizeof a);
                Path::addSquarePairs(sums[v], a - b);
            }
        };
        // The odd pairs go into sums of their own, so that twice as many
        // multiply-adds are in flight; integer sums in any order are the
        // same.
        Ints odd[boundVectors] = {};
        int k = p0;
        for (; k + 2 <= p1; k += 2) {
            addPair(k, acc);
            addPair(k + 1, odd);
        }
        if (k < p1)
            addPair(k, acc);
        for (int v = 0; v < boundVectors; ++v)
            acc[v] += odd[v];
        if (limit == boundNever)
            continue;  // sums stay below 2^29: every lane holding a label is below
        const Ints lim = Ints{} + (exact ? limit : boundProof(rootLimit, t.proofRoots[p0 / boundCheck]));
        Ints below = acc[0] < lim;
        for (int v = 1; v < boundVectors; ++v)
            below |= acc[v] < lim;
        typedef typename Path::Longs Longs;
        const Longs wide = (Longs)below;
        long long any = 0;
        for (unsigned e = 0; e < sizeof(Longs) / sizeof(long long); ++e)
            any |= wide[e];
        if (!any)
            return false;
    }
    for (int v = 0; v < boundVectors; ++v)
        for (int e = 0; e < lanesPerVector; ++e)
            p[v * lanesPerVector + e] = acc[v][e];
    return true;
}

// Quantizes the tile, then finds the bound sums of every node label of the
// block against it: bounded[l] is set, and bounds holds them, for each
// label with a sum below the limit for its current minimum.
template <class Path>
LANES_ROOT void tileBounds(const MinTile& t)
{
    typedef typename Path::Ints Ints;
    constexpr int lanesPerVector = sizeof(Ints) / sizeof(int);
    const bool tileExact = quantizeTile(t.quant, t.tile, t.width, t.n, t.nterm, t.npair, t.qtile);
    Ints start[boundVectors] = {};  // lanes without a label start where no limit is
    for (int v = 0; v < boundVectors; ++v)
        for (int e = 0; e < lanesPerVector; ++e)
            start[v][e] = v * lanesPerVector + e < t.n ? 0 : boundNever;
    const bool wholeCosts = t.quant.whole && t.quant.scale > 0.0;
    for (int l = 0; l < t.nlab; ++l) {
        const int limit = boundLimit(t.diff[l], t.quant.scale2);
        int* p = t.bounds + boundsPerLabel * l;
        const bool exact = tileExact && (t.nodeExact[l] & nodeMapsExactly);
        const bool some = limit != 0 && boundSums<Path>(t, start, l, limit, exact, p);
        t.bounded[l] = !some ? boundedNone : exact ? boundedExactly : boundedInexactly;
        if (some && exact && wholeCosts && (t.nodeExact[l] & nodeWhole)) {
            // Whole values that map exactly: the sum of lane j is the cost
            // times scale^2, exactly, and the defined double sum of whole
            // squares makes no rounding below 1e9, so the cost comes
            // straight from it and needs no double sum.
            // The smallest sum gives the smallest cost: scale^2 is a power
            // of two.
            int least = boundNever;  // as the lanes without a label hold
            for (int j = 0; j < Path::tileWidth; ++j)
                least = p[j] < least ? p[j] : least;
            const double cost = least / t.quant.scale2;
            if (t.diff[l] > cost)
                t.diff[l] = cost;
            t.bounded[l] = boundedNone;
        }
    }
}

// Node labels per block. The block's quantized windows stay in scratch
// while every tile of neighbour labels passes by, so one tile is gathered
// and quantized per block rather than per node label. At most
// nodeBlockPairs term pairs (512 KiB of 16-bit windows, so that up to gap
// 12 the scratch budget leaves room for a box of the image), and between
// minNodeBlock and maxNodeBlock labels, which bounds the block's bound sums
// at maxNodeBlock * boundsPerLabel integers (64 KiB).
constexpr int nodeBlockPairs = 1 << 17;
constexpr int minNodeBlock = 32;
constexpr int maxNodeBlock = 512;

inline int nodeBlock(int npair)
{
    const int b = nodeBlockPairs / npair;
    return b < minNodeBlock ? minNodeBlock : b > maxNodeBlock ? maxNodeBlock : b;
}

// Quantizes the windows of n node labels, 2 npair values each, and sets
// their flags (see MinTile::nodeExact).
inline void quantizeNodes(const Quantizer& quant, const double* img, int n, const double* lab, const int* offNode,
                          int nterm, int npair, short* qnode, unsigned char* exact)
{
    for (int l = 0; l < n; ++l) {
        if (l + 2 < n)
            prefetchWindow(img + labelOffset(lab[l + 2]), offNode, nterm);
        const double* centre = img + labelOffset(lab[l]);
        short* q = qnode + static_cast<size_t>(l) * 2 * npair;
        int inexact = 0, notWhole = 0;
        for (int w = 0; w < nterm; ++w) {
            const double v = centre[offNode[w]];
            q[w] = quant(v, inexact);
            notWhole |= notWholeValue(v);
        }
        for (int w = nterm; w < 2 * npair; ++w)
            q[w] = 0;
        exact[l] = nodeFlags(inexact, notWhole);
    }
}

// ---------------------------------------------------------------------------
// Node windows read from a converted box of the image.
//
// Node labels that come in the order of their centres (every window of a
// region, say) have windows that overlap heavily, so mapping once the box
// of the image that holds a block's windows costs far less than mapping
// each window's values one at a time; each window then copies runs of
// consecutive values. Each value of the box carries the two facts its
// label's flags need in bits the mapped values never reach (the range is
// below 2^14 whenever a window has 3 terms or more, as every one has).
// ---------------------------------------------------------------------------

constexpr int boxInexact = 0x8000, boxNotWhole = 0x4000, boxValue = 0x3fff;


// The box's scratch: its values, plane k, column c, row r at
// [(k * cols + c) * rows + r]; the chunks that copy a window, and their
// masks, one vector of 16-bit lanes each.
struct NodeBox {
    short* q;
    long long capacity;  // values it holds
    BoxChunk* chunks;
    short* masks;
};

// n image values mapped into the box, each with its two flag bits: a
// vector of doubles at a time, the rest one at a time.
template <class Path>
LANES_INLINE void boxColumn(const Quantizer& quant, const double* src, int n, short* dst)
{
    typedef typename Path::Vec Vec;
    typedef typename Path::Longs Longs;
    typedef typename Path::HalfInts HalfInts;
    constexpr int W = Path::lanes;
    int i = 0;
    for (; i + W <= n; i += W) {
        Vec v, x, c;
        std::memcpy(&v, src + i, sizeof v);
        quant.scaled(v, x, c);
        const HalfInts q = __builtin_convertvector(c, HalfInts);
        const Longs inexact = __builtin_convertvector(q, Vec) != x;
        Longs whole;
        wholeLanes(v, whole);
        const HalfInts flags = __builtin_convertvector((inexact & boxInexact) | (~whole & boxNotWhole), HalfInts);
        const HalfInts word = q | flags;
        for (int e = 0; e < W; ++e)
            dst[i + e] = static_cast<short>(word[e]);
    }
    for (; i < n; ++i) {
        int inexact = 0;
        const short q = quant(src[i], inexact);
        dst[i] = static_cast<short>(q | (inexact ? boxInexact : 0) | (notWholeValue(src[i]) ? boxNotWhole : 0));
    }
}

// The box of the image part at r0, c0 (rows x cols values a plane),
// mapped as quantizeNodes maps values.
template <class Path>
LANES_ROOT void boxPlanes(const Quantizer& quant, const double* img, int M, int N, const ImageBox& part, short* q)
{
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < part.cols; ++c) {
            const double* src = img + static_cast<size_t>(k) * M * N + static_cast<size_t>(part.c0 + c) * M + part.r0;
            boxColumn<Path>(quant, src, part.rows, q + (static_cast<size_t>(k) * part.cols + c) * part.rows);
        }
}

// The mapped windows of n node labels copied from the box by its nchunks
// chunks, with their flags.
template <class Path>
LANES_ROOT void boxWindows(const NodeBox& box, const ImageBox& part, int M, int n, const double* lab, int nchunks,
                           int nterm, int npair, short* qnode, unsigned char* exact)
{
    typedef typename Path::Words Words;
    constexpr int words = Path::words;
    const double invM = 1.0 / M;
    for (int l = 0; l < n; ++l) {
        int r, c;
        offsetPlace(labelOffset(lab[l]), M, invM, r, c);
        const short* centre = box.q + (r - part.r0) + static_cast<size_t>(c - part.c0) * part.rows;
        short* q = qnode + static_cast<size_t>(l) * 2 * npair;
        // Chunks in order, so that each one's surplus is overwritten by
        // the next, the last one's by the padding or the next label.
        Words any = {};
        for (int i = 0; i < nchunks; ++i) {
            Words v, m;
            std::memcpy(&v, centre + box.chunks[i].off, sizeof v);
            std::memcpy(q + box.chunks[i].w, &v, sizeof v);
            std::memcpy(&m, box.masks + i * words, sizeof m);
            any |= v & m;
        }
        int flags = 0;
        for (int e = 0; e < words; ++e)
            flags |= any[e];
        if (nterm % 2)
            q[nterm] = 0;
        if (flags & (boxInexact | boxNotWhole))
            for (int w = 0; w < nterm; ++w)
                q[w] = static_cast<short>(q[w] & boxValue);
        exact[l] = nodeFlags(flags & boxInexact, flags & boxNotWhole);
    }
}

// Maps the windows of n node labels as quantizeNodes does, through a box,
// when one fits and holds fewer values than the windows read; returns
// false, having written nothing, when none does.
template <class Path>
bool boxNodes(const Quantizer& quant, const double* img, int M, int N, int n, const double* lab,
              const PairOffsets& off, int gap, int nterm, int npair, const NodeBox& box, short* qnode,
              unsigned char* exact)
{
    if (!(quant.range <= boxValue) || n == 0)
        return false;
    const ImageBox part = imageBox(M, N, gap, n, lab);
    if (part.values > box.capacity || part.values > static_cast<long long>(n) * nterm)
        return false;
    boxPlanes<Path>(quant, img, M, N, part, box.q);
    std::memset(box.q + part.values, 0, boxSlack * sizeof(short));
    // Runs of consecutive offsets, in chunks of a vector.
    constexpr int words = Path::words;
    static_assert(words <= boxSlack, "a vector fits the slack");
    const int nchunks = boxChunks(off.offNode, off.runsNode, off.nrunNode, M, M * N, gap, part, words, box.chunks);
    for (int c = 0; c < nchunks; ++c)
        for (int e = 0; e < words; ++e)
            box.masks[c * words + e] = e < box.chunks[c].n ? -1 : 0;
    boxWindows<Path>(box, part, M, n, lab, nchunks, nterm, npair, qnode, exact);
    return true;
}

}  // namespace

// unarycost's whole-number path.
#pragma once

#include <cstring>
#include <utility>

#include "core/lanes.h"
#include "core/patch.h"
#include "core/path.h"
#include "core/probe.h"
#include "core/scratch.h"
#include "core/whole.h"
#include "kernels/unarycost/doubles.h"

namespace {

// Whole-number images. When the patch's selected values are whole numbers
// within a span S small enough that nterm * S^2 < 2^31 (core/whole.h), a
// label all of whose selected values are whole and lie within S of every
// patch value has an exact integer for every difference, square and
// partial sum: its defined double sum makes no rounding, and the integer
// sum in any order gives the same bits. The image is converted to 16-bit
// differences from the smallest patch value, in bands of whole columns
// that fit the scratch budget; a value that does not qualify (a fraction,
// NaN, a hole's filler, a value too far off) becomes a mark, and a label
// whose selected pixels meet a mark is summed on the double path, so no
// such value outside the labels' selections affects the call. A window
// column's selected rows are then summed with a few vector operations.

// Labels whose sums the double path takes over, kept until this many.
constexpr int fallbackBatch = 64;

// The labels pending[0 .. npending - 1] on the double path.
template <class Path>
void flushFallback(const UnaryCall& u, int* pending, int& npending)
{
    double lab[fallbackBatch] = {}, diff[fallbackBatch];
    for (int i = 0; i < npending; ++i)
        lab[i] = u.lab[pending[i]];
    unaryDoubles<Path>(u, npending, lab, diff);
    for (int i = 0; i < npending; ++i)
        u.diff[pending[i]] = diff[i];
    npending = 0;
}

// The column and row (0-based) of label l's centre.
LANES_INLINE void centreOf(const UnaryCall& u, int l, double invM, int& c, int& r)
{
    offsetPlace(labelOffset(u.lab[l]), u.M, invM, r, c);
}

// One vector of 16-bit lanes down a selected window column, whose pixels
// hold their three channels side by side: lanes of pixels not selected (or
// past the window) have skip -1 and want -1, selected ones skip 0 and want
// the patch's 16-bit values.
template <class Path>
struct WholeColumn {
    typename Path::Words skip, want;
};

// Labels are taken in batches and summed in the order of their windows'
// columns, so that neighbouring sums share the band's cache lines: per
// label of a batch its window's place in the band, its number and bucket,
// the batch in bucket order, and the buckets' counts.
constexpr int orderBatch = 2048;
constexpr int orderBuckets = 256;
struct LabelOrder {
    int *place, *label, *bucket, *next, *count;
};

// The whole-number path's scratch: the selected window columns, their
// places in a band, the label order, and the band.
// One term of a scan's sums: its value's place in a window of the band's
// planes (wholeScanSums), and the patch's 16-bit value against it.
struct ScanTerm {
    int off, want;
};

template <class Path>
struct WholeBuffers {
    WholeColumn<Path>* cols;
    int* at;
    LabelOrder order;
    short* band;
    short* planes;  // the band again, a column's channels one after another; null without scans
    ScanTerm* terms;
};

// Where the labels' windows lie, the columns converted at once, and the
// selected window columns.
template <class Path>
struct WholePlan {
    int r0, rows;         // the first image row (0-based) the windows reach, and how many
    int cmin, cmax;       // the columns of the label centres, first and last
    int bandCols;         // image columns converted at once
    int step, nbands;     // centre columns a band serves, and how many bands
    int ncol, nv;         // selected window columns, and vectors down each
    double base, lo, hi;  // the smallest patch value; the image values taken
    bool scans;           // whether the band is also held in planes, for the call's scans
    int nterm;            // selected values of a window

    void take(Scratch& s, WholeBuffers<Path>& b) const
    {
        b.cols = s.take<WholeColumn<Path>>(static_cast<long long>(ncol) * nv);
        b.at = s.take<int>(ncol);
        b.order.place = s.take<int>(orderBatch);
        b.order.label = s.take<int>(orderBatch);
        b.order.bucket = s.take<int>(orderBatch);
        b.order.next = s.take<int>(orderBatch);
        b.order.count = s.take<int>(orderBuckets + 1);
        b.band = s.take<short>(3LL * bandCols * rows + Path::words);  // a vector past the end may be read
        b.planes = scans ? s.take<short>(3LL * bandCols * rows + 2 * Path::words) : nullptr;
        b.terms = scans ? s.take<ScanTerm>(nterm) : nullptr;
    }
};

// Plans the call, or returns false when it does not qualify: a selected
// patch value that is not whole, patch values wider apart than the span, or
// windows too tall for a band of a few columns in the budget.
template <class Path>
bool planWhole(const UnaryCall& u, int nterm, bool scans, WholePlan<Path>& plan)
{
    plan.scans = scans;
    plan.nterm = nterm;
    const int side = 2 * u.gap + 1, numPixPatch = side * side;
    double pmin = __builtin_inf(), pmax = -__builtin_inf();
    plan.ncol = 0;
    for (int j = 0; j < side; ++j) {
        bool selected = false;
        for (int i = 0; i < side; ++i)
            if (u.mask[i + j * side]) {
                selected = true;
                for (int k = 0; k < 3; ++k) {
                    const double p = u.patch[i + j * side + k * numPixPatch];
                    if (notWholeValue(p))
                        return false;
                    pmin = p < pmin ? p : pmin;
                    pmax = p > pmax ? p : pmax;
                }
            }
        plan.ncol += selected;
    }
    if (nterm == 0)
        pmin = pmax = 0.0;  // nothing is read
    const double span = wholeSpanLimit(nterm);
    if (!(pmax - pmin <= span)) {
        MRF_PROBE(unarySpreadWide);
        return false;
    }
    if (pmax - pmin == span)
        MRF_PROBE(unarySpanEdge);
    plan.base = pmin;
    plan.lo = pmax - span;
    plan.hi = pmin + span;

    CentreSpan centres = emptySpan(u.M, u.N);
    widenSpan(u.M, u.nlab, u.lab, centres);
    plan.r0 = centres.rmin - u.gap;
    plan.rows = centres.rmax - centres.rmin + side;
    plan.cmin = centres.cmin;
    plan.cmax = centres.cmax;
    plan.nv = (3 * side + Path::words - 1) / Path::words;
    const int regionCols = plan.cmax - plan.cmin + side;
    plan.bandCols = 0;
    Scratch sizing;
    WholeBuffers<Path> unused;
    plan.take(sizing, unused);
    const long long perColumn = (scans ? 6LL : 3LL) * plan.rows * static_cast<long long>(sizeof(short));
    const long long fit = (scratchBudget - sizing.bytes()) / perColumn;
    plan.bandCols = fit < regionCols ? static_cast<int>(fit) : regionCols;
    if (plan.bandCols < regionCols && plan.bandCols < 2 * side)
        return false;
    plan.step = plan.bandCols - 2 * u.gap;
    plan.nbands = (plan.cmax - plan.cmin + plan.step) / plan.step;
    return true;
}

// Whether the path takes every selected value of label l.
template <class Path>
bool labelTaken(const UnaryCall& u, const WholePlan<Path>& plan, int l)
{
    int x, y;
    decodeLabel(u.lab[l], u.M, x, y);
    int taken = 1;
    walkWindow(x, y, u.gap, u.M, [&](int ndxPatch, int ndxMask) {
        for (int k = 0; k < 3 && u.mask[ndxMask]; ++k) {
            int one;
            wholeInRange(u.img[ndxPatch + k * u.M * u.N], plan.lo, plan.hi, one);
            taken &= one;
        }
    });
    return taken;
}

// Whether converting the bands costs less than the double path would: a
// converted value and a double term cost about the same, and every band
// looks at every label; and whether most of eight labels spread over the
// call are taken, since a label that is not costs both.
template <class Path>
bool wholeWorthwhile(const UnaryCall& u, int nterm, const WholePlan<Path>& plan)
{
    const long long converted = 3LL * plan.rows * (plan.cmax - plan.cmin + 1 + 2LL * u.gap * plan.nbands);
    if (converted + 16LL * u.nlab * plan.nbands > static_cast<long long>(u.nlab) * nterm)
        return false;
    constexpr int samples = 8;
    int taken = 0;
    for (int i = 0; i < samples; ++i)
        taken += labelTaken<Path>(u, plan, static_cast<int>(static_cast<long long>(u.nlab - 1) * i / (samples - 1)));
    return 2 * taken > samples;
}

// The selected window columns: their lanes and their places in a band.
template <class Path>
void wholeColumns(const UnaryCall& u, const WholePlan<Path>& plan, WholeColumn<Path>* cols, int* at)
{
    const int side = 2 * u.gap + 1, numPixPatch = side * side;
    int n = 0;
    for (int j = 0; j < side; ++j) {
        bool selected = false;
        for (int i = 0; i < side; ++i)
            selected = selected || u.mask[i + j * side];
        if (!selected)
            continue;
        at[n] = 3 * j * plan.rows;
        for (int v = 0; v < plan.nv; ++v) {
            WholeColumn<Path>& c = cols[n * plan.nv + v];
            for (int e = 0; e < Path::words; ++e) {
                const int i = (v * Path::words + e) / 3, k = (v * Path::words + e) % 3;
                const bool on = i < side && u.mask[i + j * side];
                c.skip[e] = on ? 0 : -1;
                c.want[e] = on ? wholeWord(u.patch[i + j * side + k * numPixPatch], plan.base) : -1;
            }
        }
        ++n;
    }
}

// Where lane j of three vectors of W values a, b, c goes when they are
// interleaved as a0 b0 c0 a1 b1 c1 ...: an index into the concatenation
// of a b and c c.
constexpr int threeWay(int W, int j) { return j % 3 == 0 ? j / 3 : j % 3 == 1 ? W + j / 3 : 2 * W + j / 3; }

// Stores three vectors of W 16-bit values, one per channel, as 3W values
// with a pixel's channels side by side.
template <int W, class One, int... I, int... K>
LANES_INLINE void storeThreeWay(const One (&q)[3], short* dst, std::integer_sequence<int, I...>,
                                std::integer_sequence<int, K...>)
{
    typedef short Pair __attribute__((vector_size(4 * W)));
    const Pair ab = __builtin_shufflevector(q[0], q[1], I...), cc = __builtin_shufflevector(q[2], q[2], I...);
    const Pair lo = __builtin_shufflevector(ab, cc, threeWay(W, I)...);
    const One hi = __builtin_shufflevector(ab, cc, threeWay(W, 2 * W + K)...);
    std::memcpy(dst, &lo, sizeof lo);
    std::memcpy(dst + 2 * W, &hi, sizeof hi);
}

// Image columns cb .. cb + ncols - 1, the plan's rows, as 16-bit values, a
// pixel's three channels side by side in band and (unless null) a
// column's channels one after another in planes, or in planes alone: W rows of the three channels at a
// time, without branches, the rest of a column one value at a time.
// Returns whether any value became a mark.
template <class Path>
LANES_ROOT bool convertBand(const UnaryCall& u, const WholePlan<Path>& plan, int cb, int ncols, short* band,
                            short* planes)
{
    typedef typename Path::Vec Vec;
    typedef typename Path::Longs Longs;
    constexpr int W = Path::lanes;
    typedef short Shorts __attribute__((vector_size(2 * W)));
    const int numPix = u.M * u.N;
    const double base = plan.base, lo = plan.lo, hi = plan.hi;
    Longs marked = {};
    int markedOne = 0;
    for (int c = 0; c < ncols; ++c) {
        const double* src = u.img + (cb + c) * u.M + plan.r0;
        short* dst = band ? band + 3 * c * plan.rows : nullptr;
        int i = 0;
        for (; i + W <= plan.rows; i += W) {
            Shorts q[3];
            for (int k = 0; k < 3; ++k) {
                Vec v;
                loadVec(v, src + k * numPix + i);
                Longs taken;
                q[k] = markedWords<Shorts, typename Path::HalfInts>(v, base, lo, hi, taken);
                marked |= ~taken;
            }
            if (dst)
                storeThreeWay<W>(q, dst + 3 * i, std::make_integer_sequence<int, 2 * W>{},
                                 std::make_integer_sequence<int, W>{});
            if (planes)
                for (int k = 0; k < 3; ++k)
                    std::memcpy(planes + (3 * c + k) * plan.rows + i, &q[k], sizeof q[k]);
        }
        for (; i < plan.rows; ++i)
            for (int k = 0; k < 3; ++k) {
                int taken;
                const short word = markedWord(src[k * numPix + i], base, lo, hi, taken);
                if (dst)
                    dst[3 * i + k] = word;
                if (planes)
                    planes[(3 * c + k) * plan.rows + i] = word;
                markedOne |= !taken;
            }
    }
    for (int e = 0; e < W; ++e)
        markedOne |= marked[e] != 0;
    return markedOne != 0;
}

// The integer sums of G labels whose windows start at w[0 .. G - 1] in a
// band, with NV vectors down each window column (0: nv of them): the G
// sums share each column vector's lanes, loaded once. clean[g] is false
// when one of label g's selected values is a mark; a band without marks
// (Marks false) needs no test.
template <class Path, int NV, bool Marks, int G>
LANES_INLINE void wholeLabelSums(const short* const (&w)[G], const WholeColumn<Path>* cols, const int* at,
                                 int ncol, int nv, double (&sum)[G], bool (&clean)[G])
{
    typedef typename Path::Words Words;
    typedef typename Path::Ints Ints;
    typedef typename Path::UWords UWords;
    typedef typename Path::Longs Longs;
    if (NV > 0)
        nv = NV;
    Ints acc[G] = {};
    Words lowest[G];
    for (int g = 0; g < G; ++g)
        lowest[g] = Words{} + static_cast<short>(32767);
    for (int a = 0; a < ncol; ++a) {
#pragma GCC unroll 4
        for (int v = 0; v < nv; ++v) {
            const WholeColumn<Path>& c = cols[a * nv + v];
            const Words skip = c.skip, want = c.want;
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                Words q;
                std::memcpy(&q, w[g] + at[a] + v * Path::words, sizeof q);
                q |= skip;  // pixels not selected: -1 against -1
                if (Marks)
                    lowest[g] = q < lowest[g] ? q : lowest[g];
                const Words d = (Words)((UWords)q - (UWords)want);
                Path::addSquarePairs(acc[g], d);  // modulo 2^32
            }
        }
    }
    for (int g = 0; g < G; ++g) {
        long long any = 0;
        if (Marks) {
            const Longs marked = (Longs)(lowest[g] == wholeMark);
            for (unsigned e = 0; e < sizeof(Longs) / sizeof(long long); ++e)
                any |= marked[e];
        }
        const Longs pairs = (Longs)acc[g];  // two 32-bit sums a 64-bit lane, each below 2^31
        unsigned long long total = 0;
        for (unsigned e = 0; e < sizeof(Longs) / sizeof(long long); ++e)
            total += static_cast<unsigned long long>(pairs[e]);
        sum[g] = static_cast<double>(static_cast<unsigned>(total) + static_cast<unsigned>(total >> 32));
        clean[g] = any == 0;
    }
}

// Labels summed side by side in a band.
constexpr int labelGroup = 4;

// The band's columns, and whether it holds them with a pixel's channels
// side by side yet: a call of scans converts them so only for the labels
// that are not part of one.
struct BandCopy {
    int cb, ncols;
    bool ready;
};

// The terms of a window in the band's planes, in walk order (any order
// would do: the sums are exact).
template <class Path>
void scanTerms(const UnaryCall& u, const WholePlan<Path>& plan, ScanTerm* terms)
{
    const int side = 2 * u.gap + 1, numPixPatch = side * side;
    int n = 0;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            if (u.mask[i + j * side])
                for (int k = 0; k < 3; ++k)
                    terms[n++] = {(3 * j + k) * plan.rows + i, wholeWord(u.patch[i + j * side + k * numPixPatch],
                                                                         plan.base)};
}

// The integer sums of a scan, labels l .. whose windows start at w,
// w + step, ... in the band's planes, V vectors of 16-bit values a term:
// lane j's value of a term lies step j after lane 0's, so a vector of them
// is one load. Each 32-bit lane of the vector holds two values, of labels
// next to each other (step 1) or of a label and a row between two (step
// 2); the multiply-add of neighbouring 16-bit lanes, on the differences
// with one of the two masked to 0, adds the square of the other alone. A label
// whose values meet a mark (Marks) is queued for the double path.
template <class Path, class Lanes, int step, int V, bool Marks>
LANES_ROOT void wholeScanSums(const UnaryCall& u, const ScanTerm* terms, int nterm, const short* w, int l,
                              int* pending, int& npending)
{
    typedef typename Lanes::Ints Ints;
    typedef typename Lanes::Words Words;
    typedef typename Lanes::UWords UWords;
    constexpr int W = Lanes::words, halves = step == 1 ? 2 : 1;  // 16-bit lanes; sums a 32-bit lane
    const Ints low = Ints{} + 0xffff;
    Ints acc[2][V][halves] = {};  // even and odd terms apart, so that twice as many sums are in flight
    Words marked[V] = {};
    const auto term = [&](int t, Ints (&sums)[V][halves]) __attribute__((always_inline)) {
        const short* src = w + terms[t].off;
        const Words want = Words{} + static_cast<short>(terms[t].want);
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) {
            Words q;
            std::memcpy(&q, src + v * W, sizeof q);
            if (Marks)
                marked[v] |= q == wholeMark;
            const Words d = (Words)((UWords)q - (UWords)want);  // modulo 2^16
            Lanes::addSquarePairs(sums[v][0], (Words)((Ints)d & low));
            if (step == 1)
                Lanes::addSquarePairs(sums[v][1], (Words)((Ints)d & ~low));
        }
    };
    int t = 0;
    for (; t + 2 <= nterm; t += 2) {
        term(t, acc[0]);
        term(t + 1, acc[1]);
    }
    if (t < nterm)
        term(t, acc[0]);
    for (int v = 0; v < V; ++v)
        for (int e = 0; e < W / step; ++e) {
            const int label = l + v * (W / step) + e;
            if (!Marks || marked[v][step * e] == 0) {
                const unsigned sum = static_cast<unsigned>(acc[0][v][e % halves][e / halves]) +
                                     static_cast<unsigned>(acc[1][v][e % halves][e / halves]);
                u.diff[label] = static_cast<double>(static_cast<int>(sum));
                continue;
            }
            if (npending == fallbackBatch)
                flushFallback<Path>(u, pending, npending);
            pending[npending++] = label;
        }
}

// The labels a vector of 16-bit values serves in a scan of the given step.
template <class Path>
constexpr int scanUnit(int step)
{
    return step == 2 ? Path::words / 2 : Path::words;
}

// A scan's sums by vectors of Lanes, as many as the run holds up to 4.
// Returns the labels taken.
template <class Path, class Lanes, bool Marks>
int wholeScanTiles(const UnaryCall& u, const ScanTerm* terms, int n, const short* w, const Scan& s, int vectors,
                   int* pending, int& npending)
{
    const int v = vectors >= 4 ? 4 : vectors >= 2 ? 2 : 1;
    const int l = s.l;
    if (s.step == 1) {
        switch (v) {
        case 4: wholeScanSums<Path, Lanes, 1, 4, Marks>(u, terms, n, w, l, pending, npending); break;
        case 2: wholeScanSums<Path, Lanes, 1, 2, Marks>(u, terms, n, w, l, pending, npending); break;
        default: wholeScanSums<Path, Lanes, 1, 1, Marks>(u, terms, n, w, l, pending, npending);
        }
    } else {
        switch (v) {
        case 4: wholeScanSums<Path, Lanes, 2, 4, Marks>(u, terms, n, w, l, pending, npending); break;
        case 2: wholeScanSums<Path, Lanes, 2, 2, Marks>(u, terms, n, w, l, pending, npending); break;
        default: wholeScanSums<Path, Lanes, 2, 1, Marks>(u, terms, n, w, l, pending, npending);
        }
    }
    return v * scanUnit<Lanes>(s.step);
}

// A scan of the band: by ScanPath's vectors as far as the run fills them,
// the rest by Path's. Returns the labels taken.
template <class Path, class ScanPath, bool Marks>
int wholeScan(const UnaryCall& u, const WholePlan<Path>& plan, const WholeBuffers<Path>& buf, const short* w,
              const Scan& s, int* pending, int& npending)
{
    const int wide = s.run / scanUnit<ScanPath>(s.step);
    if (wide > 0)
        return wholeScanTiles<Path, ScanPath, Marks>(u, buf.terms, plan.nterm, w, s, wide, pending, npending);
    return wholeScanTiles<Path, Path, Marks>(u, buf.terms, plan.nterm, w, s, s.run / scanUnit<Path>(s.step),
                                             pending, npending);
}

// The sums of labels o.next[i0 .. i0 + G - 1] of a batch; labels with a
// mark are queued for the double path.
template <class Path, int NV, bool Marks, int G>
LANES_INLINE void wholeGroupSums(const UnaryCall& u, const WholePlan<Path>& plan, const WholeBuffers<Path>& buf,
                                 int i0, int* pending, int& npending)
{
    const LabelOrder& o = buf.order;
    const short* w[G];
    for (int g = 0; g < G; ++g)
        w[g] = buf.band + o.place[o.next[i0 + g]];
    double sum[G];
    bool clean[G];
    wholeLabelSums<Path, NV, Marks, G>(w, buf.cols, buf.at, plan.ncol, plan.nv, sum, clean);
    for (int g = 0; g < G; ++g) {
        const int l = o.label[o.next[i0 + g]];
        if (clean[g]) {
            u.diff[l] = sum[g];
            continue;
        }
        if (npending == fallbackBatch)
            flushFallback<Path>(u, pending, npending);
        pending[npending++] = l;
    }
}

// The sums of the labels centred in the columns that band b serves,
// labelGroup at a time; labels with a mark are queued for the double path.
template <class Path, class ScanPath, int NV, bool Marks, bool Scans>
LANES_ROOT void wholeBandSums(const UnaryCall& u, const WholePlan<Path>& plan, int b, const WholeBuffers<Path>& buf,
                              BandCopy& copy, int* pending, int& npending)
{
    const double invM = 1.0 / u.M;
    const int c0 = plan.cmin + b * plan.step;
    const int c1 = c0 + plan.step - 1 < plan.cmax ? c0 + plan.step - 1 : plan.cmax;
    const int cb = c0 - u.gap;
    int shift = 0;  // buckets of 2^shift centre columns
    while (((c1 - c0) >> shift) >= orderBuckets)
        ++shift;
    const LabelOrder& o = buf.order;
    // A scan may reach past the end of a batch, which then ends with it.
    constexpr int most = 4 * ScanPath::words;  // the labels of the widest scan, and more
    Scan scan = {0, 0, 0};                     // looked for again once l is past it
    int runStart = 0;                          // where the run that scan is part of starts
    for (int l0 = 0, l = 0; l0 < u.nlab; l0 = l) {
        const int l1 = u.nlab - l0 < orderBatch ? u.nlab : l0 + orderBatch;
        for (int k = 0; k <= orderBuckets; ++k)
            o.count[k] = 0;
        int n = 0;
        for (; l < l1; ++l) {
            if (Scans && l >= scan.l + scan.run) {
                scan = nextScan<Path>(u.lab, l, u.nlab, Path::words / 2, most);
                runStart = scan.l;
            }
            int c, r;
            centreOf(u, l, invM, c, r);
            if (c < c0 || c > c1)
                continue;
            // The end of a run too short for a vector takes one that reaches
            // back over labels of the run already summed, in the same
            // column, which it sums again: a wide one where the run has
            // the labels, else a narrow one.
            const int wideBack = Scans ? scanUnit<ScanPath>(scan.step) - scan.run : 0;
            const bool wide = wideBack <= 0 || l - runStart >= wideBack;
            const int back = wide ? wideBack : Scans ? scanUnit<Path>(scan.step) - scan.run : 0;
            if (Scans && l == scan.l && scan.run > 0 && (back <= 0 || l - runStart >= back)) {
                // a scan within one column of the band's, by whole vectors of lanes
                int cl, rl, cb0 = c, rb0;
                centreOf(u, l + scan.run - 1, invM, cl, rl);
                if (back > 0)
                    centreOf(u, l - back, invM, cb0, rb0);
                if (cl == c && cb0 == c) {
                    const short* w = buf.planes + 3 * (c - u.gap - cb) * plan.rows + (r - u.gap - plan.r0);
                    const Scan end = {l - back, scan.run + back, scan.step};
                    const short* wEnd = w - back * scan.step;
                    const int taken =
                        back <= 0 ? wholeScan<Path, ScanPath, Marks>(u, plan, buf, w, scan, pending, npending)
                        : wide    ? (wholeScanTiles<Path, ScanPath, Marks>(u, buf.terms, plan.nterm, wEnd, end, 1,
                                                                           pending, npending),
                                     scan.run)
                                  : (wholeScanTiles<Path, Path, Marks>(u, buf.terms, plan.nterm, wEnd, end, 1,
                                                                       pending, npending),
                                     scan.run);
                    scan = {l + taken, scan.run - taken, scan.step};
                    l += taken - 1;
                    continue;
                }
            }
            o.place[n] = 3 * ((c - u.gap - cb) * plan.rows + (r - u.gap - plan.r0));
            o.label[n] = l;
            o.bucket[n] = (c - c0) >> shift;
            ++o.count[o.bucket[n] + 1];
            ++n;
        }
        if (n > 0 && !copy.ready) {
            convertBand<Path>(u, plan, copy.cb, copy.ncols, buf.band, nullptr);
            copy.ready = true;
        }
        for (int k = 1; k <= orderBuckets; ++k)
            o.count[k] += o.count[k - 1];
        for (int i = 0; i < n; ++i)
            o.next[o.count[o.bucket[i]]++] = i;
        int i = 0;
        for (; i + labelGroup <= n; i += labelGroup)
            wholeGroupSums<Path, NV, Marks, labelGroup>(u, plan, buf, i, pending, npending);
        for (; i < n; ++i)
            wholeGroupSums<Path, NV, Marks, 1>(u, plan, buf, i, pending, npending);
    }
}

// wholeBandSums with the plan's count of vectors down a window column as a
// constant; Marks says whether the band holds any mark, Scans whether the
// band is held in planes for scans too.
template <class Path, class ScanPath, bool Marks, bool Scans>
void bandSums(const UnaryCall& u, const WholePlan<Path>& plan, int b, const WholeBuffers<Path>& buf, BandCopy& copy,
              int* pending, int& npending)
{
    switch (plan.nv) {
    case 1: wholeBandSums<Path, ScanPath, 1, Marks, Scans>(u, plan, b, buf, copy, pending, npending); break;
    case 2: wholeBandSums<Path, ScanPath, 2, Marks, Scans>(u, plan, b, buf, copy, pending, npending); break;
    case 3:
        MRF_PROBE(unaryThreeVectors);
        wholeBandSums<Path, ScanPath, 3, Marks, Scans>(u, plan, b, buf, copy, pending, npending);
        break;
    case 4: wholeBandSums<Path, ScanPath, 4, Marks, Scans>(u, plan, b, buf, copy, pending, npending); break;
    default: wholeBandSums<Path, ScanPath, 0, Marks, Scans>(u, plan, b, buf, copy, pending, npending);
    }
}

// bandSums with Scans as the plan has it.
template <class Path, class ScanPath, bool Marks>
void bandSums(const UnaryCall& u, const WholePlan<Path>& plan, int b, const WholeBuffers<Path>& buf, BandCopy& copy,
              int* pending, int& npending)
{
    if (plan.scans)
        bandSums<Path, ScanPath, Marks, true>(u, plan, b, buf, copy, pending, npending);
    else
        bandSums<Path, ScanPath, Marks, false>(u, plan, b, buf, copy, pending, npending);
}

// Runs the whole-number path, or returns false, having written nothing,
// when the call does not qualify, is not worth it (unless always), or its
// scratch cannot be had.
template <class Path, class ScanPath>
bool unaryWhole(const UnaryCall& u, bool always)
{
    int nterm = 0;
    for (int i = 0; i < (2 * u.gap + 1) * (2 * u.gap + 1); ++i)
        nterm += u.mask[i] ? 3 : 0;
    // The band is held in planes as well where scans take at least a
    // quarter of the first few hundred labels and the band still holds a
    // few windows.
    constexpr int W = Path::words;
    const int sample = u.nlab < 512 ? u.nlab : 512;
    int scanned = 0;
    for (Scan s = nextScan<Path>(u.lab, 0, sample, W / 2, 4 * W); s.l < sample;
         s = nextScan<Path>(u.lab, s.l + s.run, sample, W / 2, 4 * W))
        scanned += s.run;
    WholePlan<Path> plan;
    const bool planned = (4 * scanned >= sample && planWhole<Path>(u, nterm, true, plan)) ||
                         planWhole<Path>(u, nterm, false, plan);
    if (!planned || !(always || wholeWorthwhile<Path>(u, nterm, plan)))
        return false;
    Scratch scratch;
    WholeBuffers<Path> buf;
    plan.take(scratch, buf);
    if (!scratch.allocate())
        return false;
    plan.take(scratch, buf);
    wholeColumns<Path>(u, plan, buf.cols, buf.at);
    if (plan.scans) {
        scanTerms<Path>(u, plan, buf.terms);
        std::memset(buf.planes + 3LL * plan.bandCols * plan.rows, 0, 2 * Path::words * sizeof(short));
    }
    std::memset(buf.band + 3LL * plan.bandCols * plan.rows, 0, Path::words * sizeof(short));
    int pending[fallbackBatch];
    int npending = 0;
    for (int b = 0; b < plan.nbands; ++b) {
        const int cb = plan.cmin + b * plan.step - u.gap;
        const int last = plan.cmax + u.gap;
        const int ncols = last - cb + 1 < plan.bandCols ? last - cb + 1 : plan.bandCols;
        BandCopy copy = {cb, ncols, !plan.scans};
        const bool marks = convertBand<Path>(u, plan, cb, ncols, copy.ready ? buf.band : nullptr, buf.planes);
        if (marks)
            bandSums<Path, ScanPath, true>(u, plan, b, buf, copy, pending, npending);
        else
            bandSums<Path, ScanPath, false>(u, plan, b, buf, copy, pending, npending);
    }
    flushFallback<Path>(u, pending, npending);
    return true;
}

}  // namespace

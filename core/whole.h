// Calls on whole-number images. When every value that a call's sums read is
// a whole number and all differences lie within a span small enough, every
// difference, square and partial sum of every cost is an exact integer
// below 2^31. The defined double sum then makes no rounding at all and
// equals the exact integer sum, so integer arithmetic in any order gives
// the same bits. A call that does not qualify keeps the double path.
//
// Values are stored as 16-bit differences from a base value, two terms
// side by side, so that one multiply-add of neighbouring 16-bit lanes adds
// two squares into a 32-bit sum.
#pragma once

#include <cstring>

#include "path.h"
#include "lanes.h"
#include "patch.h"

namespace {

// The widest span of whole values whose costs over nterm terms stay below
// 2^31: nterm * span^2 < 2^31, and differences fit 16 bits. -0.0 counts as
// 0, since no cost can be -0.0.
inline double wholeSpanLimit(int nterm)
{
    const long long n = nterm > 1 ? nterm : 1;
    long long span = static_cast<long long>(__builtin_sqrt(2147483647.0 / static_cast<double>(n)));
    span = span < 32767 ? span : 32767;
    while (span > 0 && n * span * span > 2147483647LL)  // the square root may round up by one
        --span;
    while (span < 32767 && n * (span + 1) * (span + 1) <= 2147483647LL)
        ++span;
    return static_cast<double>(span);
}

// The largest magnitude that the whole-number test below decides.
constexpr double wholeMagnitude = 0x1p51;

// Whether v, known to lie within +-wholeMagnitude, is a whole number:
// adding and taking away 1.5 * 2^52 rounds such a v to a whole number.
// For a vector of doubles, a mask of its lanes.
template <class T, class Mask>
LANES_INLINE void wholeWithinLanes(const T& v, Mask& whole)
{
    const T magic = T{} + 0x1.8p52;
    whole = (v + magic) - magic == v;
}

// Whether v is a whole finite number of magnitude wholeMagnitude at most
// (NaN and infinities are not).
template <class T, class Mask>
LANES_INLINE void wholeLanes(const T& v, Mask& whole)
{
    wholeWithinLanes(v, whole);
    whole &= (v >= -wholeMagnitude) & (v <= wholeMagnitude);
}

// Whether v is a whole number within [lo, hi] (NaN and infinities are
// not). Within the range, clamped to +-wholeMagnitude, the rounding test
// alone decides. For a vector of doubles, a mask of its lanes.
template <class T, class Mask>
LANES_INLINE void wholeInRange(const T& v, double lo, double hi, Mask& taken)
{
    const double from = lo > -wholeMagnitude ? lo : -wholeMagnitude, to = hi < wholeMagnitude ? hi : wholeMagnitude;
    wholeWithinLanes(v, taken);
    taken &= (v >= from) & (v <= to);
}

LANES_INLINE int notWholeValue(double v)
{
    int whole;
    wholeLanes(v, whole);
    return !whole;
}

// Windows are read by runs (OffsetRun, core/lanes.h), a Quad at a time: a
// mask of a Quad's lanes, and its values as ints and as 16-bit values.
typedef long long QuadMask __attribute__((vector_size(32)));
typedef int QuadInts __attribute__((vector_size(16)));
typedef short QuadWords __attribute__((vector_size(8)));

// Calls f(v, w) over one window's values, by runs: with a Quad of the four
// values from term w on, the last four of a run overlapping the ones
// before them, and with each value (a double) of a run shorter than four.
// Every term is visited at least once.
template <class F>
LANES_INLINE void forWindowRuns(const double* centre, const int* off, const OffsetRun* runs, int nrun, F&& f)
{
    for (int r = 0; r < nrun; ++r) {
        const int w0 = runs[r].w, n = runs[r].n;
        const double* src = centre + off[w0];
        if (n < 4) {
            for (int i = 0; i < n; ++i)
                f(src[i], w0 + i);
            continue;
        }
        for (int i = 0; i + 4 < n; i += 4) {
            Quad v;
            std::memcpy(&v, src + i, sizeof v);
            f(v, w0 + i);
        }
        Quad v;
        std::memcpy(&v, src + n - 4, sizeof v);
        f(v, w0 + n - 4);
    }
}

// Whether any value seen is not a whole number, or lies outside the range
// asked for, kept apart for Quads and single values.
struct BadValues {
    QuadMask quad = {};
    int one = 0;
    LANES_INLINE void note(const Quad& v, double vlo, double vhi)
    {
        QuadMask taken;
        wholeInRange(v, vlo, vhi, taken);
        quad |= ~taken;
    }
    LANES_INLINE void note(double v, double vlo, double vhi)
    {
        int taken;
        wholeInRange(v, vlo, vhi, taken);
        one |= !taken;
    }
    LANES_INLINE bool any() const { return one | quad[0] | quad[1] | quad[2] | quad[3]; }
};

// The least and greatest of the values seen, kept apart for Quads and
// single values until they are wanted.
struct Extent {
    Quad qlo, qhi;
    double lo, hi;
    Extent(double lo0, double hi0) : qlo(Quad{} + lo0), qhi(Quad{} + hi0), lo(lo0), hi(hi0) {}
    LANES_INLINE void note(const Quad& v)
    {
        qlo = v < qlo ? v : qlo;
        qhi = v > qhi ? v : qhi;
    }
    LANES_INLINE void note(double v)
    {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    void get(double& least, double& greatest) const
    {
        least = lo;
        greatest = hi;
        for (int e = 0; e < 4; ++e) {
            least = qlo[e] < least ? qlo[e] : least;
            greatest = qhi[e] > greatest ? qhi[e] : greatest;
        }
    }
};

// Widens [lo, hi] by the overlap values of the given labels' windows.
// Returns false when a value is not a whole finite number.
inline bool scanWhole(const double* img, int n, const double* labels, const int* off, int nterm,
                      const OffsetRun* runs, int nrun, double& lo, double& hi)
{
    Extent seen(lo, hi);
    BadValues bad;
    for (int l = 0; l < n; ++l) {
        if (l + 2 < n)
            prefetchWindow(img + labelOffset(labels[l + 2]), off, nterm);
        forWindowRuns(img + labelOffset(labels[l]), off, runs, nrun, [&](const auto& v, int) {
            bad.note(v, -wholeMagnitude, wholeMagnitude);
            seen.note(v);
        });
        if (bad.any())
            return false;
    }
    seen.get(lo, hi);
    return true;
}

// 16-bit values that a copy from a box of the image (a converted part of
// it) may read or write past the end of the box and of a row: a vector of
// the widest path.
constexpr int boxSlack = 32;

// A copy of consecutive window entries w .. from a box, at box offsets
// off .. from the label's centre: a vector's worth, of which the first n
// belong to the window's run there; the rest is overwritten by the next
// chunk.
struct BoxChunk {
    int w, off, n;
};

// A box of the image: the part that the windows of some labels lie in.
struct ImageBox {
    int r0, c0, rows, cols;  // the first image row and column it holds, and how many
    long long values;        // 3 rows cols
};

// The box of the windows of n labels.
inline ImageBox imageBox(int M, int N, int gap, int n, const double* lab)
{
    CentreSpan s = emptySpan(M, N);
    widenSpan(M, n, lab, s);
    const int side = 2 * gap + 1;
    ImageBox box = {s.rmin - gap, s.cmin - gap, s.rmax - s.rmin + side, s.cmax - s.cmin + side, 0};
    box.values = 3LL * box.rows * box.cols;
    return box;
}

// The chunks, `size` values each, that copy a window of an offset list of
// the image, with its runs, from the box (plane k, column c, row r of the
// box at [(k cols + c) rows + r]); returns their number, at most nterm.
inline int boxChunks(const int* off, const OffsetRun* runs, int nrun, int M, int numPix, int gap,
                     const ImageBox& box, int size, BoxChunk* chunks)
{
    const int corner = gap + gap * M;
    int count = 0;
    for (int i = 0; i < nrun; ++i) {
        const int t = off[runs[i].w] + corner, k = t / numPix, r = (t - k * numPix) % M, c = (t - k * numPix) / M;
        const int start = (r - gap) + (c - gap) * box.rows + k * box.rows * box.cols;
        for (int e = 0; e < runs[i].n; e += size)
            chunks[count++] = {runs[i].w + e, start + e, runs[i].n - e < size ? runs[i].n - e : size};
    }
    return count;
}

// A whole value as its 16-bit difference from lo.
LANES_INLINE short wholeWord(double v, double lo) { return static_cast<short>(static_cast<int>(v - lo)); }

// A value that does not qualify, in the 16-bit forms that mark such values
// (a box of the image, unarycost's band): qualifying values lie within
// -32767 .. 32767 of their base.
constexpr short wholeMark = -32768;

// The lanes of v that are whole numbers within [lo, hi] as 16-bit
// differences from base, the others as wholeMark; taken says which. Every
// value of the range lies less than 2^15 from base.
template <class Words, class Ints, class V, class Mask>
LANES_INLINE Words markedWords(const V& v, double base, double lo, double hi, Mask& taken)
{
    wholeInRange(v, lo, hi, taken);
    const V mark = V{} + static_cast<double>(wholeMark);
    return __builtin_convertvector(__builtin_convertvector(taken ? v - base : mark, Ints), Words);
}

// The same for one value; taken is 0 or 1.
LANES_INLINE short markedWord(double v, double base, double lo, double hi, int& taken)
{
    wholeInRange(v, lo, hi, taken);
    return taken ? wholeWord(v, base) : wholeMark;
}

// The 16-bit windows of n labels, as differences from lo, in rows of
// rowLen values (nterm of them, then 0): label l's row at q + l * step
// (with step 0, one row used again for every label), and done(l, row)
// called once it is complete; seen, unless null, notes every value.
// Returns false, after the first label that has one, when a value is not a
// whole number within [vlo, vhi], where every value of that range lies
// less than 2^15 from lo; what such a label's row holds is then of no use.
template <class Done>
inline bool wholeRows(const double* img, int n, const double* labels, const int* off, int nterm,
                      const OffsetRun* runs, int nrun, double lo, double vlo, double vhi, Extent* seen, short* q,
                      int rowLen, size_t step, Done&& done)
{
    for (int l = 0; l < n; ++l) {
        if (l + 2 < n)
            prefetchWindow(img + labelOffset(labels[l + 2]), off, nterm);
        short* row = q + l * step;
        BadValues bad;
        forWindowRuns(img + labelOffset(labels[l]), off, runs, nrun, [&](const auto& v, int w) {
            bad.note(v, vlo, vhi);
            if (seen)
                seen->note(v);
            if constexpr (sizeof v == sizeof(Quad)) {
                // clamped first, so that a value that does not qualify still converts
                const Quad c = v > vlo ? (v < vhi ? v : vhi) : vlo;
                const QuadWords words = __builtin_convertvector(__builtin_convertvector(c - lo, QuadInts), QuadWords);
                std::memcpy(row + w, &words, sizeof words);
            } else {
                row[w] = v >= vlo && v <= vhi ? wholeWord(v, lo) : 0;
            }
        });
        if (bad.any())
            return false;
        for (int w = nterm; w < rowLen; ++w)
            row[w] = 0;
        done(l, row);
    }
    return true;
}

// Puts one row (as wholeRows gives it) into lane j of a tile of width
// lanes: pair p of lane j at [p * 2 width + 2 j] and the next entry.
LANES_INLINE void interleaveRow(const short* row, int j, int width, int npair, short* qtile)
{
    for (int p = 0; p < npair; ++p)
        std::memcpy(qtile + static_cast<size_t>(p) * 2 * width + 2 * j, row + 2 * p, sizeof(int));
}

// Sets lanes n .. filled - 1 of a tile of width lanes to 0, in each of its
// rows: a lane holds 4 bytes of a row (a pair of 16-bit values, or four
// bytes), a row 4 width bytes.
inline void zeroLanes(int n, int filled, int width, int rows, void* tile)
{
    for (int r = 0; r < rows; ++r)
        std::memset(static_cast<char*>(tile) + (static_cast<size_t>(r) * width + n) * 4, 0,
                    static_cast<size_t>(filled - n) * 4);
}

// The byte form, on paths with byteDots. When every neighbour value and a
// tile's node values lie within 255 of one base, a node value becomes an
// unsigned byte A = a - base and a neighbour value a signed byte B - 128
// (B = b - base), and since
//   sum (A - B)^2 = (sum A^2 - 256 sum A) + sum B^2 - 2 sum A (B - 128),
// one dot product of four bytes adds four terms of the last sum. Each sum
// is exact modulo 2^32, and so is the cost, which lies below 2^31.

// A base for neighbour values within [lo, hi], hi - lo <= 255: 0 where it
// serves (8-bit images), else the one nearest 0.
inline double byteBase(double lo, double hi)
{
    const double least = hi - 255.0;
    return least > 0.0 ? least : lo < 0.0 ? lo : 0.0;
}

// Whether a call takes the byte form: every cost of values 255 apart must
// stay below 2^31 (span, wholeSpanLimit, at least 255), and the term
// indices of a row, up to rowLen - 1, must fit the 16-bit lanes in which
// shiftedEight compares them with nterm. The first implies the second for
// every window that exists (it needs nterm <= 33025, so gap <= 73, nterm <=
// 32634), but nothing else keeps the casts to short safe, so both are
// tested.
inline bool byteFormFits(double spread, double span, int rowLen)
{
    return spread <= 255.0 && span >= 255.0 && rowLen <= 32767;
}

// Rows are converted to bytes eight values at a time, so their length
// rowLen is a multiple of 8.
typedef short EightWords __attribute__((vector_size(16)));
typedef int EightInts __attribute__((vector_size(32)));
typedef signed char EightBytes __attribute__((vector_size(8)));

// Values w .. w + 7 of a row plus shift, those from nterm on 0.
LANES_INLINE EightWords shiftedEight(const short* row, int w, int nterm, int shift)
{
    const EightWords index = {0, 1, 2, 3, 4, 5, 6, 7};
    EightWords v;
    std::memcpy(&v, row + w, sizeof v);
    const EightWords zero = {};
    return index + static_cast<short>(w) < static_cast<short>(nterm) ? v + static_cast<short>(shift) : zero;
}

// A neighbour's row (as wholeRows gives it, differences from the rows'
// own base r, with shift = r - base, every B = value + shift within
// 0 .. 255) as signed bytes B - 128, rowLen of them, the last from nterm
// on of no weight (every node byte there is 0). Returns sum B^2.
inline int neighbourBytes(const short* row, int nterm, int rowLen, int shift, signed char* dst)
{
    EightInts sum = {};
    for (int w = 0; w < rowLen; w += 8) {
        const EightWords B = shiftedEight(row, w, nterm, shift);
        const EightInts b = __builtin_convertvector(B, EightInts);
        sum += b * b;
        const EightBytes bytes = __builtin_convertvector(B - 128, EightBytes);
        std::memcpy(dst + w, &bytes, sizeof bytes);
    }
    unsigned total = 0;
    for (int e = 0; e < 8; ++e)
        total += static_cast<unsigned>(sum[e]);
    return static_cast<int>(total);
}

// Puts a node's row (as wholeRows gives it, with the same shift) into lane
// j of a byte tile of width lanes, quad q of lane j at [q * 4 width + 4 j] (nquad quads, the
// last filled up with 0), and its sum A^2 - 256 A into cA. Returns false
// when a value lies outside 0 .. 255.
inline bool nodeBytes(const short* row, int nterm, int nquad, int shift, int j, int width, unsigned char* btile,
                      int& cA)
{
    EightInts sum = {};
    EightWords outside = {};
    for (int q = 0; q < nquad; q += 2) {
        const EightWords A = shiftedEight(row, 4 * q, nterm, shift);  // |A| below 2^16, so A (A - 256) fits
        outside |= A & static_cast<short>(~255);
        const EightInts a = __builtin_convertvector(A, EightInts);
        sum += a * (a - 256);
        const EightBytes bytes = __builtin_convertvector(A, EightBytes);
        unsigned char* lane = btile + static_cast<size_t>(q) * 4 * width + 4 * j;
        std::memcpy(lane, &bytes, 4);
        if (q + 1 < nquad)
            std::memcpy(lane + 4 * width, reinterpret_cast<const char*>(&bytes) + 4, 4);
    }
    unsigned total = 0;
    short any = 0;
    for (int e = 0; e < 8; ++e) {
        total += static_cast<unsigned>(sum[e]);
        any |= outside[e];
    }
    cA = static_cast<int>(total);
    return !any;
}

// Sums of K rows against the first V vectors of lanes of a tile of the
// path's width, in 32-bit lanes: both are read 4 bytes a lane, units of
// them, the tile's unit u of lane j at byte 4 (u width + j). In the 16-bit
// form a unit is a pair of 16-bit values and adds the squares of its two
// differences; in the byte form (bytes) it is four bytes and adds their
// dot product. K V independent sums are in flight, since each
// multiply-add waits for the one before it in its sum.
template <class Path, int V, int K, bool bytes>
LANES_INLINE void tileSums(const void* const (&rows)[K], const void* tile, int units,
                           typename Path::Ints (&acc)[K][V])
{
    typedef typename Path::Words Words;
    typedef typename Path::Ints Ints;
    constexpr int perVector = sizeof(Ints) / sizeof(int);
    constexpr int width = Path::tileWidth;  // a constant, so that rows lie at fixed strides
    static_assert(V * perVector <= width, "the vectors lie in one tile");
    for (int i = 0; i < K; ++i)
        for (int v = 0; v < V; ++v)
            acc[i][v] = Ints{};
    for (int u = 0; u < units; ++u) {
        Words b[K];
        for (int i = 0; i < K; ++i) {
            int unit;
            std::memcpy(&unit, static_cast<const char*>(rows[i]) + 4 * u, sizeof unit);
            b[i] = (Words)(Ints{} + unit);  // the row's unit in every lane
        }
        const char* t = static_cast<const char*>(tile) + static_cast<size_t>(u) * 4 * width;
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            Words a;
            std::memcpy(&a, t + v * sizeof a, sizeof a);
            for (int i = 0; i < K; ++i) {
                if constexpr (bytes)
                    Path::addByteDots(acc[i][v], a, b[i]);
                else
                    Path::addSquarePairs(acc[i][v], a - b[i]);
            }
        }
    }
}

}  // namespace

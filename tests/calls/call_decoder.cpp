#include "tests/calls/call_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "host/args.h"
#include "host/host.h"
#include "tests/calls/alloc_track.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"

namespace fuzzcall {

const char* moduleName(Module module)
{
    switch (module) {
    case MINPAIR: return "minpaircost";
    case PAIRTABLE: return "pairtable";
    case UNARY: break;
    }
    return "unarycost";
}

// Leaves module untouched when no name matches, so the caller must look at the result first.
bool moduleNamed(const std::string& name, Module& module)
{
    for (Module m : {UNARY, MINPAIR, PAIRTABLE})
        if (name == moduleName(m)) {
            module = m;
            return true;
        }
    return false;
}

namespace {

// reference() reads these three through their UNARY positions whatever the module is, which holds
// only while the positions agree.
static_assert(int(UNARY_M) == int(PAIR_M) && int(UNARY_N) == int(PAIR_N) && int(UNARY_IMG) == int(PAIR_IMG),
              "M, N and img come first in every module");

int numInputs(Module module)
{
    return module == UNARY ? static_cast<int>(UNARY_NUM_IN) : static_cast<int>(PAIR_NUM_IN);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// Bounds the arrays of anyArray, whose four dimensions of up to 12 could otherwise reach 20736
// elements.
const size_t maxNumel = 2048;

// The special doubles, for the values of a call and for mutations.
const double specials[] = {0.0,          -0.0,          1.0,           -1.0,          0.5,
                           -0.5,         0.999999,      1.5,           2.0,           3.0,
                           7.9,          nan,           -nan,          inf,           -inf,
                           1e300,        -1e300,        1e9,           2147483647.0,  2147483647.5,
                           2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,  4294967297.0,
                           9.2e18,       5e-324,        2.2e-308,      1.7976931348623157e308,
                           -0.999999};
const int numSpecials = sizeof specials / sizeof specials[0];

// The value an element of the class really holds once stored, so that the
// host's own conversion never sees a value out of the class's range.
double storable(int cls, double v)
{
    // NaN has to be caught first, since fmin and fmax would return the other operand and turn it
    // into a limit. Clamping comes before truncation, so 300.5 becomes 255 for a byte.
    auto clampInt = [](double x, double lo, double hi) {
        if (std::isnan(x))
            return 0.0;
        return std::trunc(std::fmin(std::fmax(x, lo), hi));
    };
    switch (cls) {
    case thDOUBLE: return v;
    case thSINGLE:
        // Converting a finite double beyond the float range is undefined in C++, so such values
        // become an infinity of the same sign here: 1e300 turns into inf.
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
            return v > 0 ? inf : -inf;
        return static_cast<float>(v);
    case thINT32: return clampInt(v, -2147483648.0, 2147483647.0);
    case thUINT8:
    case thLOGICAL: return clampInt(v, 0, 255);
    case thCHAR: return clampInt(v, 0, 65535);
    default: return 0.0;
    }
}

// Interesting doubles: signed zeros, NaN, infinities, the edges of the
// 32-bit range, huge and tiny values, fractions (specials, below), small
// integers, any bit pattern.
double special(FuzzedDataProvider& in)
{
    const int pick = in.ConsumeIntegralInRange<int>(0, 40);
    if (pick < numSpecials)
        return specials[pick];
    if (pick < 38)
        return in.ConsumeIntegralInRange<int>(-4, 40);
    const uint64_t pattern = in.ConsumeIntegral<uint64_t>();
    double v;
    std::memcpy(&v, &pattern, sizeof v);
    return v;
}

// An array of any class, shape and flags, with mixed contents.
Arg anyArray(FuzzedDataProvider& in)
{
    // Double is listed three times, so a third of the picks have the class that most arguments
    // need and get past the class check.
    static const int classes[] = {thDOUBLE, thDOUBLE, thDOUBLE, thLOGICAL, thSINGLE,
                                  thINT32,  thUINT8,  thCHAR,   thCELL};
    Arg a;
    a.cls = classes[in.ConsumeIntegralInRange<int>(0, 8)];
    const int ndims = in.ConsumeIntegralInRange<int>(0, 4);
    size_t numel = 1;
    for (int i = 0; i < ndims; ++i) {
        size_t d = in.ConsumeIntegralInRange<size_t>(0, 12);
        // An oversized dimension shrinks to 1 and the loop goes on: after 12 x 12 x 12 = 1728
        // elements, a fourth dimension of 2 would give 3456 and becomes 1. Once a dimension is 0
        // the product stays 0 and later ones are kept as drawn.
        if (numel * d > maxNumel)
            d = 1;
        numel *= d;
        a.dims.push_back(d);
    }
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    // Each flag needs one exact value of its four bits, so it is set for 1 byte in 16; 0x11 sets
    // both. A complex array is never plain, because a low half of 1 leaves bit 0x02 clear.
    a.complex = (flags & 0x0f) == 1;
    a.sparse = (flags & 0xf0) == 0x10;
    const bool plain = flags & 0x02;  // small whole numbers only
    for (size_t i = 0; i < numelOf(a.dims) && in.remaining_bytes(); ++i)
        a.values.push_back(plain ? in.ConsumeIntegralInRange<int>(0, 30) : special(in));
    // When the input runs out early the remaining elements are zeros, so the number of values
    // still matches the dimensions.
    a.values.resize(numelOf(a.dims), 0.0);
    return a;
}

// A label whose window lies inside the image when there is room for one;
// some with a fractional part, which names the same pixel.
double insideLabel(FuzzedDataProvider& in, int M, int N, int gap)
{
    // The numbers of rows and columns on which a window's centre can lie. With M = 7 and gap = 2
    // there are 3 such rows, 3 to 5.
    const int xs = M - 2 * gap, ys = N - 2 * gap;
    if (xs < 1 || ys < 1)
        return in.ConsumeIntegralInRange<int>(1, 9);
    const int x = gap + 1 + in.ConsumeIntegralInRange<int>(0, xs - 1);
    const int y = gap + 1 + in.ConsumeIntegralInRange<int>(0, ys - 1);
    const double frac = in.ConsumeBool() ? 0.0 : 0.75;
    // Labels count pixels from 1 down the columns. For M = 7, x = 3 and y = 4 this is 2 + 21 + 1 =
    // 24, or 24.75 with the fraction.
    return (x - 1) + (y - 1) * static_cast<double>(M) + 1 + frac;
}

// ---------------------------------------------------------------------------
// Valid calls. A few bytes of the input choose the call's sizes and how its
// values are drawn; the bulk (pixels, labels, masks) comes from a random
// source seeded from the input, so that a call with a 64 x 64 image and
// thousands of labels still takes a short input. Sizes reach the kernels'
// large-call code: gap 8 to 20 in half the calls, label counts that
// fill one tile, two or several and pass the sizes at which the kernels
// start a second block of labels, and values at the edges of the
// whole-number paths.
// ---------------------------------------------------------------------------

// The widest span of whole values whose squared differences over nterm
// terms sum below 2^31, as far as 16 bits reach: where the whole-number
// paths stop.
int wholeSpan(int nterm)
{
    int lo = 0, hi = 32767;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (static_cast<long long>(nterm) * mid * mid <= 2147483647LL)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The gap, in the size class (0 to 9) that the input's hash gives: the
// class does not follow the corpus, whose inputs libFuzzer keeps and
// shrinks for what they reach, small calls far more than large ones, and
// every change to an input draws it afresh. The gap within the class
// comes from the input.
int drawGap(FuzzedDataProvider& in, int size)
{
    if (size < 3)
        return in.ConsumeIntegralInRange<int>(0, 3);
    if (size < 5)
        return in.ConsumeIntegralInRange<int>(4, 7);
    return in.ConsumeIntegralInRange<int>(8, 20);
}

// One side of an image of windows of the gap: just room for one window,
// up to 64 pixels, or up to 128 (then often a repeated pattern).
int drawSide(FuzzedDataProvider& in, int gap)
{
    const int side = 2 * gap + 1;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
    case 1: return side + in.ConsumeIntegralInRange<int>(0, 6);
    case 2: return side + in.ConsumeIntegralInRange<int>(0, side < 64 ? 64 - side : 6);
    default: return side + in.ConsumeIntegralInRange<int>(0, side < 128 ? 128 - side : 6);
    }
}

// The label count past which some kernel starts a second block of labels:
// minpaircost's bounded path keeps 2^17 term pairs of node labels (32 to
// 512 labels), the whole-number tables 512 KiB of 16-bit neighbour rows
// (rows of nterm values rounded up to 8; fewer with the byte form).
int blockLabels(int gap)
{
    const int nterm = 3 * (gap + 1) * (2 * gap + 1), npair = (nterm + 1) / 2;
    const int node = std::min(512, std::max(32, (1 << 17) / npair));
    const int rows = (1 << 19) / (2 * ((nterm + 7) / 8 * 8));
    return std::max(node, rows);
}

// A label count: a few, around the lane and tile widths (16, 32 and 64
// labels), two tiles of every path, several, or past a block.
int drawCount(FuzzedDataProvider& in, int gap)
{
    static const int near[] = {7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65};
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return in.ConsumeIntegralInRange<int>(0, 5);
    case 1: return near[in.ConsumeIntegralInRange<int>(0, 11)];
    case 2: return in.ConsumeIntegralInRange<int>(66, 128);
    case 3: return in.ConsumeIntegralInRange<int>(129, 300);
    case 4: return blockLabels(gap) + in.ConsumeIntegralInRange<int>(1, 40);
    default: return in.ConsumeIntegralInRange<int>(1, 64);
    }
}

// Work the simple algorithm does per call at most, in window elements
// visited, so that a call stays cheap: the label counts are cut to it.
const long long maxWork = 600000;

// How the values of a call are drawn.
enum Values {
    bytes8,      // 0 .. 255
    bits12,      // 0 .. 4095
    bits16,      // 0 .. 65535
    spanEdge,    // whole values exactly the whole-number span apart (and between)
    spanPast,    // one more than that
    wideSpread,  // whole values spread over three spans
    near2p51,    // whole values just below, at and above 2^51, or their negatives
    nearCap,     // two levels whose pair costs lie around 1e9
    kinds,       // the kinds of tests/support/inputs.h: fractions, huge, tiny, ...
    wild,        // any of the special values
    numValues
};

// The level step of nearCap: pairs of windows that differ in m of their
// nterm terms cost m d^2, which lies around 1e9 for about half the terms;
// d^2 divides 1e9 where that fits, so that some costs are exactly 1e9. At
// most the span, so that the costs stay on the whole-number paths.
int capStep(int nterm)
{
    static const int divides[] = {1, 2, 4, 5, 8, 10, 16, 20, 25, 40, 50, 80, 100, 125, 200, 250, 400, 500,
                                  625, 1000, 1250, 2000, 2500, 5000, 10000};
    const int span = wholeSpan(nterm);
    int best = std::max(1, static_cast<int>(std::sqrt(2e9 / nterm)));
    for (int d : divides)
        if (d <= span && 1e9 / (static_cast<double>(d) * d) <= nterm)
            best = d;
    return std::min(best, span);
}

// Draws the values of one call.
struct ValueSource {
    Values kind;
    double base;
    int span;   // the whole-number span of the call's windows
    int step;   // nearCap's
    int pixelKind;
    double p;   // nearCap's share of upper levels

    ValueSource(FuzzedDataProvider& in, Rng& r, int nterm)
    {
        kind = static_cast<Values>(in.ConsumeIntegralInRange<int>(0, numValues - 1));
        span = wholeSpan(nterm);
        step = capStep(nterm);
        pixelKind = r.uniform(0, numPixels - 1);
        p = r.real(0.3, 0.7);
        static const double bases[] = {0.0, 17.0, -1000.0, 0x1p40};
        static const double at2p51[] = {-300, -255, -128, -1, 0, 1, 256};
        base = bases[r.uniform(0, 3)];
        if (kind == near2p51)
            base = (0x1p51 + at2p51[r.uniform(0, 6)]) * (r.chance(0.8) ? 1.0 : -1.0);
    }

    double operator()(Rng& r) const
    {
        switch (kind) {
        case bytes8: return r.uniform(0, 255);
        case bits12: return r.uniform(0, 4095);
        case bits16: return r.uniform(0, 65535);
        case spanEdge:
        case spanPast: {
            const int top = span + (kind == spanPast);
            const int pick = r.uniform(0, 4);
            return base + (pick < 2 ? 0 : pick < 4 ? top : r.uniform(0, top));
        }
        case wideSpread: return base + r.uniform(0, 3 * span + 3);
        case near2p51: return base + r.uniform(0, 255);
        case nearCap: return base + (r.chance(p) ? step : 0);
        case kinds: return pixel(r, static_cast<Pixels>(pixelKind), 0.0);
        default: return specials[r.uniform(0, numSpecials - 1)];
        }
    }
};

// An image of M x N x 3 values, often a small pattern repeated (so that
// windows repeat, and costs tie or are 0).
std::vector<double> drawImage(FuzzedDataProvider& in, Rng& r, const ValueSource& values, int M, int N)
{
    std::vector<double> img(3 * static_cast<size_t>(M) * N);
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        const int P = r.uniform(1, 9), Q = r.uniform(1, 9);
        std::vector<double> pattern(3 * P * Q);
        for (double& v : pattern)
            v = values(r);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < N; ++c)
                for (int row = 0; row < M; ++row)
                    img[row + static_cast<size_t>(c) * M + static_cast<size_t>(k) * M * N] =
                        pattern[row % P + (c % Q) * P + k * P * Q];
    } else {
        for (double& v : img)
            v = values(r);
    }
    return img;
}

// A few fractions, NaN, infinities, -0.0 and whole values 300 off
// sprinkled over an image: at any pixel, or in the window of one of the
// labels.
void sprinkle(FuzzedDataProvider& in, Rng& r, std::vector<double>& img, int M, int N, int gap,
              const std::vector<double>& labels)
{
    const int count = std::max(0, in.ConsumeIntegralInRange<int>(0, 7) - 3);
    const size_t numPix = static_cast<size_t>(M) * N;
    for (int i = 0; i < count; ++i) {
        size_t at = r.uniform(0, static_cast<int>(numPix) - 1);
        if (!labels.empty() && r.chance(0.6)) {
            const int centre = static_cast<int>(labels[r.uniform(0, static_cast<int>(labels.size()) - 1)]) - 1;
            at = static_cast<size_t>(centre + r.uniform(-gap, gap) + r.uniform(-gap, gap) * M);
        }
        at += numPix * r.uniform(0, 2);
        double& v = img[at];
        switch (r.uniform(0, 6)) {
        case 0: v = std::floor(v) + 0.5; break;
        case 5: v = std::floor(v) + (r.chance(0.5) ? 300.0 : -300.0); break;
        case 1: v = randomNan(r); break;
        case 2: v = inf; break;
        case 3: v = -inf; break;
        case 4: v = -0.0; break;
        default: v = 0.25; break;
        }
    }
}

// n labels whose windows lie inside the image: at random (some with a
// fraction, sometimes a few repeated), or every window of a rectangle in
// the order of their centres; then up to two further elements, which
// are ignored.
std::vector<double> drawLabels(FuzzedDataProvider& in, Rng& r, int M, int N, int gap, int n)
{
    TestImage shape;
    shape.M = M;
    shape.N = N;
    std::vector<double> v = in.ConsumeBool() ? randomLabels(r, shape, gap, n) : regionLabels(r, shape, gap, n);
    v.resize(n);
    const int extra = in.ConsumeIntegralInRange<int>(0, 2);
    for (int i = 0; i < extra; ++i)
        v.push_back(specials[r.uniform(0, numSpecials - 1)]);
    return v;
}

// A double mask of side sizePatch that selects exactly sizeOverlap
// elements: either a band of whole columns or rows, or any subset; the
// selecting values include NaN, infinities and the smallest subnormal.
Arg overlapMask(Rng& r, int gap)
{
    const int side = 2 * gap + 1, sizeOverlap = (gap + 1) * side;
    Arg a = arrayArg({static_cast<size_t>(side), static_cast<size_t>(side)}, {});
    static const double on[] = {1.0, -1.0, nan, 0.25, inf, 5e-324, -1e300};
    static const double off[] = {0.0, -0.0};
    std::vector<double> pick(side * side, 0.0);
    const int style = r.uniform(0, 4);
    if (style < 4) {
        pick = halfWindow(gap, style);  // gap + 1 whole columns or rows at one end
    } else {
        std::vector<int> order(side * side);
        for (int i = 0; i < side * side; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), r.g);
        for (int i = 0; i < sizeOverlap; ++i)
            pick[order[i]] = 1.0;
    }
    const bool plain = r.chance(0.5);
    for (int i = 0; i < side * side; ++i)
        a.values[i] = pick[i] != 0.0 ? (plain ? 1.0 : on[r.uniform(0, 6)]) : off[r.uniform(0, 1)];
    return a;
}

// unarycost's logical mask: every pixel, none, a random share, or whole
// columns, as bytes 1, 2 or 255.
std::vector<double> logicalMask(Rng& r, int gap)
{
    const int side = 2 * gap + 1;
    std::vector<double> m(side * side, 0.0);
    const int style = r.uniform(0, 4);
    const double share = style == 0 ? 1.0 : style == 1 ? 0.0 : r.real(0.05, 1.0);
    const int first = r.uniform(0, side - 1), last = r.uniform(first, side - 1);
    static const double bytes[] = {1, 2, 255};
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const bool on = style == 4 ? j >= first && j <= last : r.chance(share);
            m[i + j * side] = on ? bytes[r.uniform(0, 2)] : 0.0;
        }
    return m;
}

// A label on either side of an edge of the image or of the band in which
// windows fit, whole or with a fraction: the off-by-one cases of the label
// check.
double edgeLabel(FuzzedDataProvider& in, int M, int N, int gap)
{
    // The first four entries straddle the two ends of the band, gap and M - gap + 1 being just
    // outside it, and the last two are the image's own edges. With gap = 0 a coordinate can be 0,
    // which gives a label in the column before or one below 1.
    const int xs[] = {gap, gap + 1, M - gap, M - gap + 1, 1, M};
    const int ys[] = {gap, gap + 1, N - gap, N - gap + 1, 1, N};
    const int x = xs[in.ConsumeIntegralInRange<int>(0, 5)];
    const int y = ys[in.ConsumeIntegralInRange<int>(0, 5)];
    const double numPix = static_cast<double>(M) * N;
    // Four picks in ten test the ends of the label range. The fraction is dropped, so numPix +
    // 0.999 still names the last pixel, while numPix + 1 is past it and 0.999 lies below the first
    // label.
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return numPix;
    case 1: return numPix + 1;
    case 2: return numPix + 0.999;
    case 3: return 0.999;
    default: return (x - 1) + (y - 1) * static_cast<double>(M) + 1 + (in.ConsumeBool() ? 0.0 : 0.5);
    }
}

// The image size and gap of a call, for the label checks.
struct Shape {
    int M, N, gap;
};

// A valid call of the module.
std::vector<Arg> validCall(Module module, FuzzedDataProvider& in, int size, Shape& shape)
{
    const int gap = drawGap(in, size);
    const int side = 2 * gap + 1, numPixPatch = side * side, nterm = 3 * (gap + 1) * side;
    const int M = drawSide(in, gap), N = drawSide(in, gap);
    shape = {M, N, gap};
    Rng r(in.ConsumeIntegral<uint64_t>());
    // The label counts, the larger one first, cut to the work allowed.
    const long long perPair = module == UNARY ? 3LL * numPixPatch : numPixPatch + nterm;
    const int big = drawCount(in, gap);
    const int small = in.ConsumeBool() ? drawCount(in, gap) : in.ConsumeIntegralInRange<int>(0, 5);
    auto cut = [&](int n, long long times) {
        const long long most = std::max(1LL, maxWork / (std::max(1LL, times) * perPair));
        return static_cast<int>(std::min<long long>(n, most));
    };
    int nlab, nnbrlab = 0;
    if (module == UNARY) {
        nlab = cut(big, 1);
    } else {
        const int first = cut(big, 1), second = cut(small, first);
        const bool nodesBig = in.ConsumeBool();
        nlab = nodesBig ? first : second;
        nnbrlab = nodesBig ? second : first;
    }
    // A count given with a fractional part acts by its integer part.
    const double nlabArg = nlab + (in.ConsumeBool() ? 0.0 : 0.5);

    std::vector<double> mask;
    int selected = nterm / 3;
    if (module == UNARY) {
        mask = logicalMask(r, gap);
        selected = 0;
        for (double m : mask)
            selected += m != 0.0;
    }
    const ValueSource values(in, r, 3 * std::max(1, selected));
    std::vector<double> img = drawImage(in, r, values, M, N);
    const std::vector<double> lab = drawLabels(in, r, M, N, gap, nlab);
    const std::vector<double> nbr = module == UNARY ? std::vector<double>() : drawLabels(in, r, M, N, gap, nnbrlab);
    std::vector<double> some(lab.begin(), lab.begin() + nlab);
    some.insert(some.end(), nbr.begin(), nbr.begin() + nnbrlab);
    sprinkle(in, r, img, M, N, gap, some);
    const Arg image = arrayArg({static_cast<size_t>(M), static_cast<size_t>(N), 3}, img);

    if (module == UNARY) {
        std::vector<double> patch(3 * numPixPatch);
        for (double& v : patch)
            v = values(r);
        return {scalarArg(M),
                scalarArg(N),
                image,
                arrayArg({static_cast<size_t>(side), static_cast<size_t>(side), 3}, patch),
                arrayArg({static_cast<size_t>(side), static_cast<size_t>(side)}, mask, thLOGICAL),
                scalarArg(nlabArg),
                rowArg(lab),
                scalarArg(gap)};
    }
    return {scalarArg(M),        scalarArg(N),    image,           scalarArg(nlabArg), rowArg(lab),
            scalarArg(nnbrlab), rowArg(nbr),     overlapMask(r, gap), overlapMask(r, gap), scalarArg(gap)};
}

// One change to the call. Returns false if it changed nothing.
bool mutate(Module module, FuzzedDataProvider& in, std::vector<Arg>& args, int& nlhs, const Shape& shape)
{
    const int op = in.ConsumeIntegralInRange<int>(0, 13);
    // Operations 10 to 13 come before the test for an empty argument list: they either need no
    // argument or check for the one they need.
    if (op >= 12) {
        // A label of either list next to an edge.
        const size_t pos = module == UNARY ? static_cast<size_t>(UNARY_LAB)
                           : op == 12      ? static_cast<size_t>(PAIR_LAB)
                                           : static_cast<size_t>(PAIR_NEIGHBOURLABELS);
        // An earlier mutation may have cut the argument list short or replaced this argument by an
        // empty array.
        if (pos >= args.size() || args[pos].values.empty())
            return false;
        std::vector<double>& v = args[pos].values;
        v[in.ConsumeIntegralInRange<size_t>(0, v.size() - 1)] = edgeLabel(in, shape.M, shape.N, shape.gap);
        return true;
    }
    if (op == 10) {
        nlhs = in.ConsumeIntegralInRange<int>(0, 3);
        return true;
    }
    if (op == 11) {
        // Too few or too many inputs.
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, numInputs(module) + 2);
        while (args.size() > n)
            args.pop_back();
        while (args.size() < n)
            args.push_back(anyArray(in));
        return true;
    }
    if (args.empty())
        return false;
    Arg& a = args[in.ConsumeIntegralInRange<size_t>(0, args.size() - 1)];
    switch (op) {
    case 0: a = anyArray(in); break;
    case 1: a = scalarArg(special(in)); break;
    case 2:
    case 3:
    case 4:
        // One element: NaN, an infinity, a huge, negative or fractional
        // value, a label next to the edge, a mask element switched.
        if (a.values.empty())
            return false;
        a.values[in.ConsumeIntegralInRange<size_t>(0, a.values.size() - 1)] = special(in);
        break;
    case 5: a.complex = !a.complex; break;
    case 6: a.sparse = !a.sparse; break;
    case 7: {
        static const int classes[] = {thDOUBLE, thLOGICAL, thSINGLE, thINT32, thUINT8, thCHAR, thCELL};
        // The values stay as they are even if the new class cannot hold them; decodeCall converts
        // them after the last mutation.
        a.cls = classes[in.ConsumeIntegralInRange<int>(0, 6)];
        break;
    }
    case 8: {
        // One element more or less, or a scalar one up or down.
        const int delta = in.ConsumeBool() ? 1 : -1;
        // A scalar keeps its shape and moves by one, which puts M, N, gap or a count out of step
        // with the arrays that depend on it.
        if (a.values.size() == 1) {
            a.values[0] += delta;
        } else {
            const size_t n = a.values.size() + delta;
            // With no elements and delta = -1, n has wrapped around to the largest size_t, so this
            // must return before n is used.
            if (a.values.empty() && delta < 0)
                return false;
            a.dims = {1, n};
            // An element added here is a label of a 9 x 9 image with gap 0, from 1 to 81 and
            // perhaps with a fraction.
            a.values.resize(n, insideLabel(in, 9, 9, 0));
        }
        break;
    }
    case 9: {
        // Same elements, another shape (a mask given as a row, say).
        const size_t n = a.values.size();
        // reference() compares element counts and not dimensions, so a reshaped argument stays
        // valid and the module is expected to accept it.
        a.dims = in.ConsumeBool() ? std::vector<size_t>{n} : std::vector<size_t>{1, n, 1};
        break;
    }
    }
    return true;
}



const double int32Max = 2147483647.0;

bool isScalar(const Arg& a, double& v)
{
    const bool numeric = a.cls == thDOUBLE || a.cls == thSINGLE || a.cls == thINT32 || a.cls == thUINT8 ||
                         a.cls == thLOGICAL;
    if (a.values.size() != 1 || !numeric || a.complex || a.sparse)
        return false;
    // Truncation comes before the range check, so -0.999999 counts as 0 and 2147483647.5 as
    // 2147483647, and both are accepted. NaN and the infinities fail isfinite.
    v = std::trunc(a.values[0]);
    return std::isfinite(v) && v >= 0 && v <= int32Max;
}

bool isDoubleArray(const Arg& a) { return a.cls == thDOUBLE && !a.complex && !a.sparse; }

bool windowInside(const Shape& g, double label)
{
    // This also keeps the division below from a zero M: the image then has no pixels, and any
    // label of 1 or more is already beyond its end.
    if (!std::isfinite(label) || label < 1 || std::trunc(label) > static_cast<double>(g.M) * g.N)
        return false;
    const long long p = static_cast<long long>(label) - 1;
    // The inverse of the label formula. Label 24 with M = 7 gives p = 23, x = 23 % 7 + 1 = 3 and y
    // = 23 / 7 + 1 = 4, so a window of gap 2 starts at row 1 and column 2.
    const long long x = p % g.M + 1, y = p / g.M + 1;
    return x - g.gap >= 1 && x + g.gap <= g.M && y - g.gap >= 1 && y + g.gap <= g.N;
}

bool labelsInside(const Shape& g, const Arg& lab, int n)
{
    // The class and length are checked even for n = 0, so an unused label list must still be a
    // real, full double array.
    if (!isDoubleArray(lab) || lab.values.size() < static_cast<size_t>(n))
        return false;
    for (int i = 0; i < n; ++i)
        if (!windowInside(g, lab.values[i]))
            return false;
    return true;
}

bool knownId(Module module, const char* id)
{
    const std::string prefix = std::string(moduleName(module)) + ":";
    if (std::strncmp(id, prefix.c_str(), prefix.size()) != 0)
        return false;
    // Walks the error codes from inputCount to outOfMemory as consecutive numbers, so an error
    // numbered outside that range would be reported as unknown.
    for (int e = inputCount; e <= outOfMemory; ++e)
        if (std::strcmp(id + prefix.size(), errorMnemonic(static_cast<ArgError>(e))) == 0)
            return true;
    return false;
}

}  // namespace

// The reference: whether the call is valid, by rules of its own, written
// apart from the entry points' checks; and if so, its kernel call and
// result, by the simple algorithm of tests/oracle.h.
Reference referenceOf(Module module, const DecodedCall& call)
{
    const std::vector<Arg>& args = call.args;
    Reference e;
    KernelCall& k = e.kernel;
    if (static_cast<int>(args.size()) != numInputs(module) || call.nlhs > 1)
        return e;
    const int gapPos = module == UNARY ? static_cast<int>(UNARY_GAP) : static_cast<int>(PAIR_GAP);
    const int nlabPos = module == UNARY ? static_cast<int>(UNARY_NLAB) : static_cast<int>(PAIR_NLAB);
    double M, N, gap, nlab, nnbrlab = 0;
    if (!isScalar(args[UNARY_M], M) || !isScalar(args[UNARY_N], N) || !isScalar(args[gapPos], gap) ||
        !isScalar(args[nlabPos], nlab) || (module != UNARY && !isScalar(args[PAIR_NNBRLAB], nnbrlab)))
        return e;
    // The image and a window of 3 planes must be indexable with 32 bits.
    const double side = 2 * gap + 1;
    if (3 * M * N > int32Max || 3 * side * side > int32Max)
        return e;
    if (module == PAIRTABLE && nlab * nnbrlab > int32Max)
        return e;
    const Arg& img = args[UNARY_IMG];
    if (!isDoubleArray(img) || img.values.size() != 3 * M * N)
        return e;
    const Shape g = {static_cast<int>(M), static_cast<int>(N), static_cast<int>(gap)};
    const size_t numPixPatch = static_cast<size_t>(side * side);
    const int nl = static_cast<int>(nlab), nn = static_cast<int>(nnbrlab);

    if (module == UNARY) {
        const Arg& patch = args[UNARY_PATCH];
        const Arg& mask = args[UNARY_MASK];
        if (!isDoubleArray(patch) || patch.values.size() != 3 * numPixPatch)
            return e;
        if (mask.cls != thLOGICAL || mask.complex || mask.sparse || mask.values.size() != numPixPatch)
            return e;
        if (!labelsInside(g, args[UNARY_LAB], nl))
            return e;
        // A logical array holds bytes; a stored value is one of them.
        k = {g.M, g.N, g.gap, nl, 0, img.values.data(), patch.values.data(),
             std::vector<unsigned char>(mask.values.begin(), mask.values.end()), args[UNARY_LAB].values.data(),
             nullptr, nullptr, nullptr, std::vector<double>(nl)};
        oracle::unarycost(k.M, k.N, k.img, k.patch, k.mask.data(), k.nlab, k.lab, k.gap, k.want.data());
        e.valid = true;
        return e;
    }

    const Arg& ind1 = args[PAIR_IND1];
    const Arg& ind2 = args[PAIR_IND2];
    const int sizeOverlap = (g.gap + 1) * static_cast<int>(side);
    for (const Arg* m : {&ind1, &ind2}) {
        if (!isDoubleArray(*m) || m->values.size() != numPixPatch)
            return e;
        int selected = 0;
        for (double v : m->values)
            selected += v != 0.0;
        if (selected != sizeOverlap)
            return e;
    }
    if (!labelsInside(g, args[PAIR_LAB], nl))
        return e;
    // Neighbour labels are decoded only for a node label, but their array
    // must always hold enough of them.
    const Arg& nbr = args[PAIR_NEIGHBOURLABELS];
    if (!isDoubleArray(nbr) || nbr.values.size() < static_cast<size_t>(nn) || (nl > 0 && !labelsInside(g, nbr, nn)))
        return e;
    k = {g.M, g.N, g.gap, nl, nn, img.values.data(), nullptr, {}, args[PAIR_LAB].values.data(), nbr.values.data(),
         ind1.values.data(), ind2.values.data(), {}};
    if (module == MINPAIR) {
        k.want.resize(nl);
        oracle::minpaircost(k.M, k.N, k.img, nl, k.lab, nn, k.nbr, k.ind1, k.ind2, k.gap, k.want.data());
    } else {
        k.want.resize(static_cast<size_t>(nl) * nn);
        oracle::pairtable(k.M, k.N, k.img, nl, k.lab, nn, k.nbr, k.ind1, k.ind2, k.gap, k.want.data());
    }
    e.valid = true;
    return e;
}

DecodedCall decodeCall(Module module, const uint8_t* data, size_t size, bool mutations)
{
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    FuzzedDataProvider in(data, size);
    const uint8_t head = in.ConsumeIntegral<uint8_t>();
    DecodedCall c;
    c.failAlloc = (head & 7) == 7 ? (head >> 3) & 3 : -1;
    Shape shape;
    c.args = validCall(module, in, static_cast<int>(hash % 10), shape);
    c.nlhs = (head & 0x60) == 0x60 ? 0 : 1;
    // Most calls stay valid; the others take one to three changes.
    const int changes = mutations ? std::max(0, in.ConsumeIntegralInRange<int>(0, 7) - 4) : 0;
    for (int i = 0; i < changes && in.remaining_bytes(); ++i)
        mutate(module, in, c.args, c.nlhs, shape);
    for (Arg& a : c.args)
        for (double& v : a.values)
            v = storable(a.cls, v);
    return c;
}

Outcome runCall(Module module, thMexFunction f, const DecodedCall& call)
{
    return runCall(module, f, call, referenceOf(module, call));
}

Outcome runCall(Module module, thMexFunction f, const DecodedCall& call, const Reference& want)
{
    const std::vector<Arg>& args = call.args;
    const int nlhs = call.nlhs;
    const char* const name = moduleName(module);

    const long liveBefore = thLiveArrays();
    const HostArgs prhs(args);
    mxArray* plhs[4] = {nullptr, nullptr, nullptr, nullptr};
    char id[256], msg[1024];
    allocTrackBegin(call.failAlloc);
    const int failed = thCall(f, nlhs, plhs, prhs.nrhs(), prhs.prhs(), id, sizeof id, msg, sizeof msg);
    const AllocTrackResult alloc = allocTrackEnd();

    std::string problem;
    char buf[1400];
    if (alloc.live)
        problem = "left " + std::to_string(alloc.live) + " scratch allocation(s) unreleased";
    else if (failed) {
        const std::string oom = std::string(name) + ":outOfMemory";
        const std::string head_ = std::string(name) + ": ";
        if (!knownId(module, id)) {
            std::snprintf(buf, sizeof buf, "raised an error with identifier '%s' (%s)", id, msg);
            problem = buf;
        } else if (std::strncmp(msg, head_.c_str(), head_.size()) != 0) {
            problem = std::string("error message does not start with the module name: ") + msg;
        } else if (id == oom && !alloc.failedOne) {
            problem = "raised outOfMemory without a failed allocation";
        } else if (want.valid && id != oom) {
            std::snprintf(buf, sizeof buf, "rejected a valid call with %s (%s)", id, msg);
            problem = buf;
        }
    } else if (!want.valid) {
        problem = "returned for an invalid call";
    } else if (!plhs[0]) {
        problem = "returned with plhs[0] unset";
    } else {
        const mxArray* r = plhs[0];
        if (thClassOf(r) != thDOUBLE || mxIsComplex(r) || mxIsSparse(r) || mxGetM(r) != 1 ||
            mxGetNumberOfElements(r) != want.kernel.want.size()) {
            std::snprintf(buf, sizeof buf, "result is %zu x %zu (class %d), expected a real 1 x %zu double",
                          mxGetM(r), mxGetN(r), thClassOf(r), want.kernel.want.size());
            problem = buf;
        } else {
            for (size_t i = 0; i < want.kernel.want.size() && problem.empty(); ++i)
                if (!sameBits(thGet(r, i), want.kernel.want[i])) {
                    std::snprintf(buf, sizeof buf, "element %zu is %.17g, the reference gives %.17g", i,
                                  thGet(r, i), want.kernel.want[i]);
                    problem = buf;
                }
        }
    }
    if (problem.empty() && thLiveArrays() != liveBefore + prhs.nrhs() + (failed ? 0 : 1))
        problem = "the call left arrays of the host alive or freed some it does not own";

    Outcome o;
    o.problem = problem;
    o.failed = failed;
    o.id = failed ? id : "";
    o.injected = !failed && alloc.failedOne;
    thDestroy(plhs[0]);
    return o;
}

std::string describeCall(const DecodedCall& call)
{
    std::string s;
    char buf[64];
    std::snprintf(buf, sizeof buf, "*** call with nlhs = %d, %zu inputs:\n", call.nlhs, call.args.size());
    s += buf;
    // Indexed by the class number, so the order must follow that of the class constants.
    static const char* const names[] = {"double", "single", "int32", "uint8", "logical", "char", "cell"};
    for (size_t p = 0; p < call.args.size(); ++p) {
        const Arg& a = call.args[p];
        std::snprintf(buf, sizeof buf, "***   %zu: %s%s%s [", p + 1, names[a.cls], a.complex ? " complex" : "",
                      a.sparse ? " sparse" : "");
        s += buf;
        for (size_t i = 0; i < a.dims.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%s%zu", i ? " x " : "", a.dims[i]);
            s += buf;
        }
        s += "]";
        // Prints at most 24 values, with 17 significant digits, which are enough to restore a
        // finite double exactly.
        for (size_t i = 0; i < a.values.size() && i < 24; ++i) {
            std::snprintf(buf, sizeof buf, " %.17g", a.values[i]);
            s += buf;
        }
        s += a.values.size() > 24 ? " ...\n" : "\n";
    }
    return s;
}

}  // namespace fuzzcall

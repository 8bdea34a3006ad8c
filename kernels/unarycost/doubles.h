// unarycost's double path: labels go into the lanes, and each label's sum
// runs from +0.0 over its selected pixels in walk order, channels 0, 1, 2
// per pixel, one rounded subtraction, product and addition per term.
#pragma once

#include <utility>

#include "core/lanes.h"
#include "core/patch.h"
#include "core/path.h"
#include "core/probe.h"

namespace {

// Selected window pixels are taken in chunks of at most this many, so that
// their offsets fit a small list on the stack.
constexpr int chunkPixels = 128;

// One term of a label's sum: the image value at centre + img against
// patch[patch].
struct Term {
    int img;
    int patch;
};

// The terms of the selected pixels from mask index *start on, up to
// chunkPixels of them, in walk order and channels 0, 1, 2 per pixel.
// Moves *start to the first mask index not taken and returns the number of
// terms.
inline int unaryTerms(const unsigned char* mask, int gap, int M, int numPix, int* start, Term* terms)
{
    const int numPixPatch = (2 * gap + 1) * (2 * gap + 1);
    const int corner = gap + gap * M;  // centre offset of the window at row 1, column 1
    int n = 0;
    int next = numPixPatch;
    walkWindowFrom(gap + 1, gap + 1, gap, M, *start, [&](int ndxPatch, int ndxMask) {
        if (mask[ndxMask] == 0)
            return true;
        if (n == 3 * chunkPixels) {
            next = ndxMask;
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            terms[n].img = ndxPatch - corner + k * numPix;
            terms[n].patch = ndxMask + k * numPixPatch;
            ++n;
        }
        return true;
    });
    *start = next;
    return n;
}

// One call's arguments.
struct UnaryCall {
    int M, N;
    const double* img;
    const double* patch;
    const unsigned char* mask;
    int nlab;
    const double* lab;
    int gap;
    double* diff;
};

// Continues the sums of labels l0 .. l0 + n - 1 (n <= V * W) in diff with
// nterm more terms, one label per lane, each lane's values gathered one by
// one.
template <class Path, int V>
LANES_INLINE void unaryTile(const double* img, const double* patch, const double* lab, int l0, int n,
                            const Term* terms, int nterm, double* diff)
{
    typedef typename Path::Vec Vec;
    constexpr int W = Path::lanes;
    const double* centre[V * W];
    double sums[V * W];
    for (int j = 0; j < V * W; ++j) {
        centre[j] = img + labelOffset(lab[l0 + (j < n ? j : 0)]);
        sums[j] = j < n ? diff[l0 + j] : 0.0;
    }
    Vec acc[V];
    for (int v = 0; v < V; ++v)
        loadVec(acc[v], sums + v * W);
    for (int t = 0; t < nterm; ++t) {
        const int o = terms[t].img;
        const double p = patch[terms[t].patch];
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) {
            Vec a;
#pragma GCC unroll 4
            for (int e = 0; e < W; ++e)
                a[e] = centre[v * W + e][o];
            const Vec err = a - p;
            acc[v] = acc[v] + err * err;
        }
    }
    for (int v = 0; v < V; ++v)
        storeVec(sums + v * W, acc[v]);
    for (int j = 0; j < n; ++j)
        diff[l0 + j] = sums[j];
}

// The sums of labels l0 .. l1 - 1 over one chunk of terms, gathered: full
// tiles of V vectors of lanes, then single vectors for the rest.
template <class Path>
LANES_INLINE void unaryGathered(const double* img, const double* patch, const double* lab, int l0, int l1,
                                const Term* terms, int nterm, double* diff)
{
    constexpr int W = Path::lanes;
    constexpr int V = 4;
    const int first = l0;
    for (; l0 + V * W <= l1; l0 += V * W) {
        MRF_PROBE(unaryFullTile);
        unaryTile<Path, V>(img, patch, lab, l0, V * W, terms, nterm, diff);
    }
    if (l1 - first > V * W)
        MRF_PROBE(unarySecondTile);
    for (; l0 < l1; l0 += W)
        unaryTile<Path, 1>(img, patch, lab, l0, l1 - l0 < W ? l1 - l0 : W, terms, nterm, diff);
}

// Values 0, 2, ..., 2 W - 2 from p on, of which lo holds p[0 .. W - 1] and
// hi p[W - 1 .. 2 W - 2], so that nothing past the last value taken is read
// (it may be the image's last).
template <class Vec, int... I>
LANES_INLINE Vec evenLanes(const Vec& lo, const Vec& hi, std::integer_sequence<int, I...>)
{
    constexpr int W = sizeof...(I);
    return __builtin_shufflevector(lo, hi, (2 * I < W ? 2 * I : 2 * I + 1)...);
}

// Vectors of lanes in a scan tile: as many sums as the registers hold
// beside a few working values.
template <class Path>
constexpr int scanVectors = Path::registers >= 16 ? 8 : 4;

// Continues the sums of the V * W labels of a scan, diff[0 ..], of the
// labels whose centres lie at first, first + step, first + 2 step, ...
// (step 1 or 2), with nterm more terms: lane j's value of a term lies
// step j after lane 0's, so a vector of them is one load (step 1), or two
// and the even lanes of both (step 2). Every other difference is taken on
// the multiply pipes (mulPipeDifference).
template <class Path, int step, int V>
LANES_ROOT void unaryScanTile(const double* first, const double* patch, const Term* terms, int nterm, double* diff)
{
    typedef typename Path::Vec Vec;
    constexpr int W = Path::lanes;
    Vec acc[V];
    for (int v = 0; v < V; ++v)
        loadVec(acc[v], diff + v * W);
    for (int t = 0; t < nterm; ++t) {
        const double* src = first + terms[t].img;
        const Vec p = splat<Vec>(patch[terms[t].patch]);
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) {
            Vec a;
            if constexpr (step == 1) {
                loadVec(a, src + v * W);
            } else {
                Vec lo, hi;
                loadVec(lo, src + 2 * v * W);
                loadVec(hi, src + 2 * v * W + W - 1);
                a = evenLanes(lo, hi, std::make_integer_sequence<int, W>{});
            }
            const Vec err = v % 2 ? mulPipeDifference(a, p) : a - p;
            acc[v] = acc[v] + err * err;
        }
    }
    for (int v = 0; v < V; ++v)
        storeVec(diff + v * W, acc[v]);
}

// How many of the n labels from lab on have centres one step apart, the
// step (returned in *step) being that of the first two, 1 or 2: at least 1.
inline int scanRun(const double* lab, int n, int* step)
{
    *step = 0;
    const int first = labelOffset(lab[0]);
    *step = n > 1 ? labelOffset(lab[1]) - first : 0;
    if (*step != 1 && *step != 2)
        return 1;
    int j = 2;
    while (j < n && labelOffset(lab[j]) == first + j * *step)
        ++j;
    return j;
}

// A scan: labels l .. l + run - 1 (run at least `least`, at most `most`),
// whose centres lie `step` apart (1 or 2).
struct Scan {
    int l, run, step;
};

// The first scan from label l on (l = nlab when there is none). Labels one
// or two apart are looked for a vector of them at a time, without a
// conversion, so that a call of other labels pays for its look at them
// about what it pays for one term of their sums.
template <class Path>
LANES_ROOT Scan nextScan(const double* lab, int l, int nlab, int least, int most)
{
    typedef typename Path::Vec Vec;
    typedef typename Path::Longs Longs;
    constexpr int W = Path::lanes;
    for (; l + least <= nlab; ++l) {
        if (l + W + 1 <= nlab) {
            Vec a, b;
            loadVec(a, lab + l);
            loadVec(b, lab + l + 1);
            const Vec d = b - a;
            const Longs near = (d == 1.0) | (d == 2.0);
            long long any = 0;
            for (int e = 0; e < W; ++e)
                any |= near[e];
            if (!any) {
                l += W - 1;
                continue;
            }
        }
        const double d = lab[l + 1] - lab[l];
        if (d != 1.0 && d != 2.0)
            continue;
        int step;
        const int run = scanRun(lab + l, nlab - l < most ? nlab - l : most, &step);
        if (run >= least)
            return {l, run, step};
        // No scan starts before the run's last label, which may start one
        // of another step.
        l += run > 2 ? run - 2 : 0;
    }
    return {nlab, 0, 0};
}

// A scan of as many whole vectors as the run's vectors hold, up to
// scanVectors: 8, 4, 2 or 1 of them, so that the end of a run is read as
// one too. Returns the number of vectors.
template <class Path>
LANES_INLINE int unaryScan(const double* first, int step, int vectors, const double* patch, const Term* terms,
                           int nterm, double* diff)
{
    constexpr int most = scanVectors<Path>;
    const int v = vectors >= most ? most : vectors >= 4 ? 4 : vectors >= 2 ? 2 : 1;
    const bool one = step == 1;
    switch (v) {
    case 8: one ? unaryScanTile<Path, 1, most>(first, patch, terms, nterm, diff)
                : unaryScanTile<Path, 2, most>(first, patch, terms, nterm, diff); break;
    case 4: one ? unaryScanTile<Path, 1, 4>(first, patch, terms, nterm, diff)
                : unaryScanTile<Path, 2, 4>(first, patch, terms, nterm, diff); break;
    case 2: one ? unaryScanTile<Path, 1, 2>(first, patch, terms, nterm, diff)
                : unaryScanTile<Path, 2, 2>(first, patch, terms, nterm, diff); break;
    default: one ? unaryScanTile<Path, 1, 1>(first, patch, terms, nterm, diff)
                 : unaryScanTile<Path, 2, 1>(first, patch, terms, nterm, diff);
    }
    return v;
}

// The sums of all labels over one chunk of terms. A scan, labels whose
// centres step by 1 or 2, reads its values by whole vectors of ScanPath
// (unaryScan); the labels between scans are gathered (unaryGathered).
template <class Path, class ScanPath>
LANES_INLINE void unaryChunk(const double* img, const double* patch, int nlab, const double* lab,
                             const Term* terms, int nterm, double* diff)
{
    constexpr int W = ScanPath::lanes, T = scanVectors<ScanPath> * W;
    for (int l = 0; l < nlab;) {
        const Scan s = nextScan<ScanPath>(lab, l, nlab, W, T);
        unaryGathered<Path>(img, patch, lab, l, s.l, terms, nterm, diff);
        l = s.l;
        if (l < nlab)
            l += W * unaryScan<ScanPath>(img + labelOffset(lab[l]), s.step, s.run / W, patch, terms, nterm, diff + l);
    }
}

// The defined sums of nlab labels: labels go into the lanes; each label's
// sum runs in diff from +0.0 over the chunks of its selected pixels in walk
// order.
template <class Path, class ScanPath = Path>
LANES_ROOT void unaryDoubles(const UnaryCall& u, int nlab, const double* lab, double* diff)
{
    const int numPixPatch = (2 * u.gap + 1) * (2 * u.gap + 1);
    for (int l = 0; l < nlab; ++l)
        diff[l] = 0.0;
    Term terms[3 * chunkPixels];
    int start = 0;
    while (start < numPixPatch) {
        if (start > 0)
            MRF_PROBE(unaryTermChunks);
        const int nterm = unaryTerms(u.mask, u.gap, u.M, u.M * u.N, &start, terms);
        if (nterm == 0)
            break;
        unaryChunk<Path, ScanPath>(u.img, u.patch, nlab, lab, terms, nterm, diff);
    }
}

}  // namespace

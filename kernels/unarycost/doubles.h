// unarycost's double path: labels go into the lanes, and each label's sum
// runs from +0.0 over its selected pixels in walk order, channels 0, 1, 2
// per pixel, one rounded subtraction, product and addition per term.
#pragma once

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
// nterm more terms, one label per lane.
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

// The sums of all labels over one chunk of terms: full tiles of V vectors
// of lanes, then single vectors for the rest.
template <class Path>
LANES_INLINE void unaryChunk(const double* img, const double* patch, int nlab, const double* lab,
                             const Term* terms, int nterm, double* diff)
{
    constexpr int W = Path::lanes;
    constexpr int V = 4;
    int l0 = 0;
    for (; l0 + V * W <= nlab; l0 += V * W) {
        MRF_PROBE(unaryFullTile);
        unaryTile<Path, V>(img, patch, lab, l0, V * W, terms, nterm, diff);
    }
    if (nlab > V * W)
        MRF_PROBE(unarySecondTile);
    for (; l0 < nlab; l0 += W)
        unaryTile<Path, 1>(img, patch, lab, l0, nlab - l0 < W ? nlab - l0 : W, terms, nterm, diff);
}

// The defined sums of nlab labels: labels go into the lanes; each label's
// sum runs in diff from +0.0 over the chunks of its selected pixels in walk
// order.
template <class Path>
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
        unaryChunk<Path>(u.img, u.patch, nlab, lab, terms, nterm, diff);
    }
}

}  // namespace

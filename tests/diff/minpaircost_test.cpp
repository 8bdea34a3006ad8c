// The fast minpaircost kernel on each instruction-set path against the
// simple algorithm, bit for bit, on random valid inputs, with cases built to
// catch a sum abandoned too early: near-ties, the minimum in the last
// neighbour label, NaN and infinity late in a sum, every cost above 1e9,
// and values that are hard to map to small integers.
#include "core/kernels.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"
#include "tests/support/isa_paths.h"

namespace {

enum Scenario {
    generic,
    nearTies,
    minimumLast,
    lateNan,
    allAbove1e9,
    oneNeighbour,
    hardValues,
    nearCopies,
    numScenarios
};

const char* const scenarioNames[] = {"generic", "near-ties", "minimum last", "late NaN/Inf", "all above 1e9",
                                     "nnbrlab = 1", "hard values", "near copies"};

// Mask index of the last pixel that a mask selects, as a window row and
// column offset from the centre.
void lastSelected(const std::vector<double>& mask, int gap, int& di, int& dj)
{
    const int side = 2 * gap + 1;
    for (int i = side * side - 1; i >= 0; --i)
        if (mask[i] != 0.0) {
            di = i % side - gap;
            dj = i / side - gap;
            return;
        }
}

using MinpaircostDiff = OnEachPath;

TEST_P(MinpaircostDiff, MatchesOracleBitForBit)
{
    for (uint64_t seed = 1; seed <= 3200; ++seed) {
        Rng r(seed * 104729 + 3);
        const Scenario sc = static_cast<Scenario>(seed % numScenarios);
        const int gap = r.uniform(0, 6);
        Pixels kind = static_cast<Pixels>(r.uniform(0, numSimplePixels - 1));
        if (sc == nearTies)
            kind = r.chance(0.5) ? Pixels::smallInts : r.chance(0.5) ? Pixels::dyadic : Pixels::scaled;
        if (sc == hardValues)
            kind = static_cast<Pixels>(r.uniform(numSimplePixels, numPixels - 1));
        if (sc == allAbove1e9)
            kind = Pixels::huge;
        if (sc == minimumLast || sc == lateNan)
            kind = r.chance(0.5) ? Pixels::bytes : Pixels::fractions;
        // Node windows are mapped to 16-bit values through a box of the
        // image that holds a block's windows, or one by one when the box
        // would hold more values than the windows: labels spread over a
        // large image take the second way, every window of a region in
        // order the first.
        Rng layout(seed * 7919 + 11);
        const bool large = layout.chance(0.2), inOrder = layout.chance(0.3);
        const double specialRate = (sc == generic || sc == hardValues) && r.chance(0.3) ? r.real(0.0, 0.05) : 0.0;
        TestImage im = randomImage(r, gap, kind, specialRate, large ? 70 : 12);
        const int maxCount = gap <= 2 ? 70 : 45;
        const int nlab = sc == oneNeighbour ? r.uniform(0, 40) : randomCount(r, maxCount);
        int nnbrlab = sc == oneNeighbour ? 1 : randomCount(r, maxCount);
        std::vector<double> lab = inOrder ? regionLabels(layout, im, gap, nlab) : randomLabels(r, im, gap, nlab);
        std::vector<double> nbr = randomLabels(r, im, gap, nnbrlab);
        int band = 0;
        std::vector<double> ind1 = randomOverlapMask(r, gap, &band);
        std::vector<double> ind2 =
            band < 4 && r.chance(0.5) ? matchingBand(gap, band) : randomOverlapMask(r, gap);
        if (sc == minimumLast && nlab > 0) {
            // The last neighbour label is a node label seen through the same
            // mask: cost +0.0 for that node label, found only at the end.
            ind2 = ind1;
            nbr.resize(nnbrlab + 1);
            nbr[nnbrlab] = lab[r.uniform(0, nlab - 1)];
            ++nnbrlab;
            nbr.push_back(0.0);
        }
        if (sc == nearCopies && nlab > 0 && nnbrlab > 0) {
            // Many windows on one side become one window of the other side
            // plus a small perturbation of each value, of about the step of
            // any mapping to small integers: the costs then lie close
            // together, and a bound that overestimates by a step skips the
            // minimum. Copying into the node windows leaves the neighbours'
            // values as they were (integers, say) and the other way round.
            ind2 = ind1;
            const bool intoNodes = r.chance(0.5);
            const std::vector<double>& from = intoNodes ? nbr : lab;
            const std::vector<double>& into = intoNodes ? lab : nbr;
            const int source = static_cast<int>(from[r.uniform(0, (intoNodes ? nnbrlab : nlab) - 1)]) - 1;
            const double delta = std::ldexp(1.0, r.uniform(-8, 2));
            const int side = 2 * gap + 1, numPix = im.M * im.N;
            for (int k = 0; k < (intoNodes ? nlab : nnbrlab); ++k) {
                if (!r.chance(0.7))
                    continue;
                const int copy = static_cast<int>(into[k]) - 1;
                for (int i = 0; i < side * side; ++i) {
                    if (ind1[i] == 0.0)
                        continue;
                    const int off = (i % side - gap) + (i / side - gap) * im.M;
                    for (int c = 0; c < 3; ++c)
                        im.px[copy + off + c * numPix] = im.px[source + off + c * numPix] + delta * r.real(-1.0, 1.0);
                }
            }
        }
        if (sc == lateNan) {
            // Poison channel 2 of the last pixel of many neighbour windows:
            // the sums stay finite until their very last terms.
            int di = 0, dj = 0;
            lastSelected(ind1, gap, di, dj);
            for (int k = 0; k < nnbrlab; ++k) {
                if (!r.chance(0.6))
                    continue;
                const int c = static_cast<int>(nbr[k]) - 1 + di + dj * im.M;
                im.px[c + 2 * im.M * im.N] =
                    r.chance(0.5) ? randomNan(r) : std::numeric_limits<double>::infinity();
            }
        }

        std::vector<double> want(nlab, -1.0), got(nlab, -2.0);
        oracle::minpaircost(im.M, im.N, im.px.data(), nlab, lab.data(), nnbrlab, nbr.data(), ind1.data(), ind2.data(),
                            gap, want.data());
        ASSERT_TRUE(minpaircostOn(GetParam(), im.M, im.N, im.px.data(), nlab, lab.data(), nnbrlab, nbr.data(),
                                  ind1.data(), ind2.data(), gap, got.data()));
        const long i = firstMismatch(want, got);
        ASSERT_EQ(i, -1) << "seed " << seed << " (" << scenarioNames[sc] << "): gap " << gap << ", " << im.M
                         << " x " << im.N << ", nlab " << nlab << ", nnbrlab " << nnbrlab << ", element " << i
                         << ": want " << describe(want[i]) << ", got " << describe(got[i]);
    }
}

// Integer neighbour windows that are one window with a few values moved by
// one, and node windows that are the same window plus a perturbation below
// the step of any mapping to small integers, kept apart from the
// neighbours: the neighbours' values map exactly, the node windows' never,
// and each node label has many neighbours of nearly the same cost.
TEST_P(MinpaircostDiff, PerturbedCopiesOfIntegerWindows)
{
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        Rng r(seed * 7919 + 11);
        const int gap = r.uniform(0, 3), M = 30, N = 30, numPix = M * N, side = 2 * gap + 1;
        std::vector<double> img(3 * numPix);
        for (double& v : img)
            v = r.uniform(0, 255);
        auto labelIn = [&](int y0, int y1) {
            return (r.uniform(gap + 1, M - gap) - 1) + (r.uniform(y0, y1) - 1) * M + 1.0;
        };
        const int nlab = r.uniform(1, 40), nnbrlab = r.uniform(2, 70);
        std::vector<double> lab(nlab), nbr(nnbrlab);
        for (double& l : lab)
            l = labelIn(gap + 1, 14 - gap);  // columns 1 .. 14
        for (double& l : nbr)
            l = labelIn(16 + gap, N - gap);  // columns 16 .. 30
        int band = 0;
        const std::vector<double> mask = randomOverlapMask(r, gap, &band);
        const double delta = std::ldexp(1.0, r.uniform(-8, 2));
        std::vector<double> base(3 * side * side);
        for (double& v : base)
            v = r.uniform(1, 254);
        auto fill = [&](double label, auto value) {
            const int centre = static_cast<int>(label) - 1;
            for (int i = 0; i < side * side; ++i)
                for (int c = 0; c < 3; ++c)
                    img[centre + (i % side - gap) + (i / side - gap) * M + c * numPix] = value(base[i + c * side * side]);
        };
        for (double l : nbr)
            fill(l, [&](double v) { return r.chance(0.1) ? v + r.uniform(-1, 1) : v; });
        for (double l : lab)
            fill(l, [&](double v) { return v + delta * r.real(-1.0, 1.0); });
        std::vector<double> want(nlab), got(nlab);
        oracle::minpaircost(M, N, img.data(), nlab, lab.data(), nnbrlab, nbr.data(), mask.data(), mask.data(), gap,
                            want.data());
        ASSERT_TRUE(minpaircostOn(GetParam(), M, N, img.data(), nlab, lab.data(), nnbrlab, nbr.data(), mask.data(),
                                  mask.data(), gap, got.data()));
        const long i = firstMismatch(want, got);
        ASSERT_EQ(i, -1) << "seed " << seed << ", element " << i << ": want " << describe(want[i]) << ", got "
                         << describe(got[i]);
    }
}

// A node window that is a neighbour's window less 2^-10 in every value:
// mapped to integers, nearly every term differs by a whole step, yet the
// cost is nearly 0. Thirty-two neighbour labels that cost about 1 come
// first and set a minimum; the pair must still be summed, since rounding
// down by less than a step in each of n terms can account for a bound sum
// as large as n (here 459, against a minimum of about 16 in squared steps).
TEST_P(MinpaircostDiff, EveryValueRoundedDownByAlmostAStep)
{
    const int gap = 8, side = 2 * gap + 1, M = side, N = 3 * side, numPix = M * N;
    Rng r(5);
    std::vector<double> img(3 * numPix);
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const double v = r.uniform(1, 254);
                for (int w = 0; w < 3; ++w)  // the node's window, one that costs about 1, the copy
                    img[i + (j + w * side) * M + c * numPix] = w == 0 ? v - 0x1p-10 : v;
            }
    std::vector<double> mask(side * side, 0.0);  // the left gap + 1 columns
    for (int i = 0; i < (gap + 1) * side; ++i)
        mask[i] = 1.0;
    img[gap + (side + gap) * M] += 1.0;  // the middle window's centre, a selected pixel
    const double lab[] = {(gap + 1) + gap * M};
    std::vector<double> nbr(32, (gap + 1) + (side + gap) * M);
    nbr.push_back((gap + 1) + (2 * side + gap) * M);
    double want = -1, got = -2;
    oracle::minpaircost(M, N, img.data(), 1, lab, static_cast<int>(nbr.size()), nbr.data(), mask.data(),
                        mask.data(), gap, &want);
    ASSERT_LT(want, 1e-3);
    ASSERT_TRUE(minpaircostOn(GetParam(), M, N, img.data(), 1, lab, static_cast<int>(nbr.size()), nbr.data(),
                              mask.data(), mask.data(), gap, &got));
    EXPECT_EQ(bits(got), bits(want)) << "want " << want << ", got " << got;
}

// Ties and the 1e9 rule with exact values: gap 0, channel differences
// 30000 and 10000 give exactly 1e9, which never replaces the start value;
// one less in the first channel gives the largest cost below it.
TEST_P(MinpaircostDiff, CeilingAndTiesExactly)
{
    const int M = 2, N = 2;
    std::vector<double> img(12, 0.0);
    img[1] = 30000;  // pixel 2: (30000, 10000, 0) -> cost 1e9 against pixel 1
    img[5] = 10000;
    img[2] = 29999;  // pixel 3: (29999, 10000, 0) -> cost 999940001
    img[6] = 10000;
    img[3] = 30000;  // pixel 4: same as pixel 2
    img[7] = 10000;
    const double one = 1.0;
    const double lab[] = {1};
    std::vector<double> nbr;
    for (int k = 0; k < 70; ++k)
        nbr.push_back(k % 2 ? 2 : 4);
    double d = -1;
    ASSERT_TRUE(minpaircostOn(GetParam(), M, N, img.data(), 1, lab, 70, nbr.data(), &one, &one, 0, &d));
    EXPECT_EQ(d, 1e9);
    nbr[69] = 3;  // the only cost below 1e9, in the last lane of the last tile
    ASSERT_TRUE(minpaircostOn(GetParam(), M, N, img.data(), 1, lab, 70, nbr.data(), &one, &one, 0, &d));
    EXPECT_EQ(d, 999940001.0);
}

// Every path the module takes: its bounded tiles stop at AVX2, its whole-number
// tables do not.
ON_EACH_PATH(MinpaircostDiff);

}  // namespace

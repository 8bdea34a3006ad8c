// The fast pairtable kernel on each instruction-set path against the simple
// algorithm, bit for bit, on random valid inputs.
#include "core/kernels.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"
#include "tests/support/isa_paths.h"

namespace {

using PairtableDiff = OnEachPath;

// Runs the fast kernel on the path given by the test parameter, first on seeded random cases
// compared with the oracle, then on pairs built so that their cost is known without it. Both tests
// build an image, labels and two masks, and compare bit patterns, so a result of -0.0 does not
// pass for +0.0. They share no state, and each draws from its own fixed seeds.
TEST_P(PairtableDiff, MatchesOracleBitForBit)
{
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        Rng r(seed * 7919 + 11);
        const int gap = r.uniform(0, 6);
        const Pixels kind = static_cast<Pixels>(r.uniform(0, numSimplePixels - 1));
        const TestImage im = randomImage(r, gap, kind, r.chance(0.3) ? r.real(0.0, 0.05) : 0.0);
        const int maxCount = gap <= 2 ? 70 : 40;
        const int nlab = randomCount(r, maxCount);
        const int nnbrlab = randomCount(r, maxCount);
        const std::vector<double> lab = randomLabels(r, im, gap, nlab);
        const std::vector<double> nbr = randomLabels(r, im, gap, nnbrlab);
        // Set by the next call and read after it, so ind1 has to be drawn before ind2.
        int band = 0;
        const std::vector<double> ind1 = randomOverlapMask(r, gap, &band);
        const std::vector<double> ind2 =
            band < 4 && r.chance(0.5) ? matchingBand(gap, band) : randomOverlapMask(r, gap);

        // Different fill values make an element that either side leaves unwritten show up as a
        // mismatch. With a count of 0 both tables are empty and compare equal.
        std::vector<double> want(static_cast<size_t>(nlab) * nnbrlab, -1.0), got(want.size(), -2.0);
        oracle::pairtable(im.M, im.N, im.px.data(), nlab, lab.data(), nnbrlab, nbr.data(), ind1.data(),
                          ind2.data(), gap, want.data());
        ASSERT_TRUE(pairtableOn(GetParam(), im.M, im.N, im.px.data(), nlab, lab.data(), nnbrlab, nbr.data(),
                                ind1.data(), ind2.data(), gap, got.data()));
        const long i = firstMismatch(want, got);
        ASSERT_EQ(i, -1) << "seed " << seed << ": gap " << gap << ", " << im.M << " x " << im.N << ", nlab "
                         << nlab << ", nnbrlab " << nnbrlab << ", element " << i << ": want "
                         << describe(want[i]) << ", got " << describe(got[i]);
    }
}

// Labels whose windows lie gap columns apart cost +0.0 with matching bands,
// in every lane of a full tile and of the short ones after it.
TEST_P(PairtableDiff, MatchingOverlapsCostZeroInEveryLane)
{
    Rng r(5);
    const int gap = 3;
    TestImage im;
    im.M = 20;
    im.N = 20;
    // No NaN or infinity here: a pixel minus itself would then be NaN, not zero.
    for (int i = 0; i < 3 * 20 * 20; ++i)
        im.px.push_back(pixel(r, Pixels::fractions, 0.0));
    std::vector<double> lab, nbr;
    // 37 is 32 + 5, so a remainder follows the full tiles.
    for (int k = 0; k < 37; ++k) {
        const int x = r.uniform(gap + 1, im.M - gap);
        // The upper bound leaves room for the neighbour: y is at most 14, and 14 + 3 = 17 is the
        // last centre whose window fits in 20 columns.
        const int y = r.uniform(gap + 1, im.N - 2 * gap);
        lab.push_back((x - 1) + (y - 1) * im.M + 1);
        nbr.push_back(lab.back() + gap * im.M);
    }
    std::vector<double> ind1 = matchingBand(gap, 0), ind2 = matchingBand(gap, 1);  // node right half, neighbour left
    std::vector<double> pot(37 * 37);
    ASSERT_TRUE(pairtableOn(GetParam(), im.M, im.N, im.px.data(), 37, lab.data(), 37, nbr.data(), ind1.data(),
                            ind2.data(), gap, pot.data()));
    // Only the diagonal pairs label k with its own shifted neighbour.
    for (int k = 0; k < 37; ++k)
        EXPECT_EQ(bits(pot[k * 37 + k]), bits(0.0)) << "pair " << k;
}

ON_EACH_PATH(PairtableDiff);

}  // namespace

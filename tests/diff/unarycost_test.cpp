// The fast unarycost kernel on each instruction-set path against the simple
// algorithm, bit for bit, on random valid inputs.
#include "core/kernels.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"
#include "tests/support/isa_paths.h"

namespace {

// A logical mask: all, none, a band, or scattered with a random density;
// selecting bytes are 1, 2 or 255.
std::vector<unsigned char> randomLogicalMask(Rng& r, int gap)
{
    const int side = 2 * gap + 1;
    std::vector<unsigned char> mask(side * side);
    const int kind = r.uniform(0, 3);
    const double density = r.real(0.0, 1.0);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const bool on = kind == 0 ? true : kind == 1 ? r.chance(0.05) : kind == 2 ? j <= gap : r.chance(density);
            mask[i + j * side] = on ? (r.chance(0.8) ? 1 : r.chance(0.5) ? 2 : 255) : 0;
        }
    return mask;
}

using UnarycostDiff = OnEachPath;

TEST_P(UnarycostDiff, MatchesOracleBitForBit)
{
    for (uint64_t seed = 1; seed <= 2500; ++seed) {
        Rng r(seed * 31337 + 5);
        // Up to gap 9 so that masks of more than one chunk of pixels occur.
        const int gap = r.chance(0.9) ? r.uniform(0, 6) : r.uniform(7, 9);
        const Pixels kind = static_cast<Pixels>(r.uniform(0, numSimplePixels - 1));
        const TestImage im = randomImage(r, gap, kind, r.chance(0.3) ? r.real(0.0, 0.05) : 0.0);
        const int side = 2 * gap + 1;
        std::vector<double> patch(3 * side * side);
        for (double& v : patch)
            v = pixel(r, kind, r.chance(0.2) ? 0.02 : 0.0);
        const std::vector<unsigned char> mask = randomLogicalMask(r, gap);
        const int nlab = randomCount(r, 90);
        const std::vector<double> lab = randomLabels(r, im, gap, nlab);

        std::vector<double> want(nlab, -1.0), got(nlab, -2.0);
        oracle::unarycost(im.M, im.N, im.px.data(), patch.data(), mask.data(), nlab, lab.data(), gap, want.data());
        unarycostOn(GetParam(), im.M, im.N, im.px.data(), patch.data(), mask.data(), nlab, lab.data(), gap,
                    got.data());
        const long i = firstMismatch(want, got);
        ASSERT_EQ(i, -1) << "seed " << seed << ": gap " << gap << ", " << im.M << " x " << im.N << ", nlab "
                         << nlab << ", element " << i << ": want " << describe(want[i]) << ", got "
                         << describe(got[i]);
        // The whole-number path alone, also where the choice would not take it.
        std::vector<double> whole(nlab, -2.0);
        if (unarycostWholeOn(GetParam(), im.M, im.N, im.px.data(), patch.data(), mask.data(), nlab, lab.data(), gap,
                             whole.data())) {
            const long k = firstMismatch(want, whole);
            ASSERT_EQ(k, -1) << "seed " << seed << ", whole-number path: element " << k << ": want "
                             << describe(want[k]) << ", got " << describe(whole[k]);
        }
    }
}

ON_EACH_PATH(UnarycostDiff);

}  // namespace

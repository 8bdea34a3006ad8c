// pairtable and minpaircost, both loaded as a host loads them, agree on
// random valid calls: the minimum over each row of pairtable's table (node
// labels as rows), capped at 1e9 with NaN passed over, is minpaircost's
// result once the masks are exchanged, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tests/support/bits.h"
#include "tests/support/host_arrays.h"
#include "tests/support/inputs.h"
#include "tests/support/module_file.h"

namespace {

TEST(PairCrossCheck, RowMinimaOfTheTableAreMinPairCost)
{
    std::string tableError, minpairError;
    const thMexFunction table = toolboxModule("pairtable", &tableError);
    const thMexFunction minpair = toolboxModule("minpaircost", &minpairError);
    ASSERT_NE(table, nullptr) << tableError;
    ASSERT_NE(minpair, nullptr) << minpairError;

    Rng r(2024);
    int capped = 0, nanSkipped = 0, below = 0;
    for (int round = 0; round < 300; ++round) {
        const int gap = round % 3, s = 2 * gap + 1;
        TestImage im(s + r.uniform(0, 5), s + r.uniform(0, 5));
        // Pixel scales from small to beyond the 1e9 ceiling, some NaN and Inf.
        const double scale = std::array<double, 4>{10.0, 3e3, 2e4, 6e4}[r.uniform(0, 3)];
        for (double& v : im.px) {
            const int pick = r.uniform(0, 199);
            v = pick == 0 ? NAN : pick == 1 ? INFINITY : r.real(-scale, scale);
        }
        std::vector<double> mask[2] = {randomOverlapMask(r, gap), randomOverlapMask(r, gap)};
        const int nlab = r.uniform(0, 4), nnbrlab = r.uniform(0, 5);
        const std::vector<double> lab = randomLabels(r, im, gap, nlab), nbr = randomLabels(r, im, gap, nnbrlab);

        auto args = [&](const std::vector<double>& ind1, const std::vector<double>& ind2) {
            return HostArgs({scalarArg(im.M), scalarArg(im.N), arrayArg({size_t(im.M), size_t(im.N), 3}, im.px),
                             scalarArg(nlab), rowArg(lab), scalarArg(nnbrlab), rowArg(nbr),
                             arrayArg({size_t(s), size_t(s)}, ind1), arrayArg({size_t(s), size_t(s)}, ind2),
                             scalarArg(gap)});
        };
        const CallResult pot = callModule(table, args(mask[0], mask[1]));
        const CallResult diff = callModule(minpair, args(mask[1], mask[0]));
        ASSERT_FALSE(pot.failed) << pot.msg;
        ASSERT_FALSE(diff.failed) << diff.msg;
        ASSERT_EQ(pot.out.size(), size_t(nlab * nnbrlab));
        ASSERT_EQ(diff.out.size(), size_t(nlab));
        for (int l = 0; l < nlab; ++l) {
            double m = 1e9;
            for (int k = 0; k < nnbrlab; ++k) {
                const double c = pot.out[k * nlab + l];
                nanSkipped += std::isnan(c);
                capped += c >= 1e9;
                below += c < 1e9;
                if (m > c)
                    m = c;
            }
            ASSERT_EQ(bits(diff.out[l]), bits(m)) << "round " << round << " label " << l;
        }
    }
    // The random calls reach every branch of the minimum.
    EXPECT_GT(capped, 0);
    EXPECT_GT(nanSkipped, 0);
    EXPECT_GT(below, 0);
}

}  // namespace

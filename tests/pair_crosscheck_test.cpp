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
#include <random>

#include "loaded_module.h"
#include "test_image.h"

namespace {

TEST(PairCrossCheck, RowMinimaOfTheTableAreMinPairCost)
{
    const thMexFunction table = loadModule("pairtable");
    const thMexFunction minpair = loadModule("minpaircost");
    ASSERT_NE(table, nullptr) << dlerror();
    ASSERT_NE(minpair, nullptr) << dlerror();

    std::mt19937 rng(2024);
    int capped = 0, nanSkipped = 0, below = 0;
    for (int round = 0; round < 300; ++round) {
        const int gap = round % 3, s = 2 * gap + 1;
        const int M = s + rng() % 6, N = s + rng() % 6;
        // Pixel scales from small to beyond the 1e9 ceiling, some NaN and Inf.
        const double scale = std::array<double, 4>{10.0, 3e3, 2e4, 6e4}[rng() % 4];
        std::uniform_real_distribution<double> u(-scale, scale);
        std::vector<double> img(3 * M * N);
        for (double& v : img) {
            const int pick = rng() % 200;
            v = pick == 0 ? NAN : pick == 1 ? INFINITY : u(rng);
        }
        std::vector<double> mask[2] = {randomOverlapMask(rng, gap), randomOverlapMask(rng, gap)};
        auto label = [&] {
            const int r = gap + 1 + rng() % (M - 2 * gap), c = gap + 1 + rng() % (N - 2 * gap);
            return r + (c - 1) * M + (rng() % 4) / 4.0;
        };
        const int nlab = rng() % 5, nnbr = rng() % 6;
        std::vector<double> lab(nlab), nbr(nnbr);
        for (double& v : lab)
            v = label();
        for (double& v : nbr)
            v = label();

        auto args = [&](const std::vector<double>& ind1, const std::vector<double>& ind2) {
            return std::vector<mxArray*>{scalar(M), scalar(N), doubleArray({size_t(M), size_t(N), 3}, img),
                                         scalar(nlab), doubleArray({1, size_t(nlab)}, lab), scalar(nnbr),
                                         doubleArray({1, size_t(nnbr)}, nbr),
                                         doubleArray({size_t(s), size_t(s)}, ind1),
                                         doubleArray({size_t(s), size_t(s)}, ind2), scalar(gap)};
        };
        std::vector<mxArray*> inTable = args(mask[0], mask[1]), inMin = args(mask[1], mask[0]);
        const CallResult pot = callModule(table, inTable);
        const CallResult diff = callModule(minpair, inMin);
        for (mxArray* a : inTable)
            thDestroy(a);
        for (mxArray* a : inMin)
            thDestroy(a);
        ASSERT_FALSE(pot.failed) << pot.msg;
        ASSERT_FALSE(diff.failed) << diff.msg;
        ASSERT_EQ(pot.out.size(), size_t(nlab * nnbr));
        ASSERT_EQ(diff.out.size(), size_t(nlab));
        for (int l = 0; l < nlab; ++l) {
            double m = 1e9;
            for (int k = 0; k < nnbr; ++k) {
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

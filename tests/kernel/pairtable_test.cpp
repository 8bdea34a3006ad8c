// The pairtable kernel called directly: table order, matching overlaps,
// summation order, masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/kernels.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"
#include "tests/support/isa_paths.h"

namespace {

class PairTableKernel : public OnEachPath {
protected:
    std::vector<double> table(const TestImage& im, const std::vector<double>& lab, const std::vector<double>& nbr,
                              const std::vector<double>& ind1, const std::vector<double>& ind2, int gap)
    {
        std::vector<double> pot(lab.size() * nbr.size(), -1.0);
        EXPECT_TRUE(pairtableOn(GetParam(), im.M, im.N, im.px.data(), static_cast<int>(lab.size()), lab.data(),
                                static_cast<int>(nbr.size()), nbr.data(), ind1.data(), ind2.data(), gap,
                                pot.data()));
        return pot;
    }
};

// The cost of one pair by the simple algorithm of tests/oracle.h.
double oracleCost(const TestImage& im, double a, const std::vector<double>& maskA, double b,
                  const std::vector<double>& maskB, int gap)
{
    double pot = -1.0;
    oracle::pairtable(im.M, im.N, im.px.data(), 1, &a, 1, &b, maskA.data(), maskB.data(), gap, &pot);
    return pot;
}

TEST_P(PairTableKernel, NodeLabelRunsFastest)
{
    TestImage im(3, 2);  // gap 0: each cost is the squared channel-0 difference
    for (int i = 0; i < 6; ++i)
        im.px[i] = i * i;  // pixels 1..6 hold 0, 1, 4, 9, 16, 25
    const std::vector<double> pot = table(im, {2, 5}, {1, 4, 6}, {1.0}, {1.0}, 0);
    // (lab[0], nbr[0]), (lab[1], nbr[0]), (lab[0], nbr[1]), ...
    EXPECT_EQ(pot, (std::vector<double>{1, 256, 64, 49, 576, 81}));
}

TEST_P(PairTableKernel, GapZeroSumsChannelsInOrder)
{
    TestImage im(1, 2);
    const double c1[3] = {10, 20, 30}, c2[3] = {13, 16, 38};
    for (int k = 0; k < 3; ++k) {
        im.at(1, 1, k) = c1[k];
        im.at(1, 2, k) = c2[k];
    }
    EXPECT_EQ(table(im, {1}, {2}, {1.0}, {1.0}, 0), (std::vector<double>{89}));
    EXPECT_EQ(table(im, {1}, {2}, {NAN}, {-1.0}, 0), (std::vector<double>{89}));

    // Differences 1e8, 1, 1: both 1s vanish; 1, 1, 1e8: they add up to 2.
    const double d1[3] = {1e8, 1, 1}, d2[3] = {1, 1, 1e8};
    for (int k = 0; k < 3; ++k) {
        im.at(1, 1, k) = d1[k];
        im.at(1, 2, k) = 0.0;
    }
    EXPECT_EQ(table(im, {1}, {2}, {1.0}, {1.0}, 0), (std::vector<double>{1e16}));
    for (int k = 0; k < 3; ++k)
        im.at(1, 1, k) = d2[k];
    EXPECT_EQ(table(im, {1}, {2}, {1.0}, {1.0}, 0), (std::vector<double>{std::nextafter(1e16, 2e16)}));
}

TEST_P(PairTableKernel, SumsPlaneByPlaneWithoutPixelSubtotals)
{
    // 3 x 6, gap 1, both masks select window columns 1 and 2: label 5 gives
    // image columns 1, 2 and label 14 image columns 4, 5, identical but for
    // channels 1 and 2 of overlap pixel 0 (differences 1) and channel 0 of
    // overlap pixel 1 (difference 1e8). Plane by plane the 1e8 comes first
    // and swallows both 1s; pixel by pixel they would add up to 2 before it.
    TestImage im(3, 6);
    for (size_t i = 0; i < im.px.size(); ++i)
        im.px[i] = static_cast<double>((i * 37) % 101);  // whole numbers keep the differences exact
    for (int k = 0; k < 3; ++k)
        for (int c = 1; c <= 2; ++c)
            for (int r = 1; r <= 3; ++r)
                im.at(r, c + 3, k) = im.at(r, c, k);
    im.at(1, 4, 1) += 1;
    im.at(1, 4, 2) += 1;
    im.at(2, 4, 0) = im.at(2, 1, 0) + 1e8;
    const std::vector<double> m = windowLines(1, 0, 1, false);
    EXPECT_EQ(table(im, {5}, {14}, m, m, 1), (std::vector<double>{1e16}));
}

TEST_P(PairTableKernel, MatchingOverlapCostsPositiveZero)
{
    for (int gap = 1; gap <= 2; ++gap)
        for (bool rows : {false, true}) {
            SCOPED_TRACE(testing::Message() << "gap " << gap << (rows ? " rows" : " columns"));
            TestImage im(4 * gap + 3, 4 * gap + 4);
            im.randomise(10 + gap);
            // ind1: the node's far gap + 1 lines; ind2: the neighbour's near ones.
            const std::vector<double> ind1 = windowLines(gap, gap, 2 * gap, rows);
            const std::vector<double> ind2 = windowLines(gap, 0, gap, rows);
            const double a = im.label(gap + 1, gap + 2), b = im.label(gap + 2, gap + 1);
            const double step = rows ? gap : gap * im.M;
            const std::vector<double> pot = table(im, {a, b}, {a + step, b + step, a + step + 1}, ind1, ind2, gap);
            EXPECT_EQ(bits(pot[0]), bits(0.0));
            EXPECT_EQ(bits(pot[3]), bits(0.0));
            EXPECT_GT(pot[1], 0.0);
            EXPECT_GT(pot[4], 0.0);  // one pixel off
            EXPECT_EQ(bits(pot[4]), bits(oracleCost(im, a, ind1, a + step + 1, ind2, gap)));
            // The same label with the same mask on both sides.
            EXPECT_EQ(bits(table(im, {a}, {a}, ind2, ind2, gap)[0]), bits(0.0));
        }
}

TEST_P(PairTableKernel, AgreesWithASimpleOracle)
{
    Rng r(7);
    for (int round = 0; round < 40; ++round) {
        const int gap = round % 3;
        const int s = 2 * gap + 1;
        TestImage im(s + r.uniform(0, 4), s + r.uniform(0, 4));
        im.randomise(round);
        std::vector<double> ind[2] = {randomOverlapMask(r, gap), randomOverlapMask(r, gap)};
        std::vector<double> lab(r.uniform(1, 4)), nbr(r.uniform(0, 4));
        for (double& v : lab)
            v = randomLabel(r, im, gap);
        for (double& v : nbr)
            v = randomLabel(r, im, gap);
        const std::vector<double> pot = table(im, lab, nbr, ind[0], ind[1], gap);
        for (size_t k = 0; k < nbr.size(); ++k)
            for (size_t l = 0; l < lab.size(); ++l)
                ASSERT_EQ(bits(pot[k * lab.size() + l]), bits(oracleCost(im, lab[l], ind[0], nbr[k], ind[1], gap)))
                    << "round " << round << " l " << l << " k " << k;
    }
}

TEST_P(PairTableKernel, FractionalLabelsActByTheirIntegerPart)
{
    TestImage im(6, 6);
    im.randomise(3);
    const std::vector<double> m1 = windowLines(1, 1, 2, false), m2 = windowLines(1, 0, 1, false);
    const std::vector<double> a = table(im, {17, 17.9}, {22, 22.5}, m1, m2, 1);
    for (double v : a)
        EXPECT_EQ(bits(v), bits(a[0]));
}

TEST_P(PairTableKernel, EmptyTables)
{
    double pot = 42.0;
    EXPECT_TRUE(pairtableOn(GetParam(), 3, 3, nullptr, 0, nullptr, 4, nullptr, nullptr, nullptr, 1, &pot));
    EXPECT_EQ(pot, 42.0);  // no node labels: nothing read, nothing written

    TestImage im(3, 3);
    const double lab = 5;
    const std::vector<double> m = windowLines(1, 0, 1, false);
    EXPECT_TRUE(pairtableOn(GetParam(), 3, 3, im.px.data(), 1, &lab, 0, nullptr, m.data(), m.data(), 1, &pot));
    EXPECT_EQ(pot, 42.0);  // no neighbour labels: nothing written
}

ON_EACH_PATH(PairTableKernel);

}  // namespace

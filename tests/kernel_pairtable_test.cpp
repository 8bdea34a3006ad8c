// The pairtable kernel called directly: table order, matching overlaps,
// summation order, masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "test_image.h"

namespace {

std::vector<double> table(const Image& im, const std::vector<double>& lab, const std::vector<double>& nbr,
                          const std::vector<double>& ind1, const std::vector<double>& ind2, int gap)
{
    std::vector<double> pot(lab.size() * nbr.size(), -1.0);
    EXPECT_TRUE(pairtable(im.M, im.N, im.px.data(), static_cast<int>(lab.size()), lab.data(),
                          static_cast<int>(nbr.size()), nbr.data(), ind1.data(), ind2.data(), gap, pot.data()));
    return pot;
}

// A (2 gap + 1)^2 mask selecting window columns (or rows) from..to, 1-based.
std::vector<double> lines(int gap, int from, int to, bool rows)
{
    const int s = 2 * gap + 1;
    std::vector<double> m(s * s, 0.0);
    for (int c = 1; c <= s; ++c)
        for (int r = 1; r <= s; ++r)
            if ((rows ? r : c) >= from && (rows ? r : c) <= to)
                m[(r - 1) + (c - 1) * s] = 1.0;
    return m;
}

// The cost of one pair, written out the long way: gather each window's
// selected pixels column by column, then sum plane by plane.
double oracle(Image& im, double a, const std::vector<double>& maskA, double b, const std::vector<double>& maskB,
              int gap)
{
    const int s = 2 * gap + 1;
    std::vector<double> pa[3], pb[3];
    for (int side = 0; side < 2; ++side) {
        const int p = static_cast<int>(side ? b : a) - 1;
        const int x = p % im.M + 1, y = p / im.M + 1;
        const std::vector<double>& mask = side ? maskB : maskA;
        for (int c = 0; c < s; ++c)
            for (int r = 0; r < s; ++r)
                if (mask[r + c * s] != 0.0)
                    for (int k = 0; k < 3; ++k)
                        (side ? pb : pa)[k].push_back(im.at(x - gap + r, y - gap + c, k));
    }
    double sum = 0.0;
    for (int k = 0; k < 3; ++k)
        for (size_t w = 0; w < pa[k].size(); ++w) {
            const double e = pa[k][w] - pb[k][w];
            sum = sum + e * e;
        }
    return sum;
}

TEST(PairTableKernel, NodeLabelRunsFastest)
{
    Image im(3, 2);  // gap 0: each cost is the squared channel-0 difference
    for (int i = 0; i < 6; ++i)
        im.px[i] = i * i;  // pixels 1..6 hold 0, 1, 4, 9, 16, 25
    const std::vector<double> pot = table(im, {2, 5}, {1, 4, 6}, {1.0}, {1.0}, 0);
    // (lab[0], nbr[0]), (lab[1], nbr[0]), (lab[0], nbr[1]), ...
    EXPECT_EQ(pot, (std::vector<double>{1, 256, 64, 49, 576, 81}));
}

TEST(PairTableKernel, GapZeroSumsChannelsInOrder)
{
    Image im(1, 2);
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

TEST(PairTableKernel, SumsPlaneByPlaneWithoutPixelSubtotals)
{
    // 3 x 6, gap 1, both masks select window columns 1 and 2: label 5 gives
    // image columns 1, 2 and label 14 image columns 4, 5, identical but for
    // channels 1 and 2 of overlap pixel 0 (differences 1) and channel 0 of
    // overlap pixel 1 (difference 1e8). Plane by plane the 1e8 comes first
    // and swallows both 1s; pixel by pixel they would add up to 2 before it.
    Image im(3, 6);
    for (size_t i = 0; i < im.px.size(); ++i)
        im.px[i] = static_cast<double>((i * 37) % 101);  // whole numbers keep the differences exact
    for (int k = 0; k < 3; ++k)
        for (int c = 1; c <= 2; ++c)
            for (int r = 1; r <= 3; ++r)
                im.at(r, c + 3, k) = im.at(r, c, k);
    im.at(1, 4, 1) += 1;
    im.at(1, 4, 2) += 1;
    im.at(2, 4, 0) = im.at(2, 1, 0) + 1e8;
    const std::vector<double> m = lines(1, 1, 2, false);
    EXPECT_EQ(table(im, {5}, {14}, m, m, 1), (std::vector<double>{1e16}));
}

TEST(PairTableKernel, MatchingOverlapCostsPositiveZero)
{
    for (int gap = 1; gap <= 2; ++gap)
        for (bool rows : {false, true}) {
            SCOPED_TRACE(testing::Message() << "gap " << gap << (rows ? " rows" : " columns"));
            Image im(4 * gap + 3, 4 * gap + 4);
            im.randomise(10 + gap);
            // ind1: the node's far gap + 1 lines; ind2: the neighbour's near ones.
            const std::vector<double> ind1 = lines(gap, gap + 1, 2 * gap + 1, rows);
            const std::vector<double> ind2 = lines(gap, 1, gap + 1, rows);
            const double a = im.label(gap + 1, gap + 2), b = im.label(gap + 2, gap + 1);
            const double step = rows ? gap : gap * im.M;
            const std::vector<double> pot = table(im, {a, b}, {a + step, b + step, a + step + 1}, ind1, ind2, gap);
            EXPECT_EQ(bits(pot[0]), bits(0.0));
            EXPECT_EQ(bits(pot[3]), bits(0.0));
            EXPECT_GT(pot[1], 0.0);
            EXPECT_GT(pot[4], 0.0);  // one pixel off
            EXPECT_EQ(bits(pot[4]), bits(oracle(im, a, ind1, a + step + 1, ind2, gap)));
            // The same label with the same mask on both sides.
            EXPECT_EQ(bits(table(im, {a}, {a}, ind2, ind2, gap)[0]), bits(0.0));
        }
}

TEST(PairTableKernel, AgreesWithASimpleOracle)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const int gap = round % 3;
        const int s = 2 * gap + 1;
        Image im(s + rng() % 5, s + rng() % 5);
        im.randomise(round);
        std::vector<double> ind[2] = {randomOverlapMask(rng, gap), randomOverlapMask(rng, gap)};
        auto randomLabel = [&] {
            const int r = gap + 1 + rng() % (im.M - 2 * gap), c = gap + 1 + rng() % (im.N - 2 * gap);
            return im.label(r, c) + (rng() % 10) / 10.0;
        };
        std::vector<double> lab(1 + rng() % 4), nbr(rng() % 5);
        for (double& v : lab)
            v = randomLabel();
        for (double& v : nbr)
            v = randomLabel();
        const std::vector<double> pot = table(im, lab, nbr, ind[0], ind[1], gap);
        for (size_t k = 0; k < nbr.size(); ++k)
            for (size_t l = 0; l < lab.size(); ++l)
                ASSERT_EQ(bits(pot[k * lab.size() + l]), bits(oracle(im, lab[l], ind[0], nbr[k], ind[1], gap)))
                    << "round " << round << " l " << l << " k " << k;
    }
}

TEST(PairTableKernel, FractionalLabelsActByTheirIntegerPart)
{
    Image im(6, 6);
    im.randomise(3);
    const std::vector<double> m1 = lines(1, 2, 3, false), m2 = lines(1, 1, 2, false);
    const std::vector<double> a = table(im, {17, 17.9}, {22, 22.5}, m1, m2, 1);
    for (double v : a)
        EXPECT_EQ(bits(v), bits(a[0]));
}

TEST(PairTableKernel, EmptyTables)
{
    double pot = 42.0;
    EXPECT_TRUE(pairtable(3, 3, nullptr, 0, nullptr, 4, nullptr, nullptr, nullptr, 1, &pot));
    EXPECT_EQ(pot, 42.0);  // no node labels: nothing read, nothing written

    Image im(3, 3);
    const double lab = 5;
    const std::vector<double> m = lines(1, 1, 2, false);
    EXPECT_TRUE(pairtable(3, 3, im.px.data(), 1, &lab, 0, nullptr, m.data(), m.data(), 1, &pot));
    EXPECT_EQ(pot, 42.0);  // no neighbour labels: nothing written
}

}  // namespace

// The minpaircost kernel called directly: the 1e9 ceiling, NaN costs, the
// roles of the two masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"
#include "tests/support/isa_paths.h"

namespace {

class MinPairKernel : public OnEachPath {
protected:
    std::vector<double> minpair(const TestImage& im, const std::vector<double>& lab, const std::vector<double>& nbr,
                                const std::vector<double>& ind1, const std::vector<double>& ind2, int gap)
    {
        std::vector<double> diff(lab.size(), -1.0);
        EXPECT_TRUE(minpaircostOn(GetParam(), im.M, im.N, im.px.data(), static_cast<int>(lab.size()), lab.data(),
                                  static_cast<int>(nbr.size()), nbr.data(), ind1.data(), ind2.data(), gap,
                                  diff.data()));
        return diff;
    }
};

// 2 x 2, gap 0: channel 0 holds 0, 1, 5, 3 at pixels 1 to 4, the rest 0.
TestImage twoByTwo()
{
    TestImage im(2, 2);
    const double c0[4] = {0, 1, 5, 3};
    for (int i = 0; i < 4; ++i)
        im.px[i] = c0[i];
    return im;
}

const std::vector<double> one = {1.0};

TEST_P(MinPairKernel, SmallestCostOfEachLabel)
{
    const TestImage im = twoByTwo();
    // label 1 costs 1 and 25, label 4 costs 4 and 4
    EXPECT_EQ(minpair(im, {1, 4}, {2, 3}, one, one, 0), (std::vector<double>{1, 4}));
    EXPECT_EQ(minpair(im, {1.9, 4.2}, {2.99, 3.5}, one, one, 0), (std::vector<double>{1, 4}));
    EXPECT_EQ(minpair(im, {1, 4}, {2, 3, 3, 2}, one, one, 0), (std::vector<double>{1, 4}));
    EXPECT_EQ(minpair(im, {4, 1, 4}, {3, 2}, one, one, 0), (std::vector<double>{4, 1, 4}));
}

TEST_P(MinPairKernel, NanCostsArePassedOver)
{
    TestImage im = twoByTwo();
    im.at(2, 1, 1) = NAN;  // channel 1 of pixel 2
    EXPECT_EQ(minpair(im, {1, 4}, {2, 3}, one, one, 0), (std::vector<double>{25, 4}));
    EXPECT_EQ(minpair(im, {1, 4}, {3, 2}, one, one, 0), (std::vector<double>{25, 4}));
    im.at(1, 2, 1) = NAN;  // and of pixel 3: every cost is NaN
    EXPECT_EQ(minpair(im, {1, 4}, {2, 3}, one, one, 0), (std::vector<double>{1e9, 1e9}));
}

TEST_P(MinPairKernel, NothingAtOrAbove1e9Replaces1e9)
{
    TestImage im(2, 2);
    im.px[1] = 3e4;  // pixel 2: cost 9e8 against pixel 1
    im.px[2] = 4e4;  // pixel 3: cost 1.6e9 against pixel 1
    EXPECT_EQ(minpair(im, {1}, {2, 3}, one, one, 0), (std::vector<double>{9e8}));
    EXPECT_EQ(minpair(im, {1}, {3, 2}, one, one, 0), (std::vector<double>{9e8}));
    EXPECT_EQ(minpair(im, {1}, {3}, one, one, 0), (std::vector<double>{1e9}));
    // The minimum starts afresh at 1e9 for every label.
    EXPECT_EQ(minpair(im, {2, 1}, {3}, one, one, 0), (std::vector<double>{1e8, 1e9}));

    im.px[3] = INFINITY;  // pixel 4: cost +Inf
    EXPECT_EQ(minpair(im, {1}, {4, 3}, one, one, 0), (std::vector<double>{1e9}));
}

TEST_P(MinPairKernel, NoNeighbourLabelsGives1e9)
{
    const TestImage im = twoByTwo();
    EXPECT_EQ(minpair(im, {1, 4, 2}, {}, one, one, 0), (std::vector<double>{1e9, 1e9, 1e9}));
}

// M = 3, N = 4, gap = 1: label 5 (row 2, column 2) and neighbour label 8
// (row 2, column 3).
struct MaskRoles {
    TestImage im = TestImage(3, 4);
    std::vector<double> firstTwo = halfWindow(1, 0);  // window columns 1 and 2
    std::vector<double> lastTwo = halfWindow(1, 1);   // window columns 2 and 3
    MaskRoles()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-100.0, 100.0);
        for (double& v : im.px)
            v = u(rng);
    }
};

TEST_P(MinPairKernel, Ind2GathersTheNodeAndInd1TheNeighbour)
{
    MaskRoles r;
    // lab through ind2 = window columns 2, 3 = image columns 2, 3; the
    // neighbour through ind1 = its window columns 1, 2 = image columns 2, 3.
    const std::vector<double> d = minpair(r.im, {5}, {8}, r.firstTwo, r.lastTwo, 1);
    EXPECT_EQ(bits(d[0]), bits(0.0));

    // Exchanged: the node gives image columns 1, 2, the neighbour 3, 4.
    double want = 0.0;
    for (int k = 0; k < 3; ++k)
        for (int c = 1; c <= 2; ++c)
            for (int row = 1; row <= 3; ++row) {
                const double e = r.im.at(row, c, k) - r.im.at(row, c + 2, k);
                want = want + e * e;
            }
    const std::vector<double> x = minpair(r.im, {5}, {8}, r.lastTwo, r.firstTwo, 1);
    EXPECT_GT(x[0], 0.0);
    EXPECT_EQ(bits(x[0]), bits(want));
}

TEST_P(MinPairKernel, SameLabelWithSameMaskCostsPositiveZero)
{
    MaskRoles r;
    const std::vector<double> d = minpair(r.im, {5, 8}, {8, 5}, r.firstTwo, r.firstTwo, 1);
    EXPECT_EQ(bits(d[0]), bits(0.0));
    EXPECT_EQ(bits(d[1]), bits(0.0));
}

TEST_P(MinPairKernel, NanMaskElementSelectsAndNegativeZeroDoesNot)
{
    MaskRoles r;
    const double want = minpair(r.im, {5}, {8}, r.lastTwo, r.firstTwo, 1)[0];
    std::vector<double> a = r.lastTwo, b = r.firstTwo;
    a[4] = NAN;
    a[0] = -0.0;
    b[1] = NAN;
    b[8] = -0.0;
    EXPECT_EQ(bits(minpair(r.im, {5}, {8}, a, b, 1)[0]), bits(want));
}

TEST_P(MinPairKernel, NoLabelsReadsNothing)
{
    double diff = 42.0;
    EXPECT_TRUE(minpaircostOn(GetParam(), 3, 3, nullptr, 0, nullptr, 4, nullptr, nullptr, nullptr, 1, &diff));
    EXPECT_EQ(diff, 42.0);
}

// Every path the module takes: its bounded tiles stop at AVX2, its whole-number
// tables do not.
ON_EACH_PATH(MinPairKernel);

}  // namespace

// The unarycost kernel called directly: summation order, masks, NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/kernels.h"
#include "tests/support/bits.h"
#include "tests/support/isa_paths.h"

namespace {

using UnaryKernel = OnEachPath;

// A 3 x 3 image whose window at label 5 (row 2, column 2, gap 1) has the
// layout of a patch, so patch = image copy minus chosen differences.
struct Window3 {
    Isa isa;
    std::vector<double> img = std::vector<double>(27);
    std::vector<double> patch;
    std::vector<unsigned char> mask = std::vector<unsigned char>(9, 1);
    explicit Window3(Isa path) : isa(path)
    {
        for (int i = 0; i < 27; ++i)
            img[i] = (i * 37) % 256;
        patch = img;
    }
    // A difference image - patch of d in channel k at window row r, column c.
    void differ(int r, int c, int k, double d) { patch[(r - 1) + (c - 1) * 3 + 9 * k] = img[(r - 1) + (c - 1) * 3 + 9 * k] - d; }
    double cost(double label = 5)
    {
        double diff = -1.0;
        unarycostOn(isa, 3, 3, img.data(), patch.data(), mask.data(), 1, &label, 1, &diff);
        return diff;
    }
};

TEST_P(UnaryKernel, SumsColumnByColumnWithoutPixelSubtotals)
{
    Window3 a(GetParam());  // 1e8 first, then two 1s in later columns: each 1 is lost
    a.differ(2, 1, 0, 1e8);
    a.differ(1, 2, 0, 1);
    a.differ(1, 3, 0, 1);
    EXPECT_EQ(a.cost(), 1e16);  // rows before columns would give 1e16 + 2

    Window3 b(GetParam());  // the second pixel's subtotal 2 would survive, its terms don't
    b.differ(1, 1, 0, 1e8);
    b.differ(2, 1, 0, 1);
    b.differ(2, 1, 1, 1);
    EXPECT_EQ(b.cost(), 1e16);
}

TEST_P(UnaryKernel, ChannelsInOrderWithinAPixel)
{
    const double img[3] = {1e8, 1, 1};
    const double patch[3] = {0, 0, 0};
    const unsigned char mask = 1;
    const double label = 1;
    double diff;
    unarycostOn(GetParam(), 1, 1, img, patch, &mask, 1, &label, 0, &diff);
    EXPECT_EQ(diff, 1e16);
    const double img2[3] = {1, 1, 1e8};
    unarycostOn(GetParam(), 1, 1, img2, patch, &mask, 1, &label, 0, &diff);
    EXPECT_EQ(diff, 1e16 + 2);
    EXPECT_EQ(diff, std::nextafter(1e16, 1e17));
}

TEST_P(UnaryKernel, GapZeroComparesTheCentrePixel)
{
    // 2 x 2 image, label 4 is row 2, column 2: channels 4, 8, 12.
    const double img[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const double patch[3] = {1, 2, 3};
    const double lab[2] = {4, 1};
    unsigned char mask = 1;
    double diff[2];
    unarycostOn(GetParam(), 2, 2, img, patch, &mask, 2, lab, 0, diff);
    EXPECT_EQ(diff[0], 9.0 + 36.0 + 81.0);
    EXPECT_EQ(diff[1], 0.0 + 9.0 + 36.0);
    mask = 0;
    unarycostOn(GetParam(), 2, 2, img, patch, &mask, 2, lab, 0, diff);
    EXPECT_EQ(bits(diff[0]), bits(0.0));
}

TEST_P(UnaryKernel, MaskSelectsByNonzeroByte)
{
    Window3 a(GetParam());
    a.differ(2, 2, 0, 3);
    a.differ(1, 1, 2, 4);
    const double all = a.cost();
    EXPECT_EQ(all, 25.0);
    for (unsigned char byte : {1, 2, 255}) {
        std::fill(a.mask.begin(), a.mask.end(), byte);
        EXPECT_EQ(a.cost(), all) << "byte " << int(byte);
    }
    a.mask[4] = 0;  // window row 2, column 2 dropped
    EXPECT_EQ(a.cost(), 16.0);
}

TEST_P(UnaryKernel, UnselectedPixelsAreNotRead)
{
    Window3 a(GetParam());
    std::fill(a.mask.begin(), a.mask.end(), 0);
    a.img[0] = NAN;
    a.patch[10] = NAN;
    a.differ(3, 3, 1, 7);
    EXPECT_EQ(bits(a.cost()), bits(0.0));  // all-zero mask: +0.0, never -0.0 or NaN

    Window3 b(GetParam());
    b.mask[0] = 0;  // window row 1, column 1
    b.img[0] = NAN;
    b.patch[9] = NAN;  // channel 1 of the same pixel
    b.differ(2, 2, 0, 2);
    EXPECT_EQ(b.cost(), 4.0);
    b.mask[0] = 1;
    EXPECT_TRUE(std::isnan(b.cost()));
}

TEST_P(UnaryKernel, EqualWindowCostsPositiveZero)
{
    Window3 a(GetParam());
    a.mask[8] = 0;
    a.differ(3, 3, 0, 100);  // differs only where unselected
    EXPECT_EQ(bits(a.cost()), bits(0.0));
}

TEST_P(UnaryKernel, LabelsActByTheirIntegerPart)
{
    // 5 x 5 image, gap 1: labels 7 and 7.9 are row 2, column 2.
    std::vector<double> img(75);
    for (int i = 0; i < 75; ++i)
        img[i] = (i * 13) % 17;
    std::vector<double> patch(27, 3.0);
    std::vector<unsigned char> mask(9, 1);
    const double lab[4] = {7, 7.9, 13, 7};
    double diff[4];
    unarycostOn(GetParam(), 5, 5, img.data(), patch.data(), mask.data(), 4, lab, 1, diff);
    EXPECT_EQ(bits(diff[0]), bits(diff[1]));
    EXPECT_EQ(bits(diff[0]), bits(diff[3]));
    EXPECT_NE(diff[0], diff[2]);

    const double permuted[3] = {13, 7, 7.9};
    double diff2[3];
    unarycostOn(GetParam(), 5, 5, img.data(), patch.data(), mask.data(), 3, permuted, 1, diff2);
    EXPECT_EQ(bits(diff2[0]), bits(diff[2]));
    EXPECT_EQ(bits(diff2[1]), bits(diff[0]));
}

TEST_P(UnaryKernel, NoLabelsReadsNothing)
{
    double diff = 42.0;
    unarycostOn(GetParam(), 3, 3, nullptr, nullptr, nullptr, 0, nullptr, 1, &diff);
    EXPECT_EQ(diff, 42.0);
}

ON_EACH_PATH(UnaryKernel);

}  // namespace

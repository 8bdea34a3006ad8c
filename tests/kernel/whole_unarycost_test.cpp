// Whole-number images on every path of unarycost, against the simple algorithm,
// bit for bit, at the edges of what the integer arithmetic may take: the
// widest span of whole values that still qualifies and the first one that
// does not, the largest window for 8-bit values and the next, fractions,
// -0.0 and NaN inside and outside the windows that the sums read.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/isa_paths.h"

namespace {

using WholeNumbers = OnEachPath;

// An image of whole values lo .. hi at random (or all hi), a patch of
// whole values plo .. phi (or all plo), every valid window centre as a
// label, and a mask selecting each pixel with the given chance; then one
// change at a chosen place.
struct UnaryCase {
    const char* what;
    bool qualifies;  // whether the whole-number path takes the call
    int M, N, gap;
    double lo, hi, plo, phi;
    double chance = 1.0;
    bool extremes = false;  // image all hi, patch all plo: the largest costs
    double special = NAN;
    enum { none, selectedPixel, unselectedPixel, patchSelected, patchUnselected, outsideWindows } where = none;
};

struct UnaryInputs {
    std::vector<double> img, patch, lab;
    std::vector<unsigned char> mask;
};

UnaryInputs makeUnary(const UnaryCase& c, unsigned seed)
{
    UnaryInputs in;
    const int s = 2 * c.gap + 1, numPix = c.M * c.N;
    std::mt19937 rng(seed);
    auto draw = [&](double a, double b) { return a + static_cast<double>(rng() % static_cast<unsigned>(b - a + 1)); };
    in.img.resize(3 * numPix);
    for (double& v : in.img)
        v = c.extremes ? c.hi : draw(c.lo, c.hi);
    in.patch.resize(3 * s * s);
    for (double& v : in.patch)
        v = c.extremes ? c.plo : draw(c.plo, c.phi);
    in.mask.resize(s * s);
    for (unsigned char& m : in.mask)
        m = rng() % 1000 < c.chance * 1000;
    if (c.chance > 0.0)
        in.mask[s * s / 2] = 1;
    // Labels leave the last row of centres out, so that one image row is
    // read by no window.
    for (int col = c.gap + 1; col <= c.N - c.gap; ++col)
        for (int row = c.gap + 1; row < c.M - c.gap; ++row)
            in.lab.push_back(row + (col - 1) * c.M);
    const int centre = s * s / 2;  // window index of the centre pixel, always selected
    if (!c.extremes) {             // the patch's selection spans plo .. phi
        in.patch[centre] = c.plo;
        in.patch[centre + 2 * s * s] = c.phi;
    }
    switch (c.where) {
    case UnaryCase::selectedPixel:  // the centre pixel of the first label, channel 1
        in.img[static_cast<int>(in.lab[0]) - 1 + numPix] = c.special;
        break;
    case UnaryCase::unselectedPixel:  // a pixel no label selects: the mask leaves out window pixel 0
        in.mask[0] = 0;
        in.img[0 + 2 * numPix] = c.special;
        break;
    case UnaryCase::patchSelected: in.patch[centre + s * s] = c.special; break;
    case UnaryCase::patchUnselected:
        in.mask[0] = 0;
        in.patch[0] = c.special;
        break;
    case UnaryCase::outsideWindows: in.img[(c.M - 1) + (c.N - 1) * c.M] = c.special; break;  // the last row
    case UnaryCase::none: break;
    }
    return in;
}

// For gap 4 with every pixel selected (243 terms) the widest span is 2972:
// 243 * 2972^2 lies below 2^31, 243 * 2973^2 above. For 8-bit values with
// every pixel selected the largest gap is 51: 3 * 103^2 * 259^2 lies below
// 2^31, and at gap 52 the span, 254, no longer reaches 255. A 20000-row
// image needs several bands of columns in the 1 MiB of scratch; at 60000
// rows not even the narrowest band fits.
const UnaryCase unaryCases[] = {
    {"8-bit values, 60 % mask", true, 24, 30, 4, 0, 255, 0, 255, 0.6},
    {"8-bit values, gap 0", true, 6, 7, 0, 0, 255, 0, 255},
    {"8-bit values, gap 7", true, 20, 20, 7, 0, 255, 0, 255, 0.5},
    {"8-bit values, gap 9", true, 24, 24, 9, 0, 255, 0, 255, 0.5},
    {"span 2972 at gap 4", true, 12, 12, 4, 2972, 2972, 0, 0, 1.0, true},
    {"span 2973 at gap 4: every label falls back", true, 12, 12, 4, 2973, 2973, 0, 0, 1.0, true},
    {"span 2972 far from 0", true, 12, 12, 4, -1e6 + 2972, -1e6 + 2972, -1e6, -1e6, 1.0, true},
    {"patch values 2973 apart", false, 12, 12, 4, 0, 255, 0, 2973, 1.0},
    {"8-bit values at gap 51", true, 105, 105, 51, 255, 255, 0, 0, 1.0, true},
    {"8-bit values at gap 52: every label falls back", true, 107, 107, 52, 255, 255, 0, 0, 1.0, true},
    {"a fraction in a selected pixel", true, 16, 16, 3, 0, 255, 0, 255, 0.7, false, 255.5, UnaryCase::selectedPixel},
    {"a fraction in a pixel no label selects", true, 16, 16, 3, 0, 255, 0, 255, 0.7, false, 255.5,
     UnaryCase::unselectedPixel},
    {"NaN in a selected pixel", true, 16, 16, 3, 0, 255, 0, 255, 0.7, false, NAN, UnaryCase::selectedPixel},
    {"NaN outside every window", true, 16, 16, 3, 0, 255, 0, 255, 0.7, false, NAN, UnaryCase::outsideWindows},
    {"infinity in a selected pixel", true, 16, 16, 3, 0, 255, 0, 255, 0.7, false, INFINITY,
     UnaryCase::selectedPixel},
    {"a half below -2^51 in a selected pixel", true, 16, 16, 3, -0x1p51, -0x1p51 + 255, -0x1p51, -0x1p51 + 255,
     0.7, false, -0x1p51 - 0.5, UnaryCase::selectedPixel},
    {"a fraction in the patch's selection", false, 16, 16, 3, 0, 255, 0, 255, 0.7, false, 100.25,
     UnaryCase::patchSelected},
    {"NaN in the patch outside the selection", true, 16, 16, 3, 0, 255, 0, 255, 0.7, false, NAN,
     UnaryCase::patchUnselected},
    {"-0.0 image and patch", true, 10, 10, 2, -0.0, 0.0, -0.0, 0.0},
    {"-0.0 image against whole patch values", true, 10, 10, 2, -0.0, -0.0, 0, 9},
    {"16-bit values", false, 12, 12, 2, 0, 65535, 0, 65535},
    {"whole values beyond 2^52", false, 6, 6, 1, 0x1p53, 0x1p53 + 2, 0x1p53, 0x1p53 + 2},
    {"an empty mask", true, 8, 8, 2, 0, 255, 0, 255, 0.0},
    {"20000 rows in bands", true, 20000, 40, 1, 0, 255, 0, 255, 0.8},
    {"60000 rows: no band fits", false, 60000, 8, 1, 0, 255, 0, 255, 0.8},
};

// Both the whole-number path alone and the automatic choice give the
// simple algorithm's bits; the path takes exactly the calls it should.
TEST_P(WholeNumbers, UnarycostMatchesTheSimpleAlgorithm)
{
    for (const UnaryCase& c : unaryCases)
        for (unsigned seed = 1; seed <= 2; ++seed) {
            const UnaryInputs in = makeUnary(c, seed);
            const int nlab = static_cast<int>(in.lab.size());
            std::vector<double> want(nlab, -1.0), whole(nlab, -2.0), chosen(nlab, -3.0);
            oracle::unarycost(c.M, c.N, in.img.data(), in.patch.data(), in.mask.data(), nlab, in.lab.data(), c.gap,
                              want.data());
            ASSERT_EQ(unarycostWholeOn(GetParam(), c.M, c.N, in.img.data(), in.patch.data(), in.mask.data(), nlab,
                                       in.lab.data(), c.gap, whole.data()),
                      c.qualifies)
                << c.what;
            unarycostOn(GetParam(), c.M, c.N, in.img.data(), in.patch.data(), in.mask.data(), nlab, in.lab.data(),
                        c.gap, chosen.data());
            for (int i = 0; i < nlab; ++i) {
                if (c.qualifies)
                    ASSERT_EQ(bits(whole[i]), bits(want[i]))
                        << c.what << ", seed " << seed << ", label " << i << ": want " << want[i] << ", got "
                        << whole[i];
                else
                    ASSERT_EQ(bits(whole[i]), bits(-2.0)) << c.what << ": wrote label " << i;
                ASSERT_EQ(bits(chosen[i]), bits(want[i]))
                    << c.what << ", seed " << seed << ", label " << i << ": want " << want[i] << ", got " << chosen[i];
            }
        }
}

// Labels in any order, repeated, and fractional ones, over part of the
// image only.
TEST_P(WholeNumbers, UnarycostTakesLabelsInAnyOrder)
{
    const int M = 30, N = 50, gap = 3, s = 7;
    std::mt19937 rng(7);
    std::vector<double> img(3 * M * N), patch(3 * s * s), lab;
    for (double& v : img)
        v = rng() % 256;
    for (double& v : patch)
        v = rng() % 256;
    std::vector<unsigned char> mask(s * s);
    for (unsigned char& m : mask)
        m = rng() % 2;
    for (int i = 0; i < 500; ++i) {
        const int row = gap + 1 + static_cast<int>(rng() % 10), col = gap + 1 + static_cast<int>(rng() % 30);
        lab.push_back(row + (col - 1) * M + (i % 3 == 0 ? 0.75 : 0.0));
    }
    lab.push_back(lab[0]);
    const int nlab = static_cast<int>(lab.size());
    std::vector<double> want(nlab), got(nlab);
    oracle::unarycost(M, N, img.data(), patch.data(), mask.data(), nlab, lab.data(), gap, want.data());
    ASSERT_TRUE(unarycostWholeOn(GetParam(), M, N, img.data(), patch.data(), mask.data(), nlab, lab.data(), gap,
                                 got.data()));
    for (int i = 0; i < nlab; ++i)
        ASSERT_EQ(bits(got[i]), bits(want[i])) << "label " << i;
}

ON_EACH_PATH(WholeNumbers);

}  // namespace

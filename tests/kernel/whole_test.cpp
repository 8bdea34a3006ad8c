// Whole-number images on every kernel path, against the simple algorithm,
// bit for bit, at the edges of what the integer arithmetic may take: the
// widest span of whole values that still qualifies and the first one that
// does not, the largest window for 8-bit values and the next, fractions,
// -0.0 and NaN inside and outside the windows that the sums read. Built
// once per module (WHOLE_PAIRTABLE, WHOLE_MINPAIRCOST or WHOLE_UNARYCOST),
// since each module's source brings its own entry point.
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

#ifndef WHOLE_UNARYCOST
// Node windows on the left of the image, neighbour windows on the right,
// each value either lo or hi, at random, or all of one side's lo and all of
// the other's hi, which gives the largest costs; masks selecting the node's
// right gap + 1 columns and the neighbour's left ones.
struct Case {
    const char* what;
    int gap;
    double lo, hi;
    bool extremes = false;  // node windows all lo, neighbour windows all hi
    double special = NAN;   // if set, written at `where`
    enum { none, inNodeWindow, outsideWindows, inLastNeighbourWindow } where = none;
};

struct Inputs {
    int M, N;
    std::vector<double> img, lab, nbr, ind1, ind2;
};

// Each node label comes `repeat` times: many node labels whose windows
// overlap are read from a converted box of the image, a few one by one.
Inputs makeInputs(const Case& c, unsigned seed, int repeat = 1)
{
    Inputs in;
    const int s = 2 * c.gap + 1;
    in.M = s + 2;
    in.N = 2 * s + 3;
    std::mt19937 rng(seed);
    in.img.resize(3 * in.M * in.N);
    for (double& v : in.img)
        v = rng() % 2 ? c.hi : c.lo;
    const int numPix = in.M * in.N;
    // Node labels centred in the left half, neighbour labels in the right.
    for (int row = c.gap + 1; row <= in.M - c.gap; ++row) {
        for (int i = 0; i < repeat; ++i)
            in.lab.push_back(row + c.gap * in.M);
        in.nbr.push_back(row + (in.N - c.gap - 1) * in.M);
    }
    if (c.extremes)
        for (int k = 0; k < 3; ++k)
            for (int col = 1; col <= in.N; ++col)
                for (int row = 1; row <= in.M; ++row)
                    in.img[(row - 1) + (col - 1) * in.M + k * numPix] = col <= s + 1 ? c.lo : c.hi;
    if (c.where == Case::inNodeWindow)
        in.img[(c.gap) + (c.gap + c.gap) * in.M + numPix] = c.special;  // row gap + 1, a selected column
    if (c.where == Case::outsideWindows)
        in.img[(in.M - 1) + (s + 1) * in.M + 2 * numPix] = c.special;  // column s + 2: no window reaches it
    if (c.where == Case::inLastNeighbourWindow)
        in.img[(in.M - 1) + (in.N - 2 * c.gap - 1) * in.M] = c.special;  // last row, a selected column
    in.ind1.assign(s * s, 0.0);
    in.ind2.assign(s * s, 0.0);
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i) {
            if (j >= c.gap)
                in.ind1[i + j * s] = 1.0;
            if (j <= c.gap)
                in.ind2[i + j * s] = 1.0;
        }
    return in;
}

// Where the path has the byte form, a call whose neighbour values lie
// within 255 of each other sums the tiles whose node values lie within 255
// of the same base in bytes, and the others in 16 bits.
// For gap 4 (3 * 5 * 9 = 135 terms) the widest span is 3988: 135 * 3988^2
// lies below 2^31 and 135 * 3989^2 above. For 8-bit values the largest gap
// is 73: 3 * 74 * 147 * 255^2 lies below 2^31, gap 74 above.
const Case cases[] = {
    {"span 3988 at gap 4", 4, 0.0, 3988.0, true},
    {"span 3989 at gap 4", 4, 0.0, 3989.0, true},
    {"span 3988 far from 0", 4, -1e6, -1e6 + 3988.0, true},
    {"span 3988 at random", 4, 0.0, 3988.0},
    {"8-bit values at gap 73", 73, 0.0, 255.0, true},
    {"8-bit values at gap 74", 74, 0.0, 255.0, true},
    {"a fraction in a node window", 4, 0.0, 255.0, false, 255.5, Case::inNodeWindow},
    {"a fraction outside every window", 4, 0.0, 255.0, false, 255.5, Case::outsideWindows},
    {"NaN in a node window", 3, 0.0, 255.0, false, NAN, Case::inNodeWindow},
    {"NaN outside every window", 3, 0.0, 255.0, false, NAN, Case::outsideWindows},
    {"-0.0 and +0.0", 2, -0.0, 0.0},
    {"-0.0 node windows against whole values", 2, -0.0, 7.0, true},
    {"16-bit values", 2, 0.0, 65535.0},
    {"whole values beyond 2^52", 1, 0x1p53, 0x1p53 + 2.0},
    {"costs just below the ceiling", 4, 0.0, 2721.0, true},
    {"costs just above the ceiling", 4, 0.0, 2722.0, true},
    {"8-bit values at random", 4, 0.0, 255.0},
    {"a span of 256 at random", 4, 0.0, 256.0},
    {"8-bit values far from 0", 4, 1000.0, 1255.0, true},
    {"8-bit values below 0", 4, -200.0, -300.0, true},
    {"node values below 0, neighbours within 8 bits", 4, -100.0, 150.0, true},
    {"node values above 255, neighbours within 8 bits", 4, 300.0, 40.0, true},
    {"the last neighbour window widens the span", 4, 0.0, 255.0, false, 1000.0, Case::inLastNeighbourWindow},
    {"the last neighbour window goes past the span", 4, 0.0, 255.0, false, 5000.0, Case::inLastNeighbourWindow},
};

// Node labels are converted in tiles of the path's width and neighbour
// labels in blocks (at gap 1, about 11,000, or 6,900 with the byte form).
// Of 150 node labels, one in the first tile of the wider paths has -300 in
// its window, outside the bytes but within the span, and one in the second
// tile of the widest a fraction; 30,000 neighbour labels. The node's mask
// (ind1) selects its right two columns and the neighbour's (ind2) its left
// two, so that a neighbour one column to the right of a node label reads
// the same pixels.
constexpr int tilesGap = 1, tilesM = 5, tilesN = 8;
constexpr double good = 2 + (2 - 1) * tilesM, other = 3 + (3 - 1) * tilesM;  // most node labels

Inputs tilesFallingBack()
{
    const int M = tilesM, N = tilesN;
    Inputs in;
    in.M = M;
    in.N = N;
    in.img.resize(3 * M * N);
    for (size_t i = 0; i < in.img.size(); ++i)
        in.img[i] = static_cast<double>((i * 37) % 256);
    in.img[(1 - 1) + (6 - 1) * M + M * N] = 0.5;   // in the window of row 2, column 6, channel 1, alone
    in.img[(4 - 1) + (7 - 1) * M + M * N] = -300;  // in that of row 3, column 6, and in no neighbour's
    in.lab.assign(150, good);
    in.nbr.assign(30000, other);
    for (size_t l = 0; l < in.lab.size(); l += 7)
        in.lab[l] = other;
    in.lab[20] = 3 + (6 - 1) * M;   // the -300
    in.lab[100] = 2 + (6 - 1) * M;  // the fraction
    for (size_t k = 0; k < in.nbr.size(); k += 3)
        in.nbr[k] = good + 2 * M;
    in.ind1 = {0, 0, 0, 1, 1, 1, 1, 1, 1};
    in.ind2 = {1, 1, 1, 1, 1, 1, 0, 0, 0};
    return in;
}

#ifdef WHOLE_PAIRTABLE
TEST_P(WholeNumbers, PairtableMatchesTheSimpleAlgorithm)
{
    for (const Case& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const int repeat = seed == 3 ? 20 : 1;
            const Inputs in = makeInputs(c, seed, repeat);
            const int nlab = static_cast<int>(in.lab.size()), nnbr = static_cast<int>(in.nbr.size());
            std::vector<double> want(nlab * nnbr, -1.0), got(want.size(), -2.0);
            oracle::pairtable(in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(), in.ind1.data(),
                              in.ind2.data(), c.gap, want.data());
            ASSERT_TRUE(pairtableOn(GetParam(), in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr,
                                    in.nbr.data(), in.ind1.data(), in.ind2.data(), c.gap, got.data()));
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(bits(got[i]), bits(want[i]))
                    << c.what << ", seed " << seed << " (each node label " << repeat << " times), element " << i << ": want " << want[i] << ", got " << got[i];
        }
}

// A node tile with a value that does not qualify takes the double path,
// against every neighbour label once, a tile with a value outside the
// bytes takes 16 bits, the other tiles stay on the integer path in every
// block, and every cost lands in its place.
TEST_P(WholeNumbers, PairtableTilesFallBackOneByOne)
{
    Inputs in = tilesFallingBack();
    in.nbr[29999] = 3 + (4 - 1) * tilesM;  // in the last block
    const int nlab = static_cast<int>(in.lab.size()), nnbr = static_cast<int>(in.nbr.size());
    std::vector<double> want(static_cast<size_t>(nlab) * nnbr, -1.0), got(want.size(), -2.0);
    oracle::pairtable(in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(), in.ind1.data(),
                      in.ind2.data(), tilesGap, want.data());
    ASSERT_TRUE(pairtableOn(GetParam(), in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(),
                            in.ind1.data(), in.ind2.data(), tilesGap, got.data()));
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(bits(got[i]), bits(want[i])) << "element " << i << ": want " << want[i] << ", got " << got[i];
}

#endif

#ifdef WHOLE_MINPAIRCOST
TEST_P(WholeNumbers, MinpaircostMatchesTheSimpleAlgorithm)
{
    for (const Case& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const int repeat = seed == 3 ? 20 : 1;
            const Inputs in = makeInputs(c, seed, repeat);
            const int nlab = static_cast<int>(in.lab.size()), nnbr = static_cast<int>(in.nbr.size());
            std::vector<double> want(nlab, -1.0), got(nlab, -2.0);
            // minpaircost takes the node's mask as ind2 and the neighbour's as ind1.
            oracle::minpaircost(in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(),
                                in.ind2.data(), in.ind1.data(), c.gap, want.data());
            ASSERT_TRUE(minpaircostOn(GetParam(), in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr,
                                      in.nbr.data(), in.ind2.data(), in.ind1.data(), c.gap, got.data()));
            for (int i = 0; i < nlab; ++i)
                ASSERT_EQ(bits(got[i]), bits(want[i]))
                    << c.what << ", seed " << seed << " (each node label " << repeat << " times), label " << i << ": want " << want[i] << ", got " << got[i];
        }
}

// A node tile with a value that is not whole leaves its labels to the
// bounded tiles, a tile with a value outside the bytes takes 16 bits, the
// other tiles keep the least cost of each lane over every block of
// neighbour labels: the only neighbour label that costs 0 against some
// node labels comes first, in the first block, and the only one that costs
// 0 against the others last, in the last block.
TEST_P(WholeNumbers, MinpaircostTilesFallBackOneByOne)
{
    Inputs in = tilesFallingBack();
    in.nbr[0] = other + tilesM;
    in.nbr[29999] = good + tilesM;
    const int nlab = static_cast<int>(in.lab.size()), nnbr = static_cast<int>(in.nbr.size());
    std::vector<double> want(nlab, -1.0), got(nlab, -2.0);
    oracle::minpaircost(in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(), in.ind2.data(),
                        in.ind1.data(), tilesGap, want.data());
    ASSERT_EQ(want[0], 0.0);  // other
    ASSERT_EQ(want[1], 0.0);  // good
    ASSERT_TRUE(minpaircostOn(GetParam(), in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(),
                              in.ind2.data(), in.ind1.data(), tilesGap, got.data()));
    for (int i = 0; i < nlab; ++i)
        ASSERT_EQ(bits(got[i]), bits(want[i])) << "label " << i << ": want " << want[i] << ", got " << got[i];
}

// Every window of a tall image, at a gap so large that what is left of the
// scratch cannot hold a box of the image for a block's windows, though the
// box would hold fewer values than they: they are mapped one at a time,
// with the same 16-bit values and the same costs. Values below the neighbours' and
// a fraction make some windows map inexactly; a fraction in the first
// neighbour window keeps every node label on the bounded tiles.
TEST_P(WholeNumbers, MinpaircostWindowsTooTallForOneBox)
{
    const int gap = 10, s = 2 * gap + 1, M = 3000, N = s + 1, numPix = M * N;
    std::mt19937 rng(7);
    std::vector<double> img(3 * numPix);
    for (double& v : img)
        v = static_cast<double>(rng() % 256);
    img[5000 + numPix] = 17.25;
    // Rows from the top and the bottom in turn, so that every block's
    // windows reach over the whole height.
    std::vector<double> lab, nbr;
    for (int col = gap + 1; col <= N - gap; ++col)
        for (int i = 0; i < M - 2 * gap; ++i) {
            const int row = i % 2 ? M - gap - i / 2 : gap + 1 + i / 2;
            lab.push_back(row + (col - 1) * M);
        }
    for (int k = 0; k < 20; ++k)
        nbr.push_back(lab[rng() % lab.size()]);
    img[static_cast<int>(nbr[0]) - 1 + gap * M] += 0.5;  // the centre's row, a selected column
    const Case wide = {"gap 10", gap, 0.0, 255.0};
    const Inputs in = makeInputs(wide, 1);  // for its masks
    const int nlab = static_cast<int>(lab.size()), nnbr = static_cast<int>(nbr.size());
    std::vector<double> want(nlab, -1.0), got(nlab, -2.0);
    oracle::minpaircost(M, N, img.data(), nlab, lab.data(), nnbr, nbr.data(), in.ind2.data(), in.ind1.data(), gap,
                        want.data());
    ASSERT_TRUE(minpaircostOn(GetParam(), M, N, img.data(), nlab, lab.data(), nnbr, nbr.data(), in.ind2.data(),
                              in.ind1.data(), gap, got.data()));
    for (int i = 0; i < nlab; ++i)
        ASSERT_EQ(bits(got[i]), bits(want[i])) << "label " << i << ": want " << want[i] << ", got " << got[i];
}

#endif

#endif  // the window-comparing modules

#ifdef WHOLE_UNARYCOST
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

#endif

#if defined(WHOLE_PAIRTABLE)
ON_EACH_PATH(WholeNumbers, Kernel::pairtable);
#elif defined(WHOLE_MINPAIRCOST)
ON_EACH_PATH(WholeNumbers, Kernel::wholeTable);  // and the bounded tiles, in AVX2's lanes from AVX2 on
#else
ON_EACH_PATH(WholeNumbers, Kernel::unarycost);
#endif

}  // namespace

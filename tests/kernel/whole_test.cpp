// Whole-number images on every kernel path, against the simple algorithm,
// bit for bit, at the edges of what the integer arithmetic may take: the
// widest span of whole values that still qualifies and the first one that
// does not, the largest window for 8-bit values and the next, fractions,
// -0.0 and NaN inside and outside the windows that the sums read. Built
// once per module (WHOLE_PAIRTABLE or WHOLE_MINPAIRCOST), since each
// module's source brings its own entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/isa_paths.h"

namespace {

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
    enum { none, inNodeWindow, outsideWindows } where = none;
};

struct Inputs {
    int M, N;
    std::vector<double> img, lab, nbr, ind1, ind2;
};

Inputs makeInputs(const Case& c, unsigned seed)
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
};

using WholeNumbers = OnEachPath;

#ifdef WHOLE_PAIRTABLE
TEST_P(WholeNumbers, PairtableMatchesTheSimpleAlgorithm)
{
    for (const Case& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const Inputs in = makeInputs(c, seed);
            const int nlab = static_cast<int>(in.lab.size()), nnbr = static_cast<int>(in.nbr.size());
            std::vector<double> want(nlab * nnbr, -1.0), got(want.size(), -2.0);
            oracle::pairtable(in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(), in.ind1.data(),
                              in.ind2.data(), c.gap, want.data());
            ASSERT_TRUE(pairtableOn(GetParam(), in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr,
                                    in.nbr.data(), in.ind1.data(), in.ind2.data(), c.gap, got.data()));
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(bits(got[i]), bits(want[i]))
                    << c.what << ", seed " << seed << ", element " << i << ": want " << want[i] << ", got " << got[i];
        }
}

#endif

#ifdef WHOLE_MINPAIRCOST
TEST_P(WholeNumbers, MinpaircostMatchesTheSimpleAlgorithm)
{
    for (const Case& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const Inputs in = makeInputs(c, seed);
            const int nlab = static_cast<int>(in.lab.size()), nnbr = static_cast<int>(in.nbr.size());
            std::vector<double> want(nlab, -1.0), got(nlab, -2.0);
            // minpaircost takes the node's mask as ind2 and the neighbour's as ind1.
            oracle::minpaircost(in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr, in.nbr.data(),
                                in.ind2.data(), in.ind1.data(), c.gap, want.data());
            ASSERT_TRUE(minpaircostOn(GetParam(), in.M, in.N, in.img.data(), nlab, in.lab.data(), nnbr,
                                      in.nbr.data(), in.ind2.data(), in.ind1.data(), c.gap, got.data()));
            for (int i = 0; i < nlab; ++i)
                ASSERT_EQ(bits(got[i]), bits(want[i]))
                    << c.what << ", seed " << seed << ", label " << i << ": want " << want[i] << ", got " << got[i];
        }
}

#endif

ON_EACH_PATH(WholeNumbers);

}  // namespace

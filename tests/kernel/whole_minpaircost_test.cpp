// Whole-number images on every path of minpaircost, against the simple algorithm,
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
#include "tests/kernel/whole_pairs.h"

namespace {

using WholeNumbers = OnEachPath;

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

ON_EACH_PATH(WholeNumbers);

}  // namespace

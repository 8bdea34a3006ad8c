// Whole-number images on every path of pairtable, against the simple algorithm,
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

ON_EACH_PATH(WholeNumbers);

}  // namespace

// The fast unarycost kernel on each instruction-set path against the simple
// algorithm, bit for bit, on random valid inputs.
#include "core/kernels.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"
#include "tests/support/isa_paths.h"

namespace {

// A logical mask: all, none, a band, or scattered with a random density;
// selecting bytes are 1, 2 or 255.
std::vector<unsigned char> randomLogicalMask(Rng& r, int gap)
{
    const int side = 2 * gap + 1;
    std::vector<unsigned char> mask(side * side);
    const int kind = r.uniform(0, 3);
    const double density = r.real(0.0, 1.0);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const bool on = kind == 0 ? true : kind == 1 ? r.chance(0.05) : kind == 2 ? j <= gap : r.chance(density);
            mask[i + j * side] = on ? (r.chance(0.8) ? 1 : r.chance(0.5) ? 2 : 255) : 0;
        }
    return mask;
}

using UnarycostDiff = OnEachPath;

// unarycost on one path, and its whole-number path alone (also where the
// choice would not take it), against the simple algorithm, bit for bit;
// *whole tells whether the whole-number path took the call.
void checkCall(Isa isa, uint64_t seed, const TestImage& im, const std::vector<double>& patch,
               const std::vector<unsigned char>& mask, const std::vector<double>& lab, int nlab, int gap,
               bool* whole)
{
    std::vector<double> want(nlab, -1.0), got(nlab, -2.0);
    oracle::unarycost(im.M, im.N, im.px.data(), patch.data(), mask.data(), nlab, lab.data(), gap, want.data());
    unarycostOn(isa, im.M, im.N, im.px.data(), patch.data(), mask.data(), nlab, lab.data(), gap, got.data());
    const long i = firstMismatch(want, got);
    ASSERT_EQ(i, -1) << "seed " << seed << ": gap " << gap << ", " << im.M << " x " << im.N << ", nlab " << nlab
                     << ", element " << i << " (label " << lab[i] << "): want " << describe(want[i]) << ", got "
                     << describe(got[i]);
    std::vector<double> alone(nlab, -2.0);
    *whole = unarycostWholeOn(isa, im.M, im.N, im.px.data(), patch.data(), mask.data(), nlab, lab.data(), gap,
                              alone.data());
    if (*whole) {
        const long k = firstMismatch(want, alone);
        ASSERT_EQ(k, -1) << "seed " << seed << ", whole-number path: element " << k << " (label " << lab[k]
                         << "): want " << describe(want[k]) << ", got " << describe(alone[k]);
    }
}

TEST_P(UnarycostDiff, MatchesOracleBitForBit)
{
    for (uint64_t seed = 1; seed <= 2500; ++seed) {
        Rng r(seed * 31337 + 5);
        // Up to gap 9 so that masks of more than one chunk of pixels occur.
        const int gap = r.chance(0.9) ? r.uniform(0, 6) : r.uniform(7, 9);
        const Pixels kind = static_cast<Pixels>(r.uniform(0, numSimplePixels - 1));
        const TestImage im = randomImage(r, gap, kind, r.chance(0.3) ? r.real(0.0, 0.05) : 0.0);
        const int side = 2 * gap + 1;
        std::vector<double> patch(3 * side * side);
        for (double& v : patch)
            v = pixel(r, kind, r.chance(0.2) ? 0.02 : 0.0);
        const std::vector<unsigned char> mask = randomLogicalMask(r, gap);
        const int nlab = randomCount(r, 90);
        const std::vector<double> lab = randomLabels(r, im, gap, nlab);

        bool whole = false;
        ASSERT_NO_FATAL_FAILURE(checkCall(GetParam(), seed, im, patch, mask, lab, nlab, gap, &whole));
    }
}

// Labels as data-term scans give them, pieces one after another: runs of
// step 1 or 2 down a column from a random row, of any length (so that runs
// end inside and at every width of the wide vectors), runs that go on into
// the next column as a scan of every window does, a run broken by one
// label left out or repeated, a run of fractional labels, labels stepping
// back, and random labels between them.
std::vector<double> scanPieces(Rng& r, const TestImage& im, int gap, int n)
{
    const int rows = im.M - 2 * gap, cols = im.N - 2 * gap;
    std::vector<double> lab;
    while (static_cast<int>(lab.size()) < n + 1) {
        const int kind = r.uniform(0, 6);
        const int step = r.chance(0.6) ? 1 : 2;
        int x = r.uniform(gap + 1, im.M - gap), y = r.uniform(gap + 1, im.N - gap);
        const int len = r.chance(0.5) ? r.uniform(1, rows) : r.uniform(1, 80);
        const double frac = kind == 4 ? 0.5 : 0.0;
        for (int i = 0; i < len; ++i) {
            if (kind == 5 && i == len / 2)
                lab.push_back(lab.empty() ? im.label(x, y) : lab.back());  // a repeat breaks the run
            if (!(kind == 3 && i == len / 2))  // one left out breaks it
                lab.push_back(im.label(x, y) + frac);
            x += kind == 6 ? -step : step;
            if (x < gap + 1 || x > im.M - gap) {
                if (kind != 2)
                    break;
                x = gap + 1 + (x - gap - 1 + rows) % rows;  // on into the next column
                y = gap + 1 + (y - gap) % cols;
            }
        }
        if (kind == 0)
            for (int i = r.uniform(1, 5); i > 0; --i)
                lab.push_back(randomLabel(r, im, gap));
    }
    lab.resize(n + 1);  // one spare element, never read
    return lab;
}

// Scans against the simple algorithm, on images with NaN, infinities and
// -0.0, masks of up to three chunks of pixels, and counts that end runs
// anywhere.
TEST_P(UnarycostDiff, ScansMatchOracleBitForBit)
{
    int wholeCalls = 0;
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        Rng r(seed * 7919 + 11);
        const int gap = r.chance(0.8) ? r.uniform(0, 4) : r.uniform(7, 10);
        const Pixels kind = static_cast<Pixels>(r.uniform(0, numSimplePixels - 1));
        TestImage im = randomImage(r, gap, kind, r.chance(0.4) ? r.real(0.0, 0.05) : 0.0, 4);
        im.M += r.uniform(60, 140);  // columns that hold runs of a few tiles
        im.px.resize(3 * static_cast<size_t>(im.M) * im.N);
        for (double& v : im.px)
            v = pixel(r, kind, r.chance(0.3) ? 0.01 : 0.0);
        const int side = 2 * gap + 1;
        std::vector<double> patch(3 * side * side);
        for (double& v : patch)
            v = pixel(r, kind, r.chance(0.2) ? 0.02 : 0.0);
        const std::vector<unsigned char> mask = randomLogicalMask(r, gap);
        const int nlab = r.chance(0.3) ? randomCount(r, 200) : r.uniform(1, 700);
        const std::vector<double> lab = scanPieces(r, im, gap, nlab);

        bool whole = false;
        ASSERT_NO_FATAL_FAILURE(checkCall(GetParam(), seed, im, patch, mask, lab, nlab, gap, &whole));
        wholeCalls += whole;  // the whole-number path alone, its scans held in planes of the band
    }
    EXPECT_GT(wholeCalls, 100);  // the inputs reach the whole-number path often
}

ON_EACH_PATH(UnarycostDiff);

}  // namespace

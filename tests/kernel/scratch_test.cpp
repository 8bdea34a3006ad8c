// The scratch the kernels hold at once, measured: this test's malloc and
// free are wrapped at link time (ld --wrap), and the bytes live during a
// call are summed. The figures kept here are those the README gives:
// minpaircost (its whole-number tables, then its bounded path, with a box
// of the image in what the budget leaves) holds at most the 1 MiB budget,
// with the 64 bytes of alignment slack of each block, up to gap 13 on the
// paths whose bounded path has 32-byte vectors (AVX2 and both AVX-512
// paths) and up to gap 19 on the 16-byte ones (portable, SSE2); beyond,
// its tile and block of node windows alone outgrow the budget. unarycost's
// whole-number path keeps to the budget at every gap. The peaks are
// printed, for the README's figures.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <vector>

#include "core/kernels.h"
#include "tests/support/inputs.h"
#include "tests/support/isa_paths.h"

extern "C" {
void* __real_malloc(size_t size);
void __real_free(void* p);
}

namespace {

// The blocks allocated while watching, with their sizes.
struct Watch {
    bool on = false;
    long long live = 0, peak = 0;
    std::vector<std::pair<void*, size_t>> blocks;
};
Watch watch;

// The peak of the scratch bytes live during f().
template <class F>
long long peakScratch(F&& f)
{
    watch.blocks.reserve(64);
    watch.on = true;
    watch.live = watch.peak = 0;
    f();
    watch.on = false;
    EXPECT_TRUE(watch.blocks.empty()) << "a call kept scratch";
    watch.blocks.clear();
    return watch.peak;
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size)
{
    void* p = __real_malloc(size);
    if (watch.on && p) {
        watch.blocks.push_back({p, size});
        watch.live += static_cast<long long>(size);
        watch.peak = watch.live > watch.peak ? watch.live : watch.peak;
    }
    return p;
}

void __wrap_free(void* p)
{
    if (watch.on)
        for (size_t i = 0; i < watch.blocks.size(); ++i)
            if (watch.blocks[i].first == p) {
                watch.live -= static_cast<long long>(watch.blocks[i].second);
                watch.blocks.erase(watch.blocks.begin() + static_cast<long>(i));
                break;
            }
    __real_free(p);
}
}

namespace {

constexpr long long budget = 1 << 20;
constexpr long long slack = 64;  // per block: Scratch aligns its regions on 64 bytes

// The largest gap at which minpaircost keeps to the budget on the path.
int budgetGap(Isa isa) { return isa == Isa::portable || isa == Isa::sse2 ? 19 : 13; }

// A whole-number image with two columns of windows, node labels every
// window of the left one in order (so that a box of the image serves
// them), one neighbour window per row on the right, and a fraction in the
// last node window, so that its tile leaves the tables for the bounded
// path.
struct Call {
    TestImage im;
    std::vector<double> lab, nbr, ind1, ind2;
    std::vector<unsigned char> mask;
    std::vector<double> patch;
};

Call makeCall(int gap)
{
    const int side = 2 * gap + 1;
    Call c;
    c.im = TestImage(side + 40, 2 * side + 2);
    Rng r(static_cast<uint64_t>(gap) + 1);
    for (double& v : c.im.px)
        v = r.uniform(0, 255);
    for (int rep = 0; rep < 3; ++rep)
        for (int row = gap + 1; row <= c.im.M - gap; ++row)
            c.lab.push_back(c.im.label(row, gap + 1));
    for (int row = gap + 1; row <= c.im.M - gap; ++row)
        c.nbr.push_back(c.im.label(row, c.im.N - gap));
    c.im.at(c.im.M - gap, gap + 1, 0) = 0.5;
    c.ind2 = halfWindow(gap, 1);
    c.ind1 = halfWindow(gap, 0);
    c.mask.assign(side * side, 1);
    c.patch.assign(3 * side * side, 7.0);
    return c;
}

using Scratch = OnEachPath;

TEST_P(Scratch, MinpaircostAndUnarycostKeepToTheBudget)
{
    const Isa isa = GetParam();
    for (int gap = 0; gap <= 20; ++gap) {
        const Call c = makeCall(gap);
        const int nlab = static_cast<int>(c.lab.size()), nnbr = static_cast<int>(c.nbr.size());
        std::vector<double> diff(nlab);
        const long long minpair = peakScratch([&] {
            EXPECT_TRUE(minpaircostOn(isa, c.im.M, c.im.N, c.im.px.data(), nlab, c.lab.data(), nnbr, c.nbr.data(),
                                      c.ind1.data(), c.ind2.data(), gap, diff.data()));
        });
        const long long unary = peakScratch([&] {
            EXPECT_TRUE(unarycostWholeOn(isa, c.im.M, c.im.N, c.im.px.data(), c.patch.data(), c.mask.data(), nlab,
                                         c.lab.data(), gap, diff.data()));
        });
        std::printf("%s gap %2d: minpaircost %8lld bytes, unarycost %8lld bytes\n", isaName(isa), gap, minpair,
                    unary);
        if (gap <= budgetGap(isa)) {
            EXPECT_LE(minpair, budget + 2 * slack) << "minpaircost, gap " << gap;
        }
        EXPECT_LE(unary, budget + slack) << "unarycost, gap " << gap;
    }
}

ON_EACH_PATH(Scratch);

}  // namespace

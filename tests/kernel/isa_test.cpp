// The instruction-set choice: the fastest path is one the processor has,
// the wider paths imply the narrower ones, and each kernel runs on its
// widest path at most, whatever path it is asked for.
#include <gtest/gtest.h>

#include "core/isa.h"

namespace {

// The tile width that a kernel's body sees when asked for isa.
template <Kernel kernel>
int tileWidthOn(Isa isa)
{
    int width = 0;
    onPath<kernel>(isa, [&](auto path) { width = decltype(path)::tileWidth; });
    return width;
}

TEST(Dispatch, BestPathIsSupportedAndNoneAboveIt)
{
    const Isa best = bestIsa();
    EXPECT_TRUE(isaSupported(best)) << isaName(best);
    for (Isa isa : allIsas) {
        if (isa > best) {
            EXPECT_FALSE(isaSupported(isa)) << isaName(isa);
        }
    }
}

TEST(Dispatch, WiderPathsImplyTheNarrowerOnes)
{
    EXPECT_TRUE(isaSupported(Isa::portable));
    for (Isa wide : allIsas) {
        for (Isa narrow : allIsas) {
            if (narrow < wide && isaSupported(wide)) {
                EXPECT_TRUE(isaSupported(narrow)) << isaName(wide) << " without " << isaName(narrow);
            }
        }
    }
}

TEST(Dispatch, EachKernelStopsAtItsWidestPath)
{
    for (Isa isa : allIsas) {
        if (!isaSupported(isa))
            continue;
        const int widthAsked = tileWidthOn<Kernel::pairtable>(isa);  // pairtable takes every path
        EXPECT_EQ(widthAsked, isa >= Isa::avx512 ? 64 : isa == Isa::avx2 ? 32 : 16) << isaName(isa);
        EXPECT_EQ(tileWidthOn<Kernel::minpaircost>(isa), isa >= Isa::avx2 ? 32 : 16) << isaName(isa);
        EXPECT_EQ(tileWidthOn<Kernel::unarycost>(isa), isa >= Isa::avx2 ? 32 : 16) << isaName(isa);
    }
}

}  // namespace

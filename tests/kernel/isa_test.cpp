// The instruction-set choice: the fastest path is one the processor has,
// the wider paths imply the narrower ones, and MRFCOST_ISA lowers the path
// to the one it names, never above what the processor has.
#include <gtest/gtest.h>

#include <string>

#include "core/isa.h"

namespace {

// Relies on the order of the Isa values: a greater one is a wider path, so every path greater than
// bestIsa() must be unsupported.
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
            // A pair counts only when the processor runs the wider path, so on a lesser processor
            // the unsupported wide paths are passed over.
            if (narrow < wide && isaSupported(wide)) {
                EXPECT_TRUE(isaSupported(narrow)) << isaName(wide) << " without " << isaName(narrow);
            }
        }
    }
}

TEST(Dispatch, NamesListEveryPathOfThisBuild)
{
    for (Isa isa : allIsas)
        EXPECT_NE(std::string(isaNames()).find(isaName(isa)), std::string::npos) << isaName(isa);
}

TEST(Dispatch, UnsetOrEmptyTakesTheFastestPath)
{
    // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
    // the list's type undeducible.
    for (const char* asked : {static_cast<const char*>(nullptr), ""})
        for (Isa best : allIsas) {
            const PathChoice c = choosePath(asked, best);
            EXPECT_TRUE(c.known);
            EXPECT_EQ(c.isa, best) << isaName(best);
        }
}

TEST(Dispatch, ANameLowersThePathButNeverRaisesIt)
{
    // The best path is passed in as an argument, so all 25 pairs are checked whatever processor
    // runs the test.
    const Isa every[] = {Isa::portable, Isa::sse2, Isa::avx2, Isa::avx512, Isa::avx512vnni};
    for (Isa named : every)
        for (Isa best : every) {
            const PathChoice c = choosePath(isaName(named), best);
            EXPECT_TRUE(c.known) << isaName(named);
            // With best avx2, naming sse2 gives sse2, while naming avx512 gives avx2 and still
            // counts as known.
            EXPECT_EQ(c.isa, named < best ? named : best) << isaName(named) << " on " << isaName(best);
        }
}

TEST(Dispatch, AnUnknownNameIsToldAndTakesTheFastestPath)
{
    // Names must match exactly: another case, a missing digit or a trailing space makes them
    // unknown.
    for (const char* asked : {"AVX2", "avx", "avx512 ", "sse4", "native", "1"}) {
        const PathChoice c = choosePath(asked, Isa::avx2);
        EXPECT_FALSE(c.known) << asked;
        EXPECT_EQ(c.isa, Isa::avx2) << asked;
    }
}

TEST(Dispatch, TheProcessKeepsItsChoice)
{
    // The environment may name any path here, even an unknown one, so known is only compared
    // between calls.
    const PathChoice first = processPath();
    EXPECT_TRUE(isaSupported(first.isa));
    for (int i = 0; i < 3; ++i) {
        const PathChoice again = processPath();
        EXPECT_EQ(again.isa, first.isa);
        EXPECT_EQ(again.known, first.known);
    }
}

}  // namespace

// Reading the image part ahead of a call's windows: every load, the look
// at whether the part is cached included, lies inside the image, for
// windows at each of its edges (the sanitizer build checks the addresses;
// each image is a heap block of exactly its size). And the choice of the
// whole-number tables' byte form, whose 16-bit term indices must fit.
#include <gtest/gtest.h>

#include <vector>

#include "core/lanes.h"
#include "core/whole.h"

namespace {

struct Shape {
    int M, N, gap;
};

// One-based labels of the windows at the four corners of the image.
std::vector<double> cornerLabels(const Shape& s)
{
    const int lo = s.gap + 1, rhi = s.M - s.gap, chi = s.N - s.gap;
    return {lo + (lo - 1.0) * s.M, rhi + (lo - 1.0) * s.M, lo + (chi - 1.0) * s.M, rhi + (chi - 1.0) * s.M};
}

TEST(ImagePart, ReadAheadStaysInsideTheImage)
{
    const Shape shapes[] = {{1, 1, 0}, {9, 9, 4}, {40, 30, 4}, {300, 21, 10}, {21, 300, 10}, {64, 64, 0}};
    for (const Shape& s : shapes) {
        std::vector<double> img(3 * static_cast<size_t>(s.M) * s.N, 1.0);
        const std::vector<double> lab = cornerLabels(s);
        for (int n1 = 1; n1 <= 4; ++n1) {
            // Enough windows that the part is read: each list repeats its corners.
            std::vector<double> many;
            for (int r = 0; r < 64; ++r)
                many.insert(many.end(), lab.begin(), lab.begin() + n1);
            const int n = static_cast<int>(many.size());
            prefetchRegion(img.data(), s.M, s.N, s.gap, n, many.data(), 1, lab.data() + 3, true);
            prefetchRegion(img.data(), s.M, s.N, s.gap, n, many.data(), 1, lab.data() + 3);
            prefetchRegion(img.data(), s.M, s.N, s.gap, n, many.data());
        }
    }
}

TEST(ByteForm, TakenOnlyWithinItsSpanAndSixteenBitRows)
{
    struct Case {
        double spread, span;
        int rowLen;
        bool taken;
    };
    const Case cases[] = {
        {255, 255, 32760, true},   // the widest rows whose indices fit
        {255, 255, 32768, false},  // index 32767 + 1 would wrap
        {255, 32767, 40000, false},
        {256, 300, 64, false},  // values wider apart than a byte
        {10, 254, 64, false},   // costs of bytes could pass 2^31
        {0, 32767, 8, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(byteFormFits(c.spread, c.span, c.rowLen), c.taken)
            << "spread " << c.spread << ", span " << c.span << ", rowLen " << c.rowLen;
}

TEST(ByteForm, EveryWindowThatAllowsBytesHasRowsThatFit)
{
    // The span test alone already keeps the byte form to gap 73 and below.
    int widest = -1;
    for (int gap = 0; gap <= 200; ++gap) {
        const int nterm = 3 * (gap + 1) * (2 * gap + 1), rowLen = (nterm + 7) / 8 * 8;
        if (wholeSpanLimit(nterm) >= 255.0) {
            EXPECT_LE(rowLen, 32767) << "gap " << gap;
            widest = gap;
        }
    }
    EXPECT_EQ(widest, 73);
}

}  // namespace

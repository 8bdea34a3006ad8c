// The exact form of a subtraction (mulPipeDifference in core/lanes.h) on
// every path gives the plain subtraction's bits on special values: zeros
// of both signs, infinities, the smallest subnormal, the largest finite
// value, differences that overflow or round to a tie, and NaNs. A NaN
// result is only required to be a NaN: with two NaN operands of different
// payloads, which payload comes out is not promised (the plain and the
// fused instruction may pass on different ones, as results never promise).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/kernel/difference_path.h"
#include "tests/support/bits.h"
#include "tests/support/isa_paths.h"

namespace {

double nanWithPayload(uint64_t payload)
{
    const uint64_t b = 0x7ff8000000000000ULL | payload;
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

void differencesOnPath(Isa isa, const double* b, const double* a, int n, double* plain, double* exact)
{
    switch (isa) {
#if MRF_X86
    case Isa::avx512vnni: differencesOn<Isa::avx512vnni>(b, a, n, plain, exact); break;
    case Isa::avx512: differencesOn<Isa::avx512>(b, a, n, plain, exact); break;
    case Isa::avx2: differencesOn<Isa::avx2>(b, a, n, plain, exact); break;
    case Isa::sse2: differencesOn<Isa::sse2>(b, a, n, plain, exact); break;
#endif
    default: differencesOn<Isa::portable>(b, a, n, plain, exact);
    }
}

using ExactDifference = OnEachPath;

TEST_P(ExactDifference, EqualsThePlainSubtractionOnSpecialValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min(), big = std::numeric_limits<double>::max();
    const double values[] = {0.0, -0.0, 1.0, -1.0, inf, -inf, tiny, -tiny, big, -big, 0x1p-1022, 1e16, 1e16 + 2,
                             1.0 + 0x1p-52, 0x1p-53, -0x1p-53, 3.0, 255.0, -12.5, nanWithPayload(1), nanWithPayload(0x1234)};
    std::vector<double> b, a;
    for (double x : values)
        for (double y : values) {
            b.push_back(x);
            a.push_back(y);
        }
    while (b.size() % 8) {  // whole vectors of every width
        b.push_back(1.0);
        a.push_back(-0x1p-53);  // 1 + 2^-53 is a tie, rounded to even: 1.0
    }
    const int n = static_cast<int>(b.size());
    std::vector<double> plain(n), exact(n);
    differencesOnPath(GetParam(), b.data(), a.data(), n, plain.data(), exact.data());
    for (int i = 0; i < n; ++i) {
        const double want = b[i] - a[i];  // the scalar subtraction, compiled without contraction
        EXPECT_TRUE(sameBits(plain[i], want)) << describe(b[i]) << " - " << describe(a[i]);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(exact[i])) << describe(b[i]) << " - " << describe(a[i]);
        else
            EXPECT_EQ(bits(exact[i]), bits(want)) << describe(b[i]) << " - " << describe(a[i]) << ": "
                                                  << describe(exact[i]);
    }
    // The cases that matter most, spelled out.
    const double x[] = {0.0, -0.0, -0.0, 1.0, big, inf, 1.0};
    const double y[] = {0.0, 0.0, -0.0, -0x1p-53, -big, inf, 1.0};
    const uint64_t wantBits[] = {bits(0.0), bits(-0.0), bits(0.0), bits(1.0), bits(inf), 0, bits(0.0)};
    std::vector<double> xb(x, x + 7), ya(y, y + 7);
    xb.push_back(1.0);
    ya.push_back(0.0);
    std::vector<double> p(8), e(8);
    differencesOnPath(GetParam(), xb.data(), ya.data(), 8, p.data(), e.data());
    for (int i = 0; i < 7; ++i) {
        if (i == 5) {  // inf - inf
            EXPECT_TRUE(std::isnan(e[i]));
            continue;
        }
        EXPECT_EQ(bits(e[i]), wantBits[i]) << i;
    }
}

ON_EACH_PATH(ExactDifference);

}  // namespace

// Results compared bit for bit, under one rule for every test, fuzz target,
// driver and benchmark that holds a result to an expected one: every bit
// must match (so +0.0 is not -0.0), except that any NaN matches any NaN.
// Which operand's NaN an addition of two NaNs passes on is left open by
// IEEE 754, and compilers swap the operands of commutative operations as
// they like, so two correct computations of the same sum (a kernel's
// vector code and a scalar loop, say) need not give the same NaN.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

inline uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline bool sameBits(double a, double b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// First index at which two results differ, or -1; 0 when their sizes differ.
inline long firstMismatch(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i]))
            return static_cast<long>(i);
    return -1;
}

// A value with its bit pattern, for failure messages.
inline std::string describe(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v << " (0x" << std::hex << bits(v) << ")";
    return s.str();
}

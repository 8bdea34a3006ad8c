// Small pieces that the kernel and cross-check tests share: exact bit
// patterns, an image with 1-based pixel access, and random overlap masks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

inline uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// An M x N x 3 image, column-major, channel planes one after the other.
struct Image {
    int M, N;
    std::vector<double> px;
    Image(int m, int n) : M(m), N(n), px(3 * m * n, 0.0) {}
    double& at(int row, int col, int k) { return px[(row - 1) + (col - 1) * M + k * M * N]; }
    int label(int row, int col) const { return row + (col - 1) * M; }
    void randomise(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1000.0, 1000.0);
        for (double& v : px)
            v = u(rng);
    }
};

// A double mask that selects a random set of (gap + 1) * (2 * gap + 1)
// elements, as 1.0, 2.5 or NaN, and leaves the rest +0.0 or -0.0.
inline std::vector<double> randomOverlapMask(std::mt19937& rng, int gap)
{
    const int s = 2 * gap + 1;
    std::vector<int> order(s * s);
    for (int i = 0; i < s * s; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<double> m(s * s, 0.0);
    for (int i = 0; i < s * s; ++i) {
        const int pick = rng() % 3;
        m[order[i]] = i < (gap + 1) * s ? (pick == 0 ? NAN : pick == 1 ? 2.5 : 1.0) : (pick ? 0.0 : -0.0);
    }
    return m;
}

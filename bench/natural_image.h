// A procedurally drawn 256 x 256 colour scene with the structure of a
// photograph: a smooth sky, a sun with a soft halo, hills with shading,
// a striped and a noisy texture, a building with sharp edges and windows,
// soft shadows and mild sensor noise. Values 0 .. 255, M x N x 3 column-major.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

struct SceneRng {
    uint64_t s;
    explicit SceneRng(uint64_t seed) : s(seed) {}
    double next()  // 0 .. 1
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// Smooth value noise: bilinear interpolation of a random lattice.
struct ValueNoise {
    int n;
    std::vector<double> g;
    ValueNoise(int size, uint64_t seed) : n(size), g(size * size)
    {
        SceneRng r(seed);
        for (double& v : g)
            v = r.next();
    }
    double at(double x, double y) const
    {
        const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
        const double fx = x - i, fy = y - j;
        auto G = [&](int a, int b) { return g[((a % n + n) % n) + ((b % n + n) % n) * n]; };
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        return (G(i, j) * (1 - sx) + G(i + 1, j) * sx) * (1 - sy) + (G(i, j + 1) * (1 - sx) + G(i + 1, j + 1) * sx) * sy;
    }
    double fractal(double x, double y) const
    {
        double v = 0, a = 0.5, f = 1;
        for (int o = 0; o < 4; ++o, a *= 0.5, f *= 2)
            v += a * at(x * f, y * f);
        return v;
    }
};

inline std::vector<double> naturalImage(int M = 256, int N = 256)
{
    std::vector<double> img(3 * static_cast<size_t>(M) * N);
    const ValueNoise cloud(16, 7), grass(64, 11), rock(32, 13);
    SceneRng noise(17);
    for (int c = 0; c < N; ++c) {
        for (int r = 0; r < M; ++r) {
            const double x = c / double(N), y = r / double(M);  // y = 0 at the top
            // Sky: vertical gradient with soft clouds.
            double R = 90 + 80 * y, G = 140 + 60 * y, B = 230 - 30 * y;
            const double cl = std::max(0.0, cloud.fractal(x * 4, y * 8) - 0.45) * 2.2;
            R += (250 - R) * cl;
            G += (250 - G) * cl;
            B += (250 - B) * cl;
            // Sun with a halo.
            const double ds = std::hypot(x - 0.78, y - 0.18);
            const double halo = std::exp(-ds * ds / 0.004);
            R += (255 - R) * halo;
            G += (240 - G) * halo;
            B += (200 - B) * halo;
            // Far hills: smooth ridge line, shaded.
            const double ridge = 0.48 + 0.06 * std::sin(x * 7.0) + 0.03 * std::sin(x * 19.0 + 1.0);
            if (y > ridge) {
                const double t = rock.fractal(x * 12, y * 12);
                R = 70 + 40 * t + 30 * (y - ridge);
                G = 95 + 45 * t + 20 * (y - ridge);
                B = 110 + 30 * t;
            }
            // Meadow: fine noisy texture, darker to the front.
            const double meadow = 0.70 + 0.04 * std::sin(x * 5.0 + 2.0);
            if (y > meadow) {
                const double t = grass.fractal(x * 64, y * 64);
                const double shade = 1.0 - 0.6 * (y - meadow);
                R = (40 + 50 * t) * shade;
                G = (110 + 80 * t) * shade;
                B = (30 + 30 * t) * shade;
            }
            // Building: sharp walls, a striped roof, lit windows.
            if (x > 0.12 && x < 0.42 && y > 0.40 && y < 0.86) {
                const bool lit = x < 0.27;
                R = lit ? 200 : 140;
                G = lit ? 185 : 125;
                B = lit ? 160 : 115;
                const double wx = std::fmod((x - 0.12) * 40, 2.0), wy = std::fmod((y - 0.40) * 30, 3.0);
                if (wx > 0.8 && wx < 1.7 && wy > 1.0 && wy < 2.4 && y < 0.78) {
                    R = 60;
                    G = 80;
                    B = 110;
                }
                if (y > 0.78 && x > 0.24 && x < 0.30) {  // door
                    R = 90;
                    G = 50;
                    B = 30;
                }
            }
            if (x > 0.10 && x < 0.44 && y > 0.30 && y <= 0.40 && y > 0.40 - (0.17 - std::fabs(x - 0.27)) * 0.6) {
                const double stripe = 0.5 + 0.5 * std::sin(y * 260.0);
                R = 150 + 50 * stripe;
                G = 50 + 20 * stripe;
                B = 40 + 10 * stripe;
            }
            // Soft shadow of the building on the meadow.
            if (y > meadow && x > 0.42 && x < 0.62) {
                const double s = 0.55 + 0.45 * std::min(1.0, (x - 0.42) / 0.2);
                R *= s;
                G *= s;
                B *= s;
            }
            // Sensor noise.
            const double n0 = (noise.next() - 0.5) * 4, n1 = (noise.next() - 0.5) * 4, n2 = (noise.next() - 0.5) * 4;
            const size_t p = r + static_cast<size_t>(c) * M;
            const size_t plane = static_cast<size_t>(M) * N;
            img[p] = std::round(std::clamp(R + n0, 0.0, 255.0));
            img[p + plane] = std::round(std::clamp(G + n1, 0.0, 255.0));
            img[p + 2 * plane] = std::round(std::clamp(B + n2, 0.0, 255.0));
        }
    }
    return img;
}

}  // namespace bench

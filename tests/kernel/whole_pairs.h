// The fixtures of the whole-number tests of pairtable and minpaircost:
// images of whole values at the edges of what the integer arithmetic may
// take, and the cases that use them.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace {

// Node windows on the left of the image, neighbour windows on the right,
// each value either lo or hi, at random, or all of one side's lo and all of
// the other's hi, which gives the largest costs; masks selecting the node's
// right gap + 1 columns and the neighbour's left ones.
struct Case {
    const char* what;
    int gap;
    double lo, hi;
    bool extremes = false;  // node windows all lo, neighbour windows all hi
    double special = NAN;   // if set, written at `where`
    enum { none, inNodeWindow, outsideWindows, inLastNeighbourWindow } where = none;
};

struct Inputs {
    int M, N;
    std::vector<double> img, lab, nbr, ind1, ind2;
};

// Each node label comes `repeat` times: many node labels whose windows
// overlap are read from a converted box of the image, a few one by one.
Inputs makeInputs(const Case& c, unsigned seed, int repeat = 1)
{
    Inputs in;
    const int s = 2 * c.gap + 1;
    in.M = s + 2;
    in.N = 2 * s + 3;
    std::mt19937 rng(seed);
    in.img.resize(3 * in.M * in.N);
    for (double& v : in.img)
        v = rng() % 2 ? c.hi : c.lo;
    const int numPix = in.M * in.N;
    // Node labels centred in the left half, neighbour labels in the right.
    for (int row = c.gap + 1; row <= in.M - c.gap; ++row) {
        for (int i = 0; i < repeat; ++i)
            in.lab.push_back(row + c.gap * in.M);
        in.nbr.push_back(row + (in.N - c.gap - 1) * in.M);
    }
    if (c.extremes)
        for (int k = 0; k < 3; ++k)
            for (int col = 1; col <= in.N; ++col)
                for (int row = 1; row <= in.M; ++row)
                    in.img[(row - 1) + (col - 1) * in.M + k * numPix] = col <= s + 1 ? c.lo : c.hi;
    if (c.where == Case::inNodeWindow)
        in.img[(c.gap) + (c.gap + c.gap) * in.M + numPix] = c.special;  // row gap + 1, a selected column
    if (c.where == Case::outsideWindows)
        in.img[(in.M - 1) + (s + 1) * in.M + 2 * numPix] = c.special;  // column s + 2: no window reaches it
    if (c.where == Case::inLastNeighbourWindow)
        in.img[(in.M - 1) + (in.N - 2 * c.gap - 1) * in.M] = c.special;  // last row, a selected column
    in.ind1.assign(s * s, 0.0);
    in.ind2.assign(s * s, 0.0);
    for (int j = 0; j < s; ++j)
        for (int i = 0; i < s; ++i) {
            if (j >= c.gap)
                in.ind1[i + j * s] = 1.0;
            if (j <= c.gap)
                in.ind2[i + j * s] = 1.0;
        }
    return in;
}

// Where the path has the byte form, a call whose neighbour values lie
// within 255 of each other sums the tiles whose node values lie within 255
// of the same base in bytes, and the others in 16 bits.
// For gap 4 (3 * 5 * 9 = 135 terms) the widest span is 3988: 135 * 3988^2
// lies below 2^31 and 135 * 3989^2 above. For 8-bit values the largest gap
// is 73: 3 * 74 * 147 * 255^2 lies below 2^31, gap 74 above.
const Case cases[] = {
    {"span 3988 at gap 4", 4, 0.0, 3988.0, true},
    {"span 3989 at gap 4", 4, 0.0, 3989.0, true},
    {"span 3988 far from 0", 4, -1e6, -1e6 + 3988.0, true},
    {"span 3988 at random", 4, 0.0, 3988.0},
    {"8-bit values at gap 73", 73, 0.0, 255.0, true},
    {"8-bit values at gap 74", 74, 0.0, 255.0, true},
    {"a fraction in a node window", 4, 0.0, 255.0, false, 255.5, Case::inNodeWindow},
    {"a fraction outside every window", 4, 0.0, 255.0, false, 255.5, Case::outsideWindows},
    {"NaN in a node window", 3, 0.0, 255.0, false, NAN, Case::inNodeWindow},
    {"NaN outside every window", 3, 0.0, 255.0, false, NAN, Case::outsideWindows},
    {"-0.0 and +0.0", 2, -0.0, 0.0},
    {"-0.0 node windows against whole values", 2, -0.0, 7.0, true},
    {"16-bit values", 2, 0.0, 65535.0},
    {"whole values beyond 2^52", 1, 0x1p53, 0x1p53 + 2.0},
    {"costs just below the ceiling", 4, 0.0, 2721.0, true},
    {"costs just above the ceiling", 4, 0.0, 2722.0, true},
    {"8-bit values at random", 4, 0.0, 255.0},
    {"a span of 256 at random", 4, 0.0, 256.0},
    {"8-bit values far from 0", 4, 1000.0, 1255.0, true},
    {"8-bit values below 0", 4, -200.0, -300.0, true},
    {"node values below 0, neighbours within 8 bits", 4, -100.0, 150.0, true},
    {"node values above 255, neighbours within 8 bits", 4, 300.0, 40.0, true},
    {"the last neighbour window widens the span", 4, 0.0, 255.0, false, 1000.0, Case::inLastNeighbourWindow},
    {"the last neighbour window goes past the span", 4, 0.0, 255.0, false, 5000.0, Case::inLastNeighbourWindow},
};

// Node labels are converted in tiles of the path's width and neighbour
// labels in blocks (at gap 1, about 11,000, or 6,900 with the byte form).
// Of 150 node labels, one in the first tile of the wider paths has -300 in
// its window, outside the bytes but within the span, and one in the second
// tile of the widest a fraction; 30,000 neighbour labels. The node's mask
// (ind1) selects its right two columns and the neighbour's (ind2) its left
// two, so that a neighbour one column to the right of a node label reads
// the same pixels.
constexpr int tilesGap = 1, tilesM = 5, tilesN = 8;
constexpr double good = 2 + (2 - 1) * tilesM, other = 3 + (3 - 1) * tilesM;  // most node labels

Inputs tilesFallingBack()
{
    const int M = tilesM, N = tilesN;
    Inputs in;
    in.M = M;
    in.N = N;
    in.img.resize(3 * M * N);
    for (size_t i = 0; i < in.img.size(); ++i)
        in.img[i] = static_cast<double>((i * 37) % 256);
    in.img[(1 - 1) + (6 - 1) * M + M * N] = 0.5;   // in the window of row 2, column 6, channel 1, alone
    in.img[(4 - 1) + (7 - 1) * M + M * N] = -300;  // in that of row 3, column 6, and in no neighbour's
    in.lab.assign(150, good);
    in.nbr.assign(30000, other);
    for (size_t l = 0; l < in.lab.size(); l += 7)
        in.lab[l] = other;
    in.lab[20] = 3 + (6 - 1) * M;   // the -300
    in.lab[100] = 2 + (6 - 1) * M;  // the fraction
    for (size_t k = 0; k < in.nbr.size(); k += 3)
        in.nbr[k] = good + 2 * M;
    in.ind1 = {0, 0, 0, 1, 1, 1, 1, 1, 1};
    in.ind2 = {1, 1, 1, 1, 1, 1, 0, 0, 0};
    return in;
}

}  // namespace

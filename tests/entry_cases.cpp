/*
 * Builds the table of module calls and runs a single entry of it. Small builders describe
 * arguments as plain Arg values, and the add functions start from a valid argument list, swap in
 * what a case needs and append rows in running order. Expected results come from slow, direct
 * loops in this file, or are worked out by hand, so they do not depend on the modules under test.
 * The table is built once, on the first call of entryCases(). runEntryCase() then turns a row's
 * descriptions into host arrays, makes the call, compares the outcome and checks that no array is
 * left alive.
 */
#include "entry_cases.h"

#include "core/host.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

Arg S(double v) { return D({1, 1}, {v}); }

Arg Row(const std::vector<double>& v) { return D({1, v.size()}, v); }

// The element count is the product of dims. A shorter value list is padded with zeros and a longer
// one is cut, so D({3, 3}, {1, 1, 1, 1, 1}) holds five ones and four zeros, and D({0, 0}, {})
// holds nothing.
Arg D(const std::vector<size_t>& dims, const std::vector<double>& v)
{
    Arg a;
    a.dims = dims;
    size_t n = 1;
    for (size_t d : dims)
        n *= d;
    a.values = v;
    a.values.resize(n, 0.0);
    return a;
}

Arg Lg(const std::vector<size_t>& dims, const std::vector<double>& v)
{
    Arg a = D(dims, v);
    a.cls = thLOGICAL;
    return a;
}

// Changes the class tag alone; the values stay doubles in the description. This lets a case keep
// the right size and contents while its class is the one thing wrong.
Arg As(int cls, Arg a)
{
    a.cls = cls;
    return a;
}

Arg Complex(Arg a)
{
    a.complex = true;
    return a;
}

Arg Sparse(Arg a)
{
    a.sparse = true;
    return a;
}

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> iota(int n, double start = 1)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = start + i;
    return v;
}

// A valid unarycost call on a 4 x 5 image with gap 1, labels 6 and 14
// (rows 2 and 2, columns 2 and 4); each test case changes one argument.
std::vector<Arg> unaryArgs()
{
    // Moving one row, column or channel shifts the value by 7, 6 or 8 modulo 11, so a module that
    // steps to the wrong neighbour reads a different number. The values are whole, from 0 to 10,
    // which keeps the expected sums exact.
    std::vector<double> img(60);
    for (int i = 0; i < 60; ++i)
        img[i] = (i * 7) % 11;
    return {S(4), S(5), D({4, 5, 3}, img), D({3, 3, 3}, std::vector<double>(27, 2.0)),
            Lg({3, 3}, std::vector<double>(9, 1)), S(2), Row({6, 14}), S(1)};
}

// Works on its own copy of the list, so the caller's valid arguments stay intact and calls can be
// nested to change several places. It replaces an element and cannot append, so pos must be below
// args.size().
std::vector<Arg> with(std::vector<Arg> args, size_t pos, Arg a)
{
    args[pos] = a;
    return args;
}

// The expected costs of unaryArgs(), written out the long way.
std::vector<double> unaryExpect(const std::vector<double>& labels)
{
    // Holds for the arguments of unaryArgs() alone: 4 rows, 20 elements per channel, gap 1, a mask
    // of ones and a patch of 2.0 throughout.
    std::vector<double> out;
    for (double label : labels) {
        // Labels are 1-based and run down the columns. Label 14 gives p = 13, so x = 13 % 4 + 1 =
        // 2 and y = 13 / 4 + 1 = 4.
        const int p = static_cast<int>(label) - 1, x = p % 4 + 1, y = p / 4 + 1;
        double s = 0.0;
        for (int j = y - 1; j <= y + 1; ++j)
            for (int i = x - 1; i <= x + 1; ++i)
                for (int k = 0; k < 3; ++k) {
                    // Recomputes the pixel from the formula in unaryArgs() and subtracts the patch
                    // value. For label 6 the first pixel is element 0, which is 0, so e = -2 and
                    // it adds 4 to the sum.
                    const double e = ((i - 1 + (j - 1) * 4 + 20 * k) * 7) % 11 - 2.0;
                    s = s + e * e;
                }
        out.push_back(s);
    }
    return out;
}

void addUnaryCases(std::vector<EntryCase>& t)
{
    const std::string m = "unarycost";
    const std::vector<Arg> ok = unaryArgs();
    // Rows are pushed with nlhs 1 and an empty error, which is how runEntryCase() knows to expect
    // success. A case that needs another nlhs or more arguments amends t.back() straight
    // afterwards.
    auto good = [&](const char* what, std::vector<Arg> args, std::vector<double> expect) {
        t.push_back({m, what, args, 1, "", expect});
    };
    auto bad = [&](const char* what, std::vector<Arg> args, const char* id, int nlhs = 1) {
        t.push_back({m, what, args, nlhs, m + ":" + id, {}});
    };

    good("valid call", ok, unaryExpect({6, 14}));
    // With gap 0 the window is one pixel. Label 4 reads elements 3, 7 and 11, which hold 4, 8 and
    // 12; against a zero patch that is 16 + 64 + 144 = 224.
    good("2 x 2 example", {S(2), S(2), D({2, 2, 3}, iota(12)), D({1, 1, 3}, {}), Lg({1, 1}, {1}), S(1), S(4), S(0)},
         {224});
    // nlab 1.75 counts as 1, so the second label is not costed, and M 4.9 counts as 4, which still
    // matches the 60-element image.
    good("scalars act by their integer part", with(with(ok, 5, S(1.75)), 0, S(4.9)), unaryExpect({6}));
    good("fractional labels", with(ok, 6, Row({6.9, 14.2})), unaryExpect({6, 14}));
    good("nlab 0 gives 1 x 0", with(with(ok, 5, S(0)), 6, D({0, 0}, {})), {});
    // The NaN and -5 would be errors if they were checked, so this passes only when label checks
    // stop after the first nlab entries.
    good("extra labels are ignored", with(with(ok, 5, S(1)), 6, Row({14, nan, -5})), unaryExpect({14}));
    good("logical and integer scalars", with(with(ok, 5, As(thLOGICAL, S(1))), 0, As(thINT32, S(4))),
         unaryExpect({6}));
    good("nlhs 0 still returns", ok, unaryExpect({6, 14}));
    t.back().nlhs = 0;

    bad("7 inputs", std::vector<Arg>(ok.begin(), ok.end() - 1), "inputCount");
    // with() cannot lengthen the list, so the row is pushed with eight arguments and the ninth is
    // added to it in place.
    bad("9 inputs", with(ok, 0, S(4)), "inputCount");
    t.back().args.push_back(S(0));
    bad("2 outputs", ok, "outputCount", 2);
    bad("M not scalar", with(ok, 0, Row({4, 4})), "notScalar");
    bad("M empty", with(ok, 0, D({0, 0}, {})), "notScalar");
    bad("N char", with(ok, 1, As(thCHAR, S(5))), "notNumeric");
    bad("N cell", with(ok, 1, As(thCELL, S(5))), "notNumeric");
    bad("gap complex", with(ok, 7, Complex(S(1))), "notReal");
    bad("nlab sparse", with(ok, 5, Sparse(S(2))), "notFull");
    bad("M NaN", with(ok, 0, S(nan)), "notFinite");
    bad("gap Inf", with(ok, 7, S(inf)), "notFinite");
    bad("nlab -1", with(ok, 5, S(-1)), "outOfRange");
    bad("M 2^31", with(ok, 0, S(2147483648.0)), "outOfRange");
    bad("gap -3", with(ok, 7, S(-3)), "outOfRange");
    // 3 x 40000 x 40000 is 4.8e9 elements, over 2147483647. The image passed still has 60, so
    // expecting tooLarge and not wrongSize also pins the order of the two checks.
    bad("image too large", with(with(ok, 0, S(40000)), 1, S(40000)), "tooLarge");
    bad("window too large", with(ok, 7, S(20000)), "tooLarge");
    bad("img single", with(ok, 2, As(thSINGLE, ok[2])), "wrongClass");
    bad("img complex", with(ok, 2, Complex(ok[2])), "notReal");
    bad("img one short", with(ok, 2, D({59}, {})), "wrongSize");
    bad("patch 3 x 3", with(ok, 3, D({3, 3}, {})), "wrongSize");
    bad("patch logical", with(ok, 3, As(thLOGICAL, ok[3])), "wrongClass");
    bad("mask double", with(ok, 4, As(thDOUBLE, ok[4])), "wrongClass");
    bad("mask sparse", with(ok, 4, Sparse(ok[4])), "notFull");
    bad("mask 2 x 2", with(ok, 4, Lg({2, 2}, {1, 1, 1, 1})), "wrongSize");
    bad("lab too few", with(ok, 6, S(6)), "tooFewLabels");
    bad("lab int32", with(ok, 6, As(thINT32, ok[6])), "wrongClass");
    bad("label NaN", with(ok, 6, Row({6, nan})), "labelNotFinite");
    bad("label Inf", with(ok, 6, Row({inf, 6})), "labelNotFinite");
    bad("label 0", with(ok, 6, Row({6, 0})), "labelOutsideImage");
    // A double this large fits no integer type, and converting it would be undefined in C++, so
    // the range has to be tested on the double itself.
    bad("label -1e300", with(ok, 6, Row({-1e300, 6})), "labelOutsideImage");
    bad("label past the image", with(ok, 6, Row({6, 21})), "labelOutsideImage");
    // The four edge cases use centres that lie inside the image while their windows do not. Label
    // 5 is row 1, label 8 is row 4, label 2 is column 1 and label 18 is column 5 of the 4 x 5
    // image.
    bad("window over the top edge", with(ok, 6, Row({5, 6})), "labelOutsideImage");
    bad("window over the bottom edge", with(ok, 6, Row({6, 8})), "labelOutsideImage");
    bad("window over the left edge", with(ok, 6, Row({2, 6})), "labelOutsideImage");
    bad("window over the right edge", with(ok, 6, Row({14, 18})), "labelOutsideImage");
    // With M 0 the image needs 0 elements, so an empty array passes the size check and the label
    // is the first thing left to reject.
    bad("M 0 with a label", with(with(ok, 0, S(0)), 2, D({0}, {})), "labelOutsideImage");
    good("valid call after errors", ok, unaryExpect({6, 14}));
}

// minpaircost and pairtable take the same ten arguments in the same places:
// M, N, img, nlab, lab, L (or nnbrlab), neighbourLabels, ind1, ind2, gap.
enum { P_M, P_N, P_IMG, P_NLAB, P_LAB, P_L, P_NBR, P_IND1, P_IND2, P_GAP };

// A 5 x 6 image with gap 1; node labels 7 and 13 (rows 2, 3, columns 2, 3),
// neighbour labels 8, 18 and 24 (18 lies one column right of 13). ind1 selects window columns 1 and 2,
// ind2 window columns 2 and 3 (sizeOverlap = 6 of 9 elements each).
std::vector<double> pairImage()
{
    // The same idea as in unaryArgs(), for 5 rows and 30 elements per channel: a step of one row,
    // column or channel shifts the value by 5, 12 or 7 modulo 13.
    std::vector<double> img(90);
    for (int i = 0; i < 90; ++i)
        img[i] = (i * 5) % 13;
    return img;
}

std::vector<double> firstCols() { return {1, 1, 1, 1, 1, 1, 0, 0, 0}; }
std::vector<double> lastCols() { return {0, 0, 0, 1, 1, 1, 1, 1, 1}; }

std::vector<Arg> pairArgs()
{
    return {S(5), S(6), D({5, 6, 3}, pairImage()), S(2), Row({7, 13}), S(3), Row({8, 18, 24}),
            D({3, 3}, firstCols()), D({3, 3}, lastCols()), S(1)};
}

// The overlap cost of label a (through maskA) against label b (through
// maskB) on pairImage() with gap 1, written out the long way.
double pairCost(double a, const std::vector<double>& maskA, double b, const std::vector<double>& maskB)
{
    const std::vector<double> img = pairImage();
    std::vector<double> buf[2];
    for (int side = 0; side < 2; ++side) {
        // Label 18 gives p = 17, so x = 17 % 5 + 1 = 3 and y = 17 / 5 + 1 = 4. The window then
        // starts one row and one column before that, at 0-based row 1 and column 2.
        const int p = static_cast<int>(side ? b : a) - 1, x = p % 5 + 1, y = p / 5 + 1;
        const std::vector<double>& mask = side ? maskB : maskA;
        // Selected pixels are gathered channel by channel, then down the columns, and paired by
        // their place in that list, not by their place in the window. The test against 0.0 is true
        // for NaN and false for -0.0.
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    if (mask[r + 3 * c] != 0.0)
                        buf[side].push_back(img[(x - 2 + r) + (y - 2 + c) * 5 + 30 * k]);
    }
    double s = 0.0;
    // The length comes from the first side, so both masks must select the same number of elements.
    for (size_t w = 0; w < buf[0].size(); ++w) {
        const double e = buf[0][w] - buf[1][w];
        s = s + e * e;
    }
    return s;
}

// minpaircost gathers the node through ind2 and the neighbour through ind1.
std::vector<double> minExpect(const std::vector<double>& lab, const std::vector<double>& nbr,
                              const std::vector<double>& ind1 = firstCols(),
                              const std::vector<double>& ind2 = lastCols())
{
    std::vector<double> out;
    for (double a : lab) {
        // The cost starts at the 1e9 ceiling, and m > c is false for a NaN or a larger cost, so
        // neither replaces it. With the default masks, label 13 against neighbour 18 reads image
        // columns 3 and 4 on both sides, so that cost is 0.
        double m = 1e9;
        for (double b : nbr) {
            const double c = pairCost(a, ind2, b, ind1);
            if (m > c)
                m = c;
        }
        out.push_back(m);
    }
    return out;
}

// pairtable gathers the node through ind1 and the neighbour through ind2,
// node label fastest.
std::vector<double> tableExpect(const std::vector<double>& lab, const std::vector<double>& nbr,
                                const std::vector<double>& ind1 = firstCols(),
                                const std::vector<double>& ind2 = lastCols())
{
    // The neighbour loop is the outer one, so the entry for node l and neighbour k lands at k *
    // lab.size() + l.
    std::vector<double> out;
    for (double b : nbr)
        for (double a : lab)
            out.push_back(pairCost(a, ind1, b, ind2));
    return out;
}

// The calls both modules share; expect() gives a module's result for the
// labels of a call on pairImage().
void addPairCases(std::vector<EntryCase>& t, const std::string& m, const char* countName,
                  std::vector<double> (*expect)(const std::vector<double>&, const std::vector<double>&,
                                                const std::vector<double>&, const std::vector<double>&))
{
    const std::vector<Arg> ok = pairArgs();
    const std::vector<double> lab = {7, 13}, nbr = {8, 18, 24};
    auto good = [&](const std::string& what, std::vector<Arg> args, std::vector<double> want) {
        t.push_back({m, what, args, 1, "", want});
    };
    auto bad = [&](const std::string& what, std::vector<Arg> args, const char* id, int nlhs = 1) {
        t.push_back({m, what, args, nlhs, m + ":" + id, {}});
    };
    const std::string L = countName;
    // Default arguments do not carry over to a call through a function pointer, so the two masks
    // are named here and passed to expect() each time.
    const std::vector<double> f = firstCols(), l = lastCols();

    good("valid call", ok, expect(lab, nbr, f, l));
    // The counts become 3 and 2, so neighbour 24 is left out. Label 13 appears twice and must give
    // its result twice.
    good("scalars act by their integer part: nlab 3.75, " + L + " 2.9, M 5.9, gap 1.99",
         with(with(with(with(with(ok, P_NLAB, S(3.75)), P_LAB, Row({13, 7, 13})), P_L, S(2.9)), P_M, S(5.9)),
              P_GAP, S(1.99)),
         expect({13, 7, 13}, {8, 18}, f, l));
    good("fractional labels", with(with(ok, P_LAB, Row({7.9, 13.2})), P_NBR, Row({8.5, 18.99, 24.01})),
         expect(lab, nbr, f, l));
    good("labels of any shape, extra ones ignored",
         with(with(with(with(ok, P_NLAB, S(1)), P_LAB, D({3, 1}, {13, nan, -5})), P_L, S(2)), P_NBR,
              D({2, 2}, {24, 12, 0, nan})),
         expect({13}, {24, 12}, f, l));
    good("logical and integer scalars",
         with(with(with(ok, P_NLAB, As(thLOGICAL, S(1))), P_M, As(thINT32, S(5))), P_GAP, As(thUINT8, S(1))),
         expect({7}, nbr, f, l));
    // The neighbour labels hold NaN, 0 and 1e6, which are errors elsewhere in the table; with no
    // node labels they must not be looked at.
    good("nlab 0 gives 1 x 0 and leaves the neighbour labels alone",
         with(with(with(ok, P_NLAB, S(0)), P_LAB, D({0, 0}, {})), P_NBR, Row({nan, 0, 1e6})), {});
    {
        // NaN selects, -0.0 does not: 5 ones and a NaN select 6 elements.
        const std::vector<double> f2 = {1, nan, 1, 1, 1, 1, -0.0, 0, -0.0};
        const std::vector<double> l2 = {-0.0, 0, 0, 1, 1, nan, 1, 1, nan};
        // ind2 is passed as 1 x 9, so a mask is accepted by its nine elements and need not be 3 x
        // 3.
        good("NaN mask elements select, -0.0 ones do not",
             with(with(ok, P_IND1, D({3, 3}, f2)), P_IND2, D({1, 9}, l2)), expect(lab, nbr, f2, l2));
    }
    good("nlhs 0 still returns", ok, expect(lab, nbr, f, l));
    t.back().nlhs = 0;

    bad("9 inputs", std::vector<Arg>(ok.begin(), ok.end() - 1), "inputCount");
    bad("11 inputs", with(ok, 0, S(5)), "inputCount");
    t.back().args.push_back(S(0));
    bad("2 outputs", ok, "outputCount", 2);
    bad("M not scalar", with(ok, P_M, Row({5, 5})), "notScalar");
    bad(L + " empty", with(ok, P_L, D({0, 0}, {})), "notScalar");
    bad("N char", with(ok, P_N, As(thCHAR, S(6))), "notNumeric");
    bad("nlab cell", with(ok, P_NLAB, As(thCELL, S(2))), "notNumeric");
    bad("gap complex", with(ok, P_GAP, Complex(S(1))), "notReal");
    bad(L + " sparse", with(ok, P_L, Sparse(S(3))), "notFull");
    bad("N NaN", with(ok, P_N, S(nan)), "notFinite");
    bad(L + " Inf", with(ok, P_L, S(inf)), "notFinite");
    bad("nlab -1", with(ok, P_NLAB, S(-1)), "outOfRange");
    // 2^31 is one more than the largest signed 32-bit value. 2147483647 itself is in range, and
    // the cases below expect tooLarge for it instead.
    bad(L + " 2^31", with(ok, P_L, S(2147483648.0)), "outOfRange");
    bad("gap -2", with(ok, P_GAP, S(-2)), "outOfRange");
    bad("image too large", with(with(ok, P_M, S(40000)), P_N, S(40000)), "tooLarge");
    bad("M and N 2147483647", with(with(ok, P_M, S(2147483647)), P_N, S(2147483647)), "tooLarge");
    bad("window too large", with(ok, P_GAP, S(20000)), "tooLarge");
    bad("gap 2147483647", with(ok, P_GAP, S(2147483647)), "tooLarge");
    bad("img single", with(ok, P_IMG, As(thSINGLE, ok[P_IMG])), "wrongClass");
    bad("img complex", with(ok, P_IMG, Complex(ok[P_IMG])), "notReal");
    bad("img sparse", with(ok, P_IMG, Sparse(ok[P_IMG])), "notFull");
    bad("img one short", with(ok, P_IMG, D({89}, {})), "wrongSize");
    bad("img 5 x 6", with(ok, P_IMG, D({5, 6}, {})), "wrongSize");
    bad("lab too few", with(ok, P_LAB, S(7)), "tooFewLabels");
    bad("lab int32", with(ok, P_LAB, As(thINT32, ok[P_LAB])), "wrongClass");
    bad("neighbourLabels too few", with(ok, P_NBR, Row({12, 18})), "tooFewLabels");
    bad("neighbourLabels logical", with(ok, P_NBR, As(thLOGICAL, Row({1, 1, 1}))), "wrongClass");
    bad("neighbourLabels complex", with(ok, P_NBR, Complex(ok[P_NBR])), "notReal");
    bad("ind1 logical", with(ok, P_IND1, As(thLOGICAL, ok[P_IND1])), "wrongClass");
    bad("ind1 2 x 2", with(ok, P_IND1, D({2, 2}, {1, 1, 1, 1})), "wrongSize");
    bad("ind2 4 x 3", with(ok, P_IND2, D({4, 3}, {0, 0, 0, 1, 1, 1, 1, 1, 1})), "wrongSize");
    bad("ind2 sparse", with(ok, P_IND2, Sparse(ok[P_IND2])), "notFull");
    bad("ind2 single", with(ok, P_IND2, As(thSINGLE, ok[P_IND2])), "wrongClass");
    bad("ind1 selects 7", with(ok, P_IND1, D({3, 3}, {1, 1, 1, 1, 1, 1, 1})), "maskSelection");
    bad("ind1 selects 5", with(ok, P_IND1, D({3, 3}, {1, 1, 1, 1, 1})), "maskSelection");
    bad("ind2 selects 7", with(ok, P_IND2, D({3, 3}, {0, 0, 1, 1, 1, 1, 1, 1, 1})), "maskSelection");
    bad("ind2 selects 5", with(ok, P_IND2, D({3, 3}, {0, 0, 0, 0, 1, 1, 1, 1, 1})), "maskSelection");
    // The NaN counts as selected, which makes seven elements where six are needed.
    bad("ind2 selects 6 and a NaN", with(ok, P_IND2, D({3, 3}, {nan, 0, 0, 1, 1, 1, 1, 1, 1})), "maskSelection");
    bad("ind1 all NaN", with(ok, P_IND1, D({3, 3}, std::vector<double>(9, nan))), "maskSelection");
    bad("ind1 selects nothing at gap 0",
        {S(2), S(2), D({2, 2, 3}, {}), S(1), S(1), S(1), S(2), S(0), S(1), S(0)}, "maskSelection");
    // The masks are checked even when nlab 0 leaves nothing to compute.
    bad("ind2 selects nothing, nlab 0",
        with(with(with(ok, P_NLAB, S(0)), P_LAB, D({0, 0}, {})), P_IND2, D({3, 3}, {})), "maskSelection");
    bad("lab NaN", with(ok, P_LAB, Row({7, nan})), "labelNotFinite");
    bad("neighbourLabels -Inf", with(ok, P_NBR, Row({12, -inf, 24})), "labelNotFinite");
    bad("lab 0", with(ok, P_LAB, Row({0, 7})), "labelOutsideImage");
    bad("lab past the image", with(ok, P_LAB, Row({7, 31})), "labelOutsideImage");
    // In the 5 x 6 image label 6 is row 1, label 10 is row 5, label 2 is column 1 and label 27 is
    // column 6. The label at fault stands first in some rows and second in others, so checking a
    // single position is not enough.
    bad("lab window over the top edge", with(ok, P_LAB, Row({7, 6})), "labelOutsideImage");
    bad("lab window over the bottom edge", with(ok, P_LAB, Row({10, 7})), "labelOutsideImage");
    bad("lab window over the left edge", with(ok, P_LAB, Row({2, 7})), "labelOutsideImage");
    bad("lab window over the right edge", with(ok, P_LAB, Row({7, 27})), "labelOutsideImage");
    // Node labels are checked even with no neighbours, unlike neighbour labels when nlab is 0.
    // Label 1 is the top left corner, where a gap 1 window does not fit.
    bad("lab outside, " + L + " 0", with(with(with(ok, P_L, S(0)), P_NBR, D({0, 0}, {})), P_LAB, Row({7, 1})),
        "labelOutsideImage");
    bad("neighbourLabels 0", with(ok, P_NBR, Row({12, 18, 0})), "labelOutsideImage");
    bad("neighbourLabels window over the bottom right corner", with(ok, P_NBR, Row({30, 18, 24})),
        "labelOutsideImage");
    bad("neighbourLabels window over the top edge", with(ok, P_NBR, Row({12, 26, 24})), "labelOutsideImage");
    bad("neighbourLabels 1e300", with(ok, P_NBR, Row({12, 18, 1e300})), "labelOutsideImage");
    bad("M 0 with a label", with(with(ok, P_M, S(0)), P_IMG, D({0}, {})), "labelOutsideImage");
}

void addMinPairCases(std::vector<EntryCase>& t)
{
    const std::string m = "minpaircost";
    addPairCases(t, m, "L", minExpect);
    auto good = [&](const char* what, std::vector<Arg> args, std::vector<double> want) {
        t.push_back({m, what, args, 1, "", want});
    };
    const std::vector<Arg> ok = pairArgs();
    good("L 0 gives 1e9 for every label", with(with(ok, P_L, S(0)), P_NBR, D({0, 0}, {})), {1e9, 1e9});
    // gap 0 on a 2 x 2 image: channel 0 holds 0, 1, 5, 3, the rest 0.
    auto two = [](std::vector<double> img, std::vector<double> lab, std::vector<double> nbr) {
        // The counts follow from the label lists, and D() pads a short img with zeros up to 12
        // elements, so a case lists just the pixels that matter.
        return std::vector<Arg>{S(2), S(2), D({2, 2, 3}, img), S(static_cast<double>(lab.size())), Row(lab),
                                S(static_cast<double>(nbr.size())), Row(nbr), S(1), S(1), S(0)};
    };
    // Label 1 holds 0 and costs 1 against label 2 and 25 against label 3, so its minimum is 1.
    // Label 4 holds 3 and costs 4 against both.
    good("2 x 2 example", two({0, 1, 5, 3}, {1, 4}, {2, 3}), {1, 4});
    // Element 5 is the second channel of pixel 2, so costs against label 2 are NaN and those
    // against label 3, 25 and 4, remain.
    good("NaN costs are passed over", two({0, 1, 5, 3, 0, nan}, {1, 4}, {2, 3}), {25, 4});
    good("all costs NaN gives 1e9", two({0, 1, 5, 3, 0, nan, nan}, {1, 4}, {2, 3}), {1e9, 1e9});
    // The costs are 3e4 squared = 9e8, under the ceiling, and 4e4 squared = 1.6e9, over it.
    good("9e8 is kept", two({0, 3e4, 4e4, 0}, {1}, {2, 3}), {9e8});
    good("1.6e9 does not replace 1e9", two({0, 3e4, 4e4, 0}, {1}, {3}), {1e9});
    good("masks exchanged", with(with(ok, P_IND1, ok[P_IND2]), P_IND2, ok[P_IND1]),
         minExpect({7, 13}, {8, 18, 24}, lastCols(), firstCols()));
    good("valid call after errors", ok, minExpect({7, 13}, {8, 18, 24}));
}

void addPairTableCases(std::vector<EntryCase>& t)
{
    const std::string m = "pairtable";
    addPairCases(t, m, "nnbrlab", tableExpect);
    auto good = [&](const char* what, std::vector<Arg> args, std::vector<double> want) {
        t.push_back({m, what, args, 1, "", want});
    };
    auto bad = [&](const char* what, std::vector<Arg> args, const char* id) {
        t.push_back({m, what, args, 1, m + ":" + id, {}});
    };
    const std::vector<Arg> ok = pairArgs();
    good("nnbrlab 0 gives 1 x 0", with(with(ok, P_L, S(0)), P_NBR, D({0, 0}, {})), {});
    // Neighbour 2 gives 1 and 4 for nodes 1 and 4, then neighbour 3 gives 25 and 4. The unequal 4
    // and 25 in the middle would change places if the neighbour ran fastest.
    good("2 x 2 example, node label fastest",
         {S(2), S(2), D({2, 2, 3}, {0, 1, 5, 3}), S(2), Row({1, 4}), S(2), Row({2, 3}), S(1), S(1), S(0)},
         {1, 4, 25, 4});
    // The pixels are (10, 20, 30) and (13, 16, 38), so the cost is 9 + 16 + 64 = 89. The masks -1
    // and NaN both select, since neither equals zero.
    good("gap 0 single pixel: 89",
         {S(1), S(2), D({1, 2, 3}, {10, 13, 20, 16, 30, 38}), S(1), S(1), S(1), S(2), S(-1), S(nan), S(0)}, {89});
    // 65536 x 32768 is 2147483648, one over the limit. Both label lists are far too short as well,
    // so the product must be checked before the lists.
    bad("nlab x nnbrlab over 2147483647",
        with(with(ok, P_NLAB, S(65536)), P_L, S(32768)), "tooLarge");
    bad("nlab x nnbrlab = 2147483647 fits, then too few labels",
        with(with(ok, P_NLAB, S(1)), P_L, S(2147483647)), "tooFewLabels");
    good("valid call after errors", ok, tableExpect({7, 13}, {8, 18, 24}));
}

// Inputs that the fuzz targets found, kept as they were found or reduced to
// the argument that mattered.
void addFuzzFindings(std::vector<EntryCase>& t)
{
    const std::vector<Arg> unary = unaryArgs();
    // 3 x M x N and 3 x (2 x gap + 1)^2 were formed in signed 64 bits,
    // which overflow when the factors lie near 2^31: undefined behaviour,
    // and the checks then passed sizes that do not fit 32 bits. (The pair
    // modules' tables hold the same cases.)
    auto row = [&](const std::string& m, const char* what, std::vector<Arg> args, const char* id) {
        t.push_back({m, what, args, 1, m + ":" + id, {}});
    };
    row("unarycost", "fuzz: gap 1e9, window size overflowed 64 bits", with(unary, 7, S(1e9)), "tooLarge");
    row("unarycost", "fuzz: M = N = 2^31 - 1, image size overflowed 64 bits",
             with(with(unary, 0, S(2147483647)), 1, S(2147483647)), "tooLarge");
    // Just over and just under the limit of 2147483647 elements.
    row("unarycost", "gap 13377, window of 3 x 26755^2 too large", with(unary, 7, S(13377)), "tooLarge");
    // 3 x 26753^2 is 2147169027, which is within the limit, so the call gets as far as the patch,
    // whose 27 elements are then the wrong size.
    row("unarycost", "gap 13376, window of 3 x 26753^2 fits", with(unary, 7, S(13376)), "wrongSize");
    row("unarycost", "image of 3 x 26755^2 too large", with(with(unary, 0, S(26755)), 1, S(26755)), "tooLarge");
    // 3 x 26754^2 is 2147329548 and fits, while 26755 in the row above gives 2147490075. The
    // 60-element image then fails on size.
    row("unarycost", "image of 3 x 26754^2 fits", with(with(unary, 0, S(26754)), 1, S(26754)), "wrongSize");

    t.push_back({"unarycost", "valid call after the overflow cases", unary, 1, "", unaryExpect({6, 14})});
}

// Comparing bits tells 0.0 from -0.0 and lets a NaN match an identical NaN, neither of which ==
// does. Copying with memcpy reads the bits without breaking the aliasing rules.
bool sameBits(double a, double b)
{
    uint64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x == y;
}

}  // namespace

const std::vector<EntryCase>& entryCases()
{
    // A function-local static is initialised once, on first use, and lives until the program ends,
    // so the returned reference and the row indexes used as test parameters stay valid.
    static const std::vector<EntryCase> table = [] {
        std::vector<EntryCase> t;
        addUnaryCases(t);
        addMinPairCases(t);
        addPairTableCases(t);
        addFuzzFindings(t);
        return t;
    }();
    return table;
}

std::string runEntryCase(thMexFunction f, const EntryCase& c)
{
    // Counted before the inputs are made, so after everything is freed the count must be back at
    // this value.
    const long liveBefore = thLiveArrays();
    std::vector<mxArray*> in;
    for (const Arg& a : c.args)
        in.push_back(makeArray(a));
    // The null entries let the code below tell a module that returned without setting its result
    // from one that did.
    mxArray* out[4] = {nullptr, nullptr, nullptr, nullptr};
    char id[256], msg[1024];
    const int failed = thCall(f, c.nlhs, out, static_cast<int>(in.size()),
                              const_cast<const mxArray**>(in.data()), id, sizeof id, msg, sizeof msg);
    std::string problem;
    // id and msg are read only when the call failed, as they are not initialised here. An expected
    // error must match in its identifier and its message must start with the module name and a
    // colon.
    if (!c.error.empty()) {
        if (!failed)
            problem = "returned, expected error " + c.error;
        else if (c.error != id)
            problem = std::string("raised ") + id + " (" + msg + "), expected " + c.error;
        else if (std::strncmp(msg, (c.module + ": ").c_str(), c.module.size() + 2) != 0)
            problem = std::string("message does not start with the module name: ") + msg;
    } else if (failed) {
        problem = std::string("raised ") + id + ": " + msg;
    } else if (!out[0]) {
        problem = "left plhs[0] unset";
    } else {
        const mxArray* r = out[0];
        const size_t n = c.expect.size();
        // Class and shape come first, so the element loop below never asks for an index beyond the
        // result.
        if (thClassOf(r) != thDOUBLE || mxGetM(r) != 1 || mxGetN(r) != n || mxIsComplex(r)) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "result is %zu x %zu, expected a real 1 x %zu double", mxGetM(r),
                          mxGetN(r), n);
            problem = buf;
        } else {
            // Stops at the first difference. Seventeen significant digits are enough to tell apart
            // two finite doubles that differ in their last bit.
            for (size_t i = 0; i < n && problem.empty(); ++i)
                if (!sameBits(thGet(r, i), c.expect[i])) {
                    char buf[160];
                    std::snprintf(buf, sizeof buf, "element %zu is %.17g, expected %.17g", i, thGet(r, i),
                                  c.expect[i]);
                    problem = buf;
                }
        }
    }
    // Freeing happens on passing and failing paths alike, before the live count is compared.
    // problem holds its own copy of the text, so it does not depend on the arrays.
    thDestroy(out[0]);
    for (mxArray* x : in)
        thDestroy(x);
    // A leak is reported only if nothing else went wrong, so it cannot hide the first problem
    // found. Calls that raised the expected error are checked for leaks too.
    if (problem.empty() && thLiveArrays() != liveBefore)
        problem = "arrays leaked by the call";
    return problem;
}

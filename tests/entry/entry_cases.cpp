/*
 * Builds one table of calls to the unarycost, minpaircost and pairtable modules and checks a
 * single call against its row. Many rows copy a valid argument list and replace one or more
 * arguments, so that the reason for the outcome stays isolated. Expected results come from the
 * simple algorithms in the oracle or are short enough to work out by hand; error rows carry an
 * identifier instead. entryCases() joins the rows in a fixed order. runEntryCase() turns a row
 * into host arrays, makes the call, checks error or result, and finally compares the number of
 * live arrays with that before the call.
 */
#include "tests/entry/entry_cases.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "host/args.h"
#include "host/host.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"

Arg S(double v) { return scalarArg(v); }

Arg Row(const std::vector<double>& v) { return rowArg(v); }

Arg D(const std::vector<size_t>& dims, const std::vector<double>& v) { return arrayArg(dims, v); }

Arg Lg(const std::vector<size_t>& dims, const std::vector<double>& v) { return arrayArg(dims, v, thLOGICAL); }

// Changes the class tag and leaves the stored values as they are. The argument is taken by value,
// so As(thSINGLE, ok[UNARY_IMG]) does not alter the list it was taken from. Complex() and Sparse()
// work the same way on their flags.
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

// Returns n consecutive values. With arrays laid out column by column, iota(12) as a 2 x 2 x 3
// image puts 1, 5 and 9 in the three channels of pixel 1, and 4, 8 and 12 in those of pixel 4.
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
    // 60 is 4 x 5 x 3. The values are small integers, so squared differences and their sums are
    // exact in double and can be compared bit for bit.
    std::vector<double> img(60);
    for (int i = 0; i < 60; ++i)
        img[i] = (i * 7) % 11;
    // The order must match the UNARY_ indices, which the cases use to replace arguments: M, N,
    // img, patch, mask, nlab, lab, gap.
    return {S(4), S(5), D({4, 5, 3}, img), D({3, 3, 3}, std::vector<double>(27, 2.0)),
            Lg({3, 3}, std::vector<double>(9, 1)), S(2), Row({6, 14}), S(1)};
}

// Returns a copy of args with one argument replaced, so calls can be nested to change several. pos
// must lie inside the list, since nothing checks it; an argument is added with push_back instead.
std::vector<Arg> with(std::vector<Arg> args, size_t pos, Arg a)
{
    args[pos] = a;
    return args;
}

// The costs that unaryArgs() gives for these labels, by the simple
// algorithm.
std::vector<double> unaryExpect(const std::vector<double>& labels)
{
    // The image size, patch, mask and gap are those of unaryArgs(), so this serves only cases
    // whose call amounts to the same ones. Labels must be whole and inside: a case that passes 6.9
    // asks here for 6.
    const std::vector<Arg> ok = unaryArgs();
    // The oracle takes the mask as bytes, while an Arg holds its values as doubles.
    const std::vector<unsigned char> mask(ok[UNARY_MASK].values.begin(), ok[UNARY_MASK].values.end());
    std::vector<double> out(labels.size());
    oracle::unarycost(4, 5, ok[UNARY_IMG].values.data(), ok[UNARY_PATCH].values.data(), mask.data(),
                      static_cast<int>(labels.size()), labels.data(), 1, out.data());
    return out;
}

void addUnaryCases(std::vector<EntryCase>& t)
{
    const std::string m = "unarycost";
    const std::vector<Arg> ok = unaryArgs();
    // Both helpers append to t, so a t.back() line changes the case added just above it and has to
    // stay directly behind it.
    auto good = [&](const char* what, std::vector<Arg> args, std::vector<double> expect) {
        t.push_back({m, what, args, 1, "", expect});
    };
    // The identifier is built from the module name, as in "unarycost:notScalar". The expected
    // result stays empty because runEntryCase() does not look at it for an error case.
    auto bad = [&](const char* what, std::vector<Arg> args, const char* id, int nlhs = 1) {
        t.push_back({m, what, args, nlhs, m + ":" + id, {}});
    };

    good("valid call", ok, unaryExpect({6, 14}));
    // Label 4 holds 4, 8 and 12 in the three channels and the patch is all zeros, so the cost is
    // 16 + 64 + 144 = 224.
    good("2 x 2 example", {S(2), S(2), D({2, 2, 3}, iota(12)), D({1, 1, 3}, {}), Lg({1, 1}, {1}), S(1), S(4), S(0)},
         {224});
    // nlab 1.75 counts as 1, so of the labels 6 and 14 only the first is used; M 4.9 counts as 4,
    // which still fits the 60-element image.
    good("scalars act by their integer part", with(with(ok, UNARY_NLAB, S(1.75)), UNARY_M, S(4.9)), unaryExpect({6}));
    good("fractional labels", with(ok, UNARY_LAB, Row({6.9, 14.2})), unaryExpect({6, 14}));
    good("nlab 0 gives 1 x 0", with(with(ok, UNARY_NLAB, S(0)), UNARY_LAB, D({0, 0}, {})), {});
    // With nlab 1 the NaN and the -5 lie past the labels in use and must not raise a label error.
    good("extra labels are ignored", with(with(ok, UNARY_NLAB, S(1)), UNARY_LAB, Row({14, nan, -5})),
         unaryExpect({14}));
    good("logical and integer scalars", with(with(ok, UNARY_NLAB, As(thLOGICAL, S(1))), UNARY_M, As(thINT32, S(4))),
         unaryExpect({6}));
    good("nlhs 0 still returns", ok, unaryExpect({6, 14}));
    // A call without a requested output must still fill the first output slot, and its values are
    // compared as usual.
    t.back().nlhs = 0;

    bad("7 inputs", std::vector<Arg>(ok.begin(), ok.end() - 1), "inputCount");
    // Replacing M by its own value changes nothing; the ninth argument is the one pushed on the
    // next line.
    bad("9 inputs", with(ok, UNARY_M, S(4)), "inputCount");
    t.back().args.push_back(S(0));
    bad("2 outputs", ok, "outputCount", 2);
    bad("M not scalar", with(ok, UNARY_M, Row({4, 4})), "notScalar");
    bad("M empty", with(ok, UNARY_M, D({0, 0}, {})), "notScalar");
    bad("N char", with(ok, UNARY_N, As(thCHAR, S(5))), "notNumeric");
    bad("N cell", with(ok, UNARY_N, As(thCELL, S(5))), "notNumeric");
    bad("gap complex", with(ok, UNARY_GAP, Complex(S(1))), "notReal");
    bad("nlab sparse", with(ok, UNARY_NLAB, Sparse(S(2))), "notFull");
    bad("M NaN", with(ok, UNARY_M, S(nan)), "notFinite");
    bad("gap Inf", with(ok, UNARY_GAP, S(inf)), "notFinite");
    bad("nlab -1", with(ok, UNARY_NLAB, S(-1)), "outOfRange");
    // 2^31 is one more than the largest signed 32-bit integer.
    bad("M 2^31", with(ok, UNARY_M, S(2147483648.0)), "outOfRange");
    bad("gap -3", with(ok, UNARY_GAP, S(-3)), "outOfRange");
    // 3 x 40000 x 40000 is 4.8e9 elements. The image still has 60, so expecting tooLarge also
    // fixes that the limit is checked before the array's own size.
    bad("image too large", with(with(ok, UNARY_M, S(40000)), UNARY_N, S(40000)), "tooLarge");
    bad("window too large", with(ok, UNARY_GAP, S(20000)), "tooLarge");
    bad("img single", with(ok, UNARY_IMG, As(thSINGLE, ok[UNARY_IMG])), "wrongClass");
    // Also pins the text, where the argument's position counts from 1 and its name is given; the
    // identifier alone would not show which argument was refused.
    t.back().says = "argument 3 (img): expected a double array, got single";
    bad("img complex", with(ok, UNARY_IMG, Complex(ok[UNARY_IMG])), "notReal");
    // One element fewer than the 60 that 4 x 5 x 3 needs. The zeros that fill it do not matter, as
    // the size is refused.
    bad("img one short", with(ok, UNARY_IMG, D({59}, {})), "wrongSize");
    bad("patch 3 x 3", with(ok, UNARY_PATCH, D({3, 3}, {})), "wrongSize");
    bad("patch logical", with(ok, UNARY_PATCH, As(thLOGICAL, ok[UNARY_PATCH])), "wrongClass");
    t.back().says = "expected a double array, got logical";
    bad("mask double", with(ok, UNARY_MASK, As(thDOUBLE, ok[UNARY_MASK])), "wrongClass");
    t.back().says = "argument 5 (mask): expected a logical array, got double";
    bad("mask sparse", with(ok, UNARY_MASK, Sparse(ok[UNARY_MASK])), "notFull");
    bad("mask 2 x 2", with(ok, UNARY_MASK, Lg({2, 2}, {1, 1, 1, 1})), "wrongSize");
    // One label is given while nlab is still 2.
    bad("lab too few", with(ok, UNARY_LAB, S(6)), "tooFewLabels");
    bad("lab int32", with(ok, UNARY_LAB, As(thINT32, ok[UNARY_LAB])), "wrongClass");
    t.back().says = "got int32";
    bad("label NaN", with(ok, UNARY_LAB, Row({6, nan})), "labelNotFinite");
    bad("label Inf", with(ok, UNARY_LAB, Row({inf, 6})), "labelNotFinite");
    bad("label 0", with(ok, UNARY_LAB, Row({6, 0})), "labelOutsideImage");
    bad("label -1e300", with(ok, UNARY_LAB, Row({-1e300, 6})), "labelOutsideImage");
    bad("label past the image", with(ok, UNARY_LAB, Row({6, 21})), "labelOutsideImage");
    // With M = 4, label 5 has (5 - 1) % 4 = 0 and so lies in the first row, where a window of gap
    // 1 reaches one row too high. In the next cases label 8 lies in the last row, label 2 in the
    // first column and label 18 in the last one.
    bad("window over the top edge", with(ok, UNARY_LAB, Row({5, 6})), "labelOutsideImage");
    bad("window over the bottom edge", with(ok, UNARY_LAB, Row({6, 8})), "labelOutsideImage");
    bad("window over the left edge", with(ok, UNARY_LAB, Row({2, 6})), "labelOutsideImage");
    bad("window over the right edge", with(ok, UNARY_LAB, Row({14, 18})), "labelOutsideImage");
    // An image without rows has no pixel, so even the usual labels lie outside; the empty img
    // agrees with M 0 and raises no size error first.
    bad("M 0 with a label", with(with(ok, UNARY_M, S(0)), UNARY_IMG, D({0}, {})), "labelOutsideImage");
    // Runs of labels one or two apart, which the check takes by their ends
    // when those lie in one column.
    const auto labels = [&](std::vector<double> lab) {
        // Keeps nlab equal to the number of labels, so that the whole run is in use.
        return with(with(ok, UNARY_NLAB, S(static_cast<double>(lab.size()))), UNARY_LAB, Row(lab));
    };
    // Three pairs in rows 2 and 3 of columns 2, 3 and 4, which are the inner pixels of the 4 x 5
    // image.
    good("a run down a column", labels({6, 7, 10, 11, 14, 15}), unaryExpect({6, 7, 10, 11, 14, 15}));
    good("a run of fractional labels", labels({6.5, 7.5}), unaryExpect({6, 7}));
    bad("a run on over the bottom edge", labels({6, 7, 8}), "labelOutsideImage");
    // Labels 7 and 11 are both in row 3 and valid, but 9 between them is in row 1 of the next
    // column. A check of the two ends alone would let it through.
    bad("a run of step 2 on into the next column", labels({7, 9, 11}), "labelOutsideImage");
    // Again both ends are valid, 7 in row 3 and 10 in row 2 of the next column, while 8 and 9 lie
    // in the last and first rows.
    bad("a run whose ends lie inside, in two columns", labels({7, 8, 9, 10}), "labelOutsideImage");
    bad("a run of step 2 down and out", labels({6, 8}), "labelOutsideImage");
    // A run may also go downwards in label value: 7 and 6 are valid, 5 is in the first row.
    bad("a run up over the top edge", labels({7, 6, 5}), "labelOutsideImage");
    bad("NaN after a run", labels({6, 7, nan}), "labelNotFinite");
    // The NaN stands between two valid labels, so it has to be noticed even where its neighbours
    // look like part of a run.
    bad("NaN inside a run", labels({10, nan, 11}), "labelNotFinite");
    bad("Inf after a run", labels({10, 11, inf}), "labelNotFinite");
    // At gap 0 the window is a single pixel and edge pixels are valid, so this run may pass from
    // column 1 to column 2.
    good("a run across columns, gap 0",
         {S(2), S(2), D({2, 2, 3}, iota(12)), D({1, 1, 3}, {}), Lg({1, 1}, {1}), S(4), Row({1, 2, 3, 4}), S(0)},
         {1 + 25 + 81, 4 + 36 + 100, 9 + 49 + 121, 16 + 64 + 144});
    good("valid call after errors", ok, unaryExpect({6, 14}));
}

// A 5 x 6 image with gap 1; node labels 7 and 13 (rows 2, 3, columns 2, 3),
// neighbour labels 8, 18 and 24 (18 lies one column right of 13). ind1 selects window columns 1 and 2,
// ind2 window columns 2 and 3 (sizeOverlap = 6 of 9 elements each).
std::vector<double> pairImage()
{
    // 90 is 5 x 6 x 3. As in unaryArgs(), small integers keep the sums exact.
    std::vector<double> img(90);
    for (int i = 0; i < 90; ++i)
        img[i] = (i * 5) % 13;
    return img;
}

// The masks are 3 x 3 and stored by columns: six leading ones are columns 1 and 2, six trailing
// ones are columns 2 and 3.
std::vector<double> firstCols() { return {1, 1, 1, 1, 1, 1, 0, 0, 0}; }
std::vector<double> lastCols() { return {0, 0, 0, 1, 1, 1, 1, 1, 1}; }

std::vector<Arg> pairArgs()
{
    // The order must match the PAIR_ indices: M, N, img, nlab, lab, the neighbour count,
    // neighbourLabels, ind1, ind2, gap.
    return {S(5), S(6), D({5, 6, 3}, pairImage()), S(2), Row({7, 13}), S(3), Row({8, 18, 24}),
            D({3, 3}, firstCols()), D({3, 3}, lastCols()), S(1)};
}

// The results of the two modules for these labels on pairImage() with
// gap 1, by the simple algorithm. minpaircost gathers the node through ind2
// and the neighbour through ind1, pairtable the node through ind1 and the
// neighbour through ind2, node label fastest.
std::vector<double> minExpect(const std::vector<double>& lab, const std::vector<double>& nbr,
                              const std::vector<double>& ind1 = firstCols(),
                              const std::vector<double>& ind2 = lastCols())
{
    // One value per node label, its least cost over the neighbours, whereas tableExpect() has one
    // for each pair of node and neighbour.
    std::vector<double> out(lab.size());
    oracle::minpaircost(5, 6, pairImage().data(), static_cast<int>(lab.size()), lab.data(),
                        static_cast<int>(nbr.size()), nbr.data(), ind1.data(), ind2.data(), 1, out.data());
    return out;
}

std::vector<double> tableExpect(const std::vector<double>& lab, const std::vector<double>& nbr,
                                const std::vector<double>& ind1 = firstCols(),
                                const std::vector<double>& ind2 = lastCols())
{
    std::vector<double> out(lab.size() * nbr.size());
    oracle::pairtable(5, 6, pairImage().data(), static_cast<int>(lab.size()), lab.data(),
                      static_cast<int>(nbr.size()), nbr.data(), ind1.data(), ind2.data(), 1, out.data());
    return out;
}

// The calls both modules share; expect() gives a module's result for the
// labels of a call on pairImage(), nnbrlabName is the neighbour count's name
// in the module's help.
void addPairCases(std::vector<EntryCase>& t, const std::string& m, const std::string& nnbrlabName,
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
    // Default arguments do not work through the function pointer expect, so the masks are passed
    // on each call below.
    const std::vector<double> f = firstCols(), l = lastCols();

    good("valid call", ok, expect(lab, nbr, f, l));
    // The neighbour count 2.9 counts as 2, so 24 is dropped from the expected list. Label 13
    // stands twice and must give its result twice.
    good("scalars act by their integer part: nlab 3.75, " + nnbrlabName + " 2.9, M 5.9, gap 1.99",
         with(with(with(with(with(ok, PAIR_NLAB, S(3.75)), PAIR_LAB, Row({13, 7, 13})), PAIR_NNBRLAB, S(2.9)),
                        PAIR_M, S(5.9)),
              PAIR_GAP, S(1.99)),
         expect({13, 7, 13}, {8, 18}, f, l));
    good("fractional labels",
         with(with(ok, PAIR_LAB, Row({7.9, 13.2})), PAIR_NEIGHBOURLABELS, Row({8.5, 18.99, 24.01})),
         expect(lab, nbr, f, l));
    // The arrays are read in storage order whatever their shape: from the 2 x 2 neighbours the
    // first two, 24 and 12, are used, and the 0 and NaN after them are ignored.
    good("labels of any shape, extra ones ignored",
         with(with(with(with(ok, PAIR_NLAB, S(1)), PAIR_LAB, D({3, 1}, {13, nan, -5})), PAIR_NNBRLAB, S(2)),
              PAIR_NEIGHBOURLABELS, D({2, 2}, {24, 12, 0, nan})),
         expect({13}, {24, 12}, f, l));
    good("logical and integer scalars",
         with(with(with(ok, PAIR_NLAB, As(thLOGICAL, S(1))), PAIR_M, As(thINT32, S(5))), PAIR_GAP, As(thUINT8, S(1))),
         expect({7}, nbr, f, l));
    // With no node labels there is nothing to pair, so NaN, 0 and 1e6 among the neighbours must
    // not raise an error. The masks are still checked then, as a later case with nlab 0 shows.
    good("nlab 0 gives 1 x 0 and leaves the neighbour labels alone",
         with(with(with(ok, PAIR_NLAB, S(0)), PAIR_LAB, D({0, 0}, {})), PAIR_NEIGHBOURLABELS, Row({nan, 0, 1e6})), {});
    {
        // NaN selects, -0.0 does not: 5 ones and a NaN select 6 elements.
        const std::vector<double> f2 = {1, nan, 1, 1, 1, 1, -0.0, 0, -0.0};
        // Four ones and two NaN select 6 elements here. The mask goes in as 1 x 9, so its element
        // count has to be right but not its 3 x 3 shape.
        const std::vector<double> l2 = {-0.0, 0, 0, 1, 1, nan, 1, 1, nan};
        good("NaN mask elements select, -0.0 ones do not",
             with(with(ok, PAIR_IND1, D({3, 3}, f2)), PAIR_IND2, D({1, 9}, l2)), expect(lab, nbr, f2, l2));
    }
    good("nlhs 0 still returns", ok, expect(lab, nbr, f, l));
    t.back().nlhs = 0;

    bad("9 inputs", std::vector<Arg>(ok.begin(), ok.end() - 1), "inputCount");
    bad("11 inputs", with(ok, PAIR_M, S(5)), "inputCount");
    t.back().args.push_back(S(0));
    bad("2 outputs", ok, "outputCount", 2);
    bad("M not scalar", with(ok, PAIR_M, Row({5, 5})), "notScalar");
    bad(nnbrlabName + " empty", with(ok, PAIR_NNBRLAB, D({0, 0}, {})), "notScalar");
    bad("N char", with(ok, PAIR_N, As(thCHAR, S(6))), "notNumeric");
    bad("nlab cell", with(ok, PAIR_NLAB, As(thCELL, S(2))), "notNumeric");
    bad("gap complex", with(ok, PAIR_GAP, Complex(S(1))), "notReal");
    bad(nnbrlabName + " sparse", with(ok, PAIR_NNBRLAB, Sparse(S(3))), "notFull");
    bad("N NaN", with(ok, PAIR_N, S(nan)), "notFinite");
    bad(nnbrlabName + " Inf", with(ok, PAIR_NNBRLAB, S(inf)), "notFinite");
    bad("nlab -1", with(ok, PAIR_NLAB, S(-1)), "outOfRange");
    bad(nnbrlabName + " 2^31", with(ok, PAIR_NNBRLAB, S(2147483648.0)), "outOfRange");
    bad("gap -2", with(ok, PAIR_GAP, S(-2)), "outOfRange");
    bad("image too large", with(with(ok, PAIR_M, S(40000)), PAIR_N, S(40000)), "tooLarge");
    bad("M and N 2147483647", with(with(ok, PAIR_M, S(2147483647)), PAIR_N, S(2147483647)), "tooLarge");
    bad("window too large", with(ok, PAIR_GAP, S(20000)), "tooLarge");
    bad("gap 2147483647", with(ok, PAIR_GAP, S(2147483647)), "tooLarge");
    bad("img single", with(ok, PAIR_IMG, As(thSINGLE, ok[PAIR_IMG])), "wrongClass");
    t.back().says = "argument 3 (img): expected a double array, got single";
    bad("img complex", with(ok, PAIR_IMG, Complex(ok[PAIR_IMG])), "notReal");
    bad("img sparse", with(ok, PAIR_IMG, Sparse(ok[PAIR_IMG])), "notFull");
    bad("img one short", with(ok, PAIR_IMG, D({89}, {})), "wrongSize");
    bad("img 5 x 6", with(ok, PAIR_IMG, D({5, 6}, {})), "wrongSize");
    bad("lab too few", with(ok, PAIR_LAB, S(7)), "tooFewLabels");
    bad("lab int32", with(ok, PAIR_LAB, As(thINT32, ok[PAIR_LAB])), "wrongClass");
    bad("neighbourLabels too few", with(ok, PAIR_NEIGHBOURLABELS, Row({12, 18})), "tooFewLabels");
    bad("neighbourLabels logical", with(ok, PAIR_NEIGHBOURLABELS, As(thLOGICAL, Row({1, 1, 1}))), "wrongClass");
    t.back().says = "argument 7 (neighbourLabels): expected a double array, got logical";
    bad("neighbourLabels complex", with(ok, PAIR_NEIGHBOURLABELS, Complex(ok[PAIR_NEIGHBOURLABELS])), "notReal");
    bad("ind1 logical", with(ok, PAIR_IND1, As(thLOGICAL, ok[PAIR_IND1])), "wrongClass");
    bad("ind1 2 x 2", with(ok, PAIR_IND1, D({2, 2}, {1, 1, 1, 1})), "wrongSize");
    bad("ind2 4 x 3", with(ok, PAIR_IND2, D({4, 3}, {0, 0, 0, 1, 1, 1, 1, 1, 1})), "wrongSize");
    bad("ind2 sparse", with(ok, PAIR_IND2, Sparse(ok[PAIR_IND2])), "notFull");
    bad("ind2 single", with(ok, PAIR_IND2, As(thSINGLE, ok[PAIR_IND2])), "wrongClass");
    // Values not listed are zero, so this selects 7 of 9 elements where gap 1 asks for exactly 6.
    // The cases with 5 cover the other side.
    bad("ind1 selects 7", with(ok, PAIR_IND1, D({3, 3}, {1, 1, 1, 1, 1, 1, 1})), "maskSelection");
    bad("ind1 selects 5", with(ok, PAIR_IND1, D({3, 3}, {1, 1, 1, 1, 1})), "maskSelection");
    bad("ind2 selects 7", with(ok, PAIR_IND2, D({3, 3}, {0, 0, 1, 1, 1, 1, 1, 1, 1})), "maskSelection");
    bad("ind2 selects 5", with(ok, PAIR_IND2, D({3, 3}, {0, 0, 0, 0, 1, 1, 1, 1, 1})), "maskSelection");
    // Six ones would be right, but the NaN selects too and makes it 7.
    bad("ind2 selects 6 and a NaN", with(ok, PAIR_IND2, D({3, 3}, {nan, 0, 0, 1, 1, 1, 1, 1, 1})), "maskSelection");
    bad("ind1 all NaN", with(ok, PAIR_IND1, D({3, 3}, std::vector<double>(9, nan))), "maskSelection");
    // At gap 0 the window has one element; ind1 is 0 and selects none, ind2 is 1.
    bad("ind1 selects nothing at gap 0",
        {S(2), S(2), D({2, 2, 3}, {}), S(1), S(1), S(1), S(2), S(0), S(1), S(0)}, "maskSelection");
    // A wrong mask is an error even when there is no label to compute.
    bad("ind2 selects nothing, nlab 0",
        with(with(with(ok, PAIR_NLAB, S(0)), PAIR_LAB, D({0, 0}, {})), PAIR_IND2, D({3, 3}, {})), "maskSelection");
    bad("lab NaN", with(ok, PAIR_LAB, Row({7, nan})), "labelNotFinite");
    bad("neighbourLabels -Inf", with(ok, PAIR_NEIGHBOURLABELS, Row({12, -inf, 24})), "labelNotFinite");
    bad("lab 0", with(ok, PAIR_LAB, Row({0, 7})), "labelOutsideImage");
    // The image has 5 x 6 = 30 pixels, so 31 is the first label past it.
    bad("lab past the image", with(ok, PAIR_LAB, Row({7, 31})), "labelOutsideImage");
    // With M = 5, label 6 is in the first row, and in the cases below 10 is in the last row, 2 in
    // the first column and 27 in the last one.
    bad("lab window over the top edge", with(ok, PAIR_LAB, Row({7, 6})), "labelOutsideImage");
    bad("lab window over the bottom edge", with(ok, PAIR_LAB, Row({10, 7})), "labelOutsideImage");
    bad("lab window over the left edge", with(ok, PAIR_LAB, Row({2, 7})), "labelOutsideImage");
    bad("lab window over the right edge", with(ok, PAIR_LAB, Row({7, 27})), "labelOutsideImage");
    // Node labels are checked even when there are no neighbours, unlike the neighbours when nlab
    // is 0.
    bad("lab outside, " + nnbrlabName + " 0",
        with(with(with(ok, PAIR_NNBRLAB, S(0)), PAIR_NEIGHBOURLABELS, D({0, 0}, {})), PAIR_LAB, Row({7, 1})),
        "labelOutsideImage");
    bad("neighbourLabels 0", with(ok, PAIR_NEIGHBOURLABELS, Row({12, 18, 0})), "labelOutsideImage");
    bad("neighbourLabels window over the bottom right corner", with(ok, PAIR_NEIGHBOURLABELS, Row({30, 18, 24})),
        "labelOutsideImage");
    bad("neighbourLabels window over the top edge", with(ok, PAIR_NEIGHBOURLABELS, Row({12, 26, 24})),
        "labelOutsideImage");
    bad("neighbourLabels 1e300", with(ok, PAIR_NEIGHBOURLABELS, Row({12, 18, 1e300})), "labelOutsideImage");
    bad("M 0 with a label", with(with(ok, PAIR_M, S(0)), PAIR_IMG, D({0}, {})), "labelOutsideImage");
}

void addMinPairCases(std::vector<EntryCase>& t)
{
    const std::string m = "minpaircost";
    addPairCases(t, m, "L", minExpect);
    auto good = [&](const char* what, std::vector<Arg> args, std::vector<double> want) {
        t.push_back({m, what, args, 1, "", want});
    };
    const std::vector<Arg> ok = pairArgs();
    // The minimum starts from 1e9, and without a neighbour nothing lowers it.
    good("L 0 gives 1e9 for every label", with(with(ok, PAIR_NNBRLAB, S(0)), PAIR_NEIGHBOURLABELS, D({0, 0}, {})),
         {1e9, 1e9});
    // gap 0 on a 2 x 2 image: channel 0 holds 0, 1, 5, 3, the rest 0.
    auto two = [](std::vector<double> img, std::vector<double> lab, std::vector<double> nbr) {
        return std::vector<Arg>{S(2), S(2), D({2, 2, 3}, img), S(static_cast<double>(lab.size())), Row(lab),
                                S(static_cast<double>(nbr.size())), Row(nbr), S(1), S(1), S(0)};
    };
    // Label 1 holds 0 and its neighbours 1 and 5, giving costs 1 and 25; label 4 holds 3, giving 4
    // and 4. The minima are 1 and 4.
    good("2 x 2 example", two({0, 1, 5, 3}, {1, 4}, {2, 3}), {1, 4});
    // The sixth value is channel 1 of pixel 2, so costs to neighbour 2 are NaN and only neighbour
    // 3 counts: 25 and 4. In the next case pixel 3 has a NaN as well, and the starting value 1e9
    // remains.
    good("NaN costs are passed over", two({0, 1, 5, 3, 0, nan}, {1, 4}, {2, 3}), {25, 4});
    good("all costs NaN gives 1e9", two({0, 1, 5, 3, 0, nan, nan}, {1, 4}, {2, 3}), {1e9, 1e9});
    // The costs are 3e4 squared = 9e8 and 4e4 squared = 1.6e9, either side of the starting value
    // 1e9. The next case leaves only the larger, which must not win.
    good("9e8 is kept", two({0, 3e4, 4e4, 0}, {1}, {2, 3}), {9e8});
    good("1.6e9 does not replace 1e9", two({0, 3e4, 4e4, 0}, {1}, {3}), {1e9});
    good("masks exchanged", with(with(ok, PAIR_IND1, ok[PAIR_IND2]), PAIR_IND2, ok[PAIR_IND1]),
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
    good("nnbrlab 0 gives 1 x 0", with(with(ok, PAIR_NNBRLAB, S(0)), PAIR_NEIGHBOURLABELS, D({0, 0}, {})), {});
    // The pairs come as (1,2), (4,2), (1,3), (4,3), with costs 1, 4, 25 and 4. Swapping the two
    // loops would give 1, 25, 4, 4.
    good("2 x 2 example, node label fastest",
         {S(2), S(2), D({2, 2, 3}, {0, 1, 5, 3}), S(2), Row({1, 4}), S(2), Row({2, 3}), S(1), S(1), S(0)},
         {1, 4, 25, 4});
    // The channel differences are 3, 4 and 8, so the cost is 9 + 16 + 64 = 89. The masks -1 and
    // NaN both select the single element, as anything not equal to zero does.
    good("gap 0 single pixel: 89",
         {S(1), S(2), D({1, 2, 3}, {10, 13, 20, 16, 30, 38}), S(1), S(1), S(1), S(2), S(-1), S(nan), S(0)}, {89});
    // 65536 x 32768 is 2^31, one over the limit. Only two labels are given, so the table's size
    // must be refused before the labels are counted.
    bad("nlab x nnbrlab over 2147483647",
        with(with(ok, PAIR_NLAB, S(65536)), PAIR_NNBRLAB, S(32768)), "tooLarge");
    bad("nlab x nnbrlab = 2147483647 fits, then too few labels",
        with(with(ok, PAIR_NLAB, S(1)), PAIR_NNBRLAB, S(2147483647)), "tooFewLabels");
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
    // 3 x (2e9 + 1)^2 is about 1.2e19, above the signed 64-bit maximum of about 9.2e18.
    row("unarycost", "fuzz: gap 1e9, window size overflowed 64 bits", with(unary, UNARY_GAP, S(1e9)), "tooLarge");
    row("unarycost", "fuzz: M = N = 2^31 - 1, image size overflowed 64 bits",
             with(with(unary, UNARY_M, S(2147483647)), UNARY_N, S(2147483647)), "tooLarge");
    // Just over and just under the limit of 2147483647 elements.
    row("unarycost", "gap 13377, window of 3 x 26755^2 too large", with(unary, UNARY_GAP, S(13377)), "tooLarge");
    // 3 x 26753^2 is 2147169027, just inside the limit, so the call gets as far as the patch,
    // whose 27 elements do not match. At gap 13377 the product is 2147490075.
    row("unarycost", "gap 13376, window of 3 x 26753^2 fits", with(unary, UNARY_GAP, S(13376)), "wrongSize");
    row("unarycost", "image of 3 x 26755^2 too large", with(with(unary, UNARY_M, S(26755)), UNARY_N, S(26755)),
        "tooLarge");
    // 3 x 26754^2 is 2147329548 and passes the limit; the 60-element image is then what is wrong.
    row("unarycost", "image of 3 x 26754^2 fits", with(with(unary, UNARY_M, S(26754)), UNARY_N, S(26754)), "wrongSize");

    t.push_back({"unarycost", "valid call after the overflow cases", unary, 1, "", unaryExpect({6, 14})});
}

}  // namespace

const std::vector<EntryCase>& entryCases()
{
    // Built on the first call and kept until the program ends, so the returned reference and
    // references to its rows stay valid. Each module's rows must keep their order, as the valid
    // calls placed after error rows show that an error leaves the module usable.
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
    // Taken before the arguments are made, so that arrays already alive do not count against this
    // call.
    const long liveBefore = thLiveArrays();
    std::string problem;
    {  // the call's arguments are destroyed before the count of live arrays
        const HostArgs in(c.args);
        mxArray* out[4] = {nullptr, nullptr, nullptr, nullptr};
        char id[256], msg[1024];
        // A nonzero return means that the module raised an error; id and msg are read only in that
        // case.
        const int failed = thCall(f, c.nlhs, out, in.nrhs(), in.prhs(), id, sizeof id, msg, sizeof msg);
        if (!c.error.empty()) {
            if (!failed)
                problem = "returned, expected error " + c.error;
            else if (c.error != id)
                problem = std::string("raised ") + id + " (" + msg + "), expected " + c.error;
            else if (std::strncmp(msg, (c.module + ": ").c_str(), c.module.size() + 2) != 0)
                problem = std::string("message does not start with the module name: ") + msg;
            else if (!c.says.empty() && !std::strstr(msg, c.says.c_str()))
                problem = std::string("message does not say \"") + c.says + "\": " + msg;
        } else if (failed) {
            problem = std::string("raised ") + id + ": " + msg;
        } else if (!out[0]) {
            // Applies to nlhs 0 as well, since the first slot is read whatever number of outputs
            // was asked for.
            problem = "left plhs[0] unset";
        } else {
            const mxArray* r = out[0];
            const size_t n = c.expect.size();
            // An empty expect asks for a 1 x 0 result, so a 0 x 0 one fails. A wrong class or a
            // complex result gives the same message, which then shows matching sizes.
            if (thClassOf(r) != thDOUBLE || mxGetM(r) != 1 || mxGetN(r) != n || mxIsComplex(r)) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "result is %zu x %zu, expected a real 1 x %zu double", mxGetM(r),
                              mxGetN(r), n);
                problem = buf;
            } else {
                // Stops at the first differing element. 17 significant digits are enough to tell
                // any two different finite doubles apart in the message.
                for (size_t i = 0; i < n && problem.empty(); ++i)
                    if (!sameBits(thGet(r, i), c.expect[i])) {
                        char buf[160];
                        std::snprintf(buf, sizeof buf, "element %zu is %.17g, expected %.17g", i, thGet(r, i),
                                      c.expect[i]);
                        problem = buf;
                    }
            }
        }
        // The result must be gone before the count below, or a correct call would look like a
        // leak.
        thDestroy(out[0]);
    }
    // Reported only if nothing else went wrong, so that it does not hide the first problem. Error
    // cases are counted too: a module that raises an error must not leave arrays behind.
    if (problem.empty() && thLiveArrays() != liveBefore)
        problem = "arrays leaked by the call";
    return problem;
}

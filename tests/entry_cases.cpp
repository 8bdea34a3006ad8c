#include "entry_cases.h"

#include "core/host.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

Arg S(double v) { return D({1, 1}, {v}); }

Arg Row(const std::vector<double>& v) { return D({1, v.size()}, v); }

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
    std::vector<double> img(60);
    for (int i = 0; i < 60; ++i)
        img[i] = (i * 7) % 11;
    return {S(4), S(5), D({4, 5, 3}, img), D({3, 3, 3}, std::vector<double>(27, 2.0)),
            Lg({3, 3}, std::vector<double>(9, 1)), S(2), Row({6, 14}), S(1)};
}

std::vector<Arg> with(std::vector<Arg> args, size_t pos, Arg a)
{
    args[pos] = a;
    return args;
}

// The expected costs of unaryArgs(), written out the long way.
std::vector<double> unaryExpect(const std::vector<double>& labels)
{
    std::vector<double> out;
    for (double label : labels) {
        const int p = static_cast<int>(label) - 1, x = p % 4 + 1, y = p / 4 + 1;
        double s = 0.0;
        for (int j = y - 1; j <= y + 1; ++j)
            for (int i = x - 1; i <= x + 1; ++i)
                for (int k = 0; k < 3; ++k) {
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
    auto good = [&](const char* what, std::vector<Arg> args, std::vector<double> expect) {
        t.push_back({m, what, args, 1, "", expect});
    };
    auto bad = [&](const char* what, std::vector<Arg> args, const char* id, int nlhs = 1) {
        t.push_back({m, what, args, nlhs, m + ":" + id, {}});
    };

    good("valid call", ok, unaryExpect({6, 14}));
    good("2 x 2 example", {S(2), S(2), D({2, 2, 3}, iota(12)), D({1, 1, 3}, {}), Lg({1, 1}, {1}), S(1), S(4), S(0)},
         {224});
    good("scalars act by their integer part", with(with(ok, 5, S(1.75)), 0, S(4.9)), unaryExpect({6}));
    good("fractional labels", with(ok, 6, Row({6.9, 14.2})), unaryExpect({6, 14}));
    good("nlab 0 gives 1 x 0", with(with(ok, 5, S(0)), 6, D({0, 0}, {})), {});
    good("extra labels are ignored", with(with(ok, 5, S(1)), 6, Row({14, nan, -5})), unaryExpect({14}));
    good("logical and integer scalars", with(with(ok, 5, As(thLOGICAL, S(1))), 0, As(thINT32, S(4))),
         unaryExpect({6}));
    good("nlhs 0 still returns", ok, unaryExpect({6, 14}));
    t.back().nlhs = 0;

    bad("7 inputs", std::vector<Arg>(ok.begin(), ok.end() - 1), "inputCount");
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
    bad("label -1e300", with(ok, 6, Row({-1e300, 6})), "labelOutsideImage");
    bad("label past the image", with(ok, 6, Row({6, 21})), "labelOutsideImage");
    bad("window over the top edge", with(ok, 6, Row({5, 6})), "labelOutsideImage");
    bad("window over the bottom edge", with(ok, 6, Row({6, 8})), "labelOutsideImage");
    bad("window over the left edge", with(ok, 6, Row({2, 6})), "labelOutsideImage");
    bad("window over the right edge", with(ok, 6, Row({14, 18})), "labelOutsideImage");
    bad("M 0 with a label", with(with(ok, 0, S(0)), 2, D({0}, {})), "labelOutsideImage");
    good("valid call after errors", ok, unaryExpect({6, 14}));
}

// Inputs that the fuzz targets found, kept as they were found or reduced to
// the argument that mattered.
void addFuzzFindings(std::vector<EntryCase>& t)
{
    const std::vector<Arg> unary = unaryArgs();
    // 3 x M x N and 3 x (2 x gap + 1)^2 were formed in 64 bits, which
    // overflow when the factors lie near 2^31: undefined behaviour, and the
    // checks then passed sizes that do not fit 32 bits.
    auto tooLarge = [&](const std::string& m, const char* what, std::vector<Arg> args, const char* id) {
        t.push_back({m, what, args, 1, m + ":" + id, {}});
    };
    tooLarge("unarycost", "fuzz: gap 1e9, window size overflowed 64 bits", with(unary, 7, S(1e9)), "tooLarge");
    tooLarge("unarycost", "fuzz: M = N = 2^31 - 1, image size overflowed 64 bits",
             with(with(unary, 0, S(2147483647)), 1, S(2147483647)), "tooLarge");
    // Just over and just under the limit of 2147483647 elements.
    tooLarge("unarycost", "gap 13377, window of 3 x 26755^2 too large", with(unary, 7, S(13377)), "tooLarge");
    tooLarge("unarycost", "gap 13376, window of 3 x 26753^2 fits", with(unary, 7, S(13376)), "wrongSize");
    tooLarge("unarycost", "image of 3 x 26755^2 too large", with(with(unary, 0, S(26755)), 1, S(26755)), "tooLarge");
    tooLarge("unarycost", "image of 3 x 26754^2 fits", with(with(unary, 0, S(26754)), 1, S(26754)), "wrongSize");

    // The 2 x 2 image of channel-0 values 0, 1, 5, 3 with gap 0: labels 1
    // and 4 against neighbour labels 2 and 3.
    const std::vector<Arg> pair = {S(2), S(2), D({2, 2, 3}, {0, 1, 5, 3}), S(2), Row({1, 4}), S(2), Row({2, 3}),
                                   S(1), S(1), S(0)};
    for (const std::string m : {"minpaircost", "pairtable"}) {
        tooLarge(m, "fuzz: gap 1e9, window size overflowed 64 bits", with(pair, 9, S(1e9)), "tooLarge");
        tooLarge(m, "fuzz: M = N = 2^31 - 1, image size overflowed 64 bits",
                 with(with(pair, 0, S(2147483647)), 1, S(2147483647)), "tooLarge");
    }
    t.push_back({"minpaircost", "2 x 2 example after the overflow cases", pair, 1, "", {1, 4}});
    t.push_back({"pairtable", "2 x 2 example after the overflow cases", pair, 1, "", {1, 4, 25, 4}});
    t.push_back({"unarycost", "valid call after the overflow cases", unary, 1, "", unaryExpect({6, 14})});
}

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
    static const std::vector<EntryCase> table = [] {
        std::vector<EntryCase> t;
        addUnaryCases(t);
        addFuzzFindings(t);
        return t;
    }();
    return table;
}

std::string runEntryCase(thMexFunction f, const EntryCase& c)
{
    const long liveBefore = thLiveArrays();
    std::vector<mxArray*> in;
    for (const Arg& a : c.args) {
        mxArray* x = thCreate(a.cls, static_cast<int>(a.dims.size()), a.dims.data(), a.complex, a.sparse);
        for (size_t i = 0; i < a.values.size() && a.cls != thCELL; ++i)
            thSet(x, i, a.values[i]);
        in.push_back(x);
    }
    mxArray* out[4] = {nullptr, nullptr, nullptr, nullptr};
    char id[256], msg[1024];
    const int failed = thCall(f, c.nlhs, out, static_cast<int>(in.size()),
                              const_cast<const mxArray**>(in.data()), id, sizeof id, msg, sizeof msg);
    std::string problem;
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
        if (thClassOf(r) != thDOUBLE || mxGetM(r) != 1 || mxGetN(r) != n || mxIsComplex(r)) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "result is %zu x %zu, expected a real 1 x %zu double", mxGetM(r),
                          mxGetN(r), n);
            problem = buf;
        } else {
            for (size_t i = 0; i < n && problem.empty(); ++i)
                if (!sameBits(thGet(r, i), c.expect[i])) {
                    char buf[160];
                    std::snprintf(buf, sizeof buf, "element %zu is %.17g, expected %.17g", i, thGet(r, i),
                                  c.expect[i]);
                    problem = buf;
                }
        }
    }
    thDestroy(out[0]);
    for (mxArray* x : in)
        thDestroy(x);
    if (problem.empty() && thLiveArrays() != liveBefore)
        problem = "arrays leaked by the call";
    return problem;
}

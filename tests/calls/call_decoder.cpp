#include "tests/calls/call_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "host/args.h"
#include "host/host.h"
#include "tests/calls/alloc_track.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/inputs.h"

namespace fuzzcall {

const char* moduleName(Module module)
{
    switch (module) {
    case MINPAIR: return "minpaircost";
    case PAIRTABLE: return "pairtable";
    case UNARY: break;
    }
    return "unarycost";
}

bool moduleNamed(const std::string& name, Module& module)
{
    for (Module m : {UNARY, MINPAIR, PAIRTABLE})
        if (name == moduleName(m)) {
            module = m;
            return true;
        }
    return false;
}

namespace {

static_assert(int(UNARY_M) == int(PAIR_M) && int(UNARY_N) == int(PAIR_N) && int(UNARY_IMG) == int(PAIR_IMG),
              "M, N and img come first in every module");

int numInputs(Module module)
{
    return module == UNARY ? static_cast<int>(UNARY_NUM_IN) : static_cast<int>(PAIR_NUM_IN);
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const size_t maxNumel = 2048;

// The value an element of the class really holds once stored, so that the
// host's own conversion never sees a value out of the class's range.
double storable(int cls, double v)
{
    auto clampInt = [](double x, double lo, double hi) {
        if (std::isnan(x))
            return 0.0;
        return std::trunc(std::fmin(std::fmax(x, lo), hi));
    };
    switch (cls) {
    case thDOUBLE: return v;
    case thSINGLE:
        if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
            return v > 0 ? inf : -inf;
        return static_cast<float>(v);
    case thINT32: return clampInt(v, -2147483648.0, 2147483647.0);
    case thUINT8:
    case thLOGICAL: return clampInt(v, 0, 255);
    case thCHAR: return clampInt(v, 0, 65535);
    default: return 0.0;
    }
}

// Interesting doubles: signed zeros, NaN, infinities, the edges of the
// 32-bit range, huge and tiny values, fractions.
double special(FuzzedDataProvider& in)
{
    static const double table[] = {0.0,          -0.0,          1.0,           -1.0,          0.5,
                                   -0.5,         0.999999,      1.5,           2.0,           3.0,
                                   7.9,          nan,           -nan,          inf,           -inf,
                                   1e300,        -1e300,        1e9,           2147483647.0,  2147483647.5,
                                   2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,  4294967297.0,
                                   9.2e18,       5e-324,        2.2e-308,      1.7976931348623157e308,
                                   -0.999999};
    const int pick = in.ConsumeIntegralInRange<int>(0, 40);
    if (pick < static_cast<int>(sizeof table / sizeof table[0]))
        return table[pick];
    if (pick < 38)
        return in.ConsumeIntegralInRange<int>(-4, 40);
    const uint64_t pattern = in.ConsumeIntegral<uint64_t>();
    double v;
    std::memcpy(&v, &pattern, sizeof v);
    return v;
}

// An array of any class, shape and flags, with mixed contents.
Arg anyArray(FuzzedDataProvider& in)
{
    static const int classes[] = {thDOUBLE, thDOUBLE, thDOUBLE, thLOGICAL, thSINGLE,
                                  thINT32,  thUINT8,  thCHAR,   thCELL};
    Arg a;
    a.cls = classes[in.ConsumeIntegralInRange<int>(0, 8)];
    const int ndims = in.ConsumeIntegralInRange<int>(0, 4);
    size_t numel = 1;
    for (int i = 0; i < ndims; ++i) {
        size_t d = in.ConsumeIntegralInRange<size_t>(0, 12);
        if (numel * d > maxNumel)
            d = 1;
        numel *= d;
        a.dims.push_back(d);
    }
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    a.complex = (flags & 0x0f) == 1;
    a.sparse = (flags & 0xf0) == 0x10;
    const bool plain = flags & 0x02;  // small whole numbers only
    for (size_t i = 0; i < numelOf(a.dims) && in.remaining_bytes(); ++i)
        a.values.push_back(plain ? in.ConsumeIntegralInRange<int>(0, 30) : special(in));
    a.values.resize(numelOf(a.dims), 0.0);
    return a;
}

// A label whose window lies inside the image when there is room for one;
// some with a fractional part, which names the same pixel.
double insideLabel(FuzzedDataProvider& in, int M, int N, int gap)
{
    const int xs = M - 2 * gap, ys = N - 2 * gap;
    if (xs < 1 || ys < 1)
        return in.ConsumeIntegralInRange<int>(1, 9);
    const int x = gap + 1 + in.ConsumeIntegralInRange<int>(0, xs - 1);
    const int y = gap + 1 + in.ConsumeIntegralInRange<int>(0, ys - 1);
    const double frac = in.ConsumeBool() ? 0.0 : 0.75;
    return (x - 1) + (y - 1) * static_cast<double>(M) + 1 + frac;
}

// A double mask of side sizePatch that selects exactly sizeOverlap
// elements: either a band of whole columns or rows, or any subset.
Arg overlapMask(FuzzedDataProvider& in, int gap)
{
    const int side = 2 * gap + 1, sizeOverlap = (gap + 1) * side;
    Arg a = arrayArg({static_cast<size_t>(side), static_cast<size_t>(side)}, {});
    static const double on[] = {1.0, -1.0, nan, 0.25, inf, 5e-324, -1e300};
    static const double off[] = {0.0, -0.0};
    std::vector<double> pick(side * side, 0.0);
    const int style = in.ConsumeIntegralInRange<int>(0, 4);
    if (style < 4) {
        pick = halfWindow(gap, style);  // gap + 1 whole columns or rows at one end
    } else {
        std::vector<int> order(side * side);
        for (int i = 0; i < side * side; ++i)
            order[i] = i;
        for (int i = side * side - 1; i > 0; --i)
            std::swap(order[i], order[in.ConsumeIntegralInRange<int>(0, i)]);
        for (int i = 0; i < sizeOverlap; ++i)
            pick[order[i]] = 1.0;
    }
    for (int i = 0; i < side * side; ++i)
        a.values[i] =
            pick[i] != 0.0 ? on[in.ConsumeIntegralInRange<int>(0, 6)] : off[in.ConsumeIntegralInRange<int>(0, 1)];
    return a;
}

// A label on either side of an edge of the image or of the band in which
// windows fit, whole or with a fraction: the off-by-one cases of the label
// check.
double edgeLabel(FuzzedDataProvider& in, int M, int N, int gap)
{
    const int xs[] = {gap, gap + 1, M - gap, M - gap + 1, 1, M};
    const int ys[] = {gap, gap + 1, N - gap, N - gap + 1, 1, N};
    const int x = xs[in.ConsumeIntegralInRange<int>(0, 5)];
    const int y = ys[in.ConsumeIntegralInRange<int>(0, 5)];
    const double numPix = static_cast<double>(M) * N;
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return numPix;
    case 1: return numPix + 1;
    case 2: return numPix + 0.999;
    case 3: return 0.999;
    default: return (x - 1) + (y - 1) * static_cast<double>(M) + 1 + (in.ConsumeBool() ? 0.0 : 0.5);
    }
}

// The image size and gap of a call, for the label checks.
struct Shape {
    int M, N, gap;
};

// A valid call of the module, given the first bytes of the input.
std::vector<Arg> validCall(Module module, FuzzedDataProvider& in, Shape& shape)
{
    const int gap = in.ConsumeIntegralInRange<int>(0, 3);
    const int side = 2 * gap + 1;
    const int M = side + in.ConsumeIntegralInRange<int>(0, 6);
    const int N = side + in.ConsumeIntegralInRange<int>(0, 6);
    shape = {M, N, gap};
    const int numPix = M * N;
    std::vector<double> img(3 * numPix);
    const bool wild = in.ConsumeIntegralInRange<int>(0, 7) == 0;  // NaN, Inf and huge pixels too
    for (double& v : img)
        v = wild ? special(in) : in.ConsumeIntegralInRange<int>(0, 255);
    const Arg image = arrayArg({static_cast<size_t>(M), static_cast<size_t>(N), 3}, img);

    auto labels = [&](int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i)
            v.push_back(insideLabel(in, M, N, gap));
        const int extra = in.ConsumeIntegralInRange<int>(0, 2);  // further ones are ignored
        for (int i = 0; i < extra; ++i)
            v.push_back(special(in));
        return arrayArg({1, v.size()}, v);
    };
    const int nlab = in.ConsumeIntegralInRange<int>(0, 5);
    // A count given with a fractional part acts by its integer part.
    const double nlabArg = nlab + (in.ConsumeBool() ? 0.0 : 0.5);

    if (module == UNARY) {
        std::vector<double> patch(3 * side * side);
        for (double& v : patch)
            v = wild ? special(in) : in.ConsumeIntegralInRange<int>(0, 255);
        std::vector<double> mask(side * side);
        static const double bytes[] = {0, 1, 2, 255};
        for (double& v : mask)
            v = bytes[in.ConsumeIntegralInRange<int>(0, 3)];
        return {scalarArg(M),
                scalarArg(N),
                image,
                arrayArg({static_cast<size_t>(side), static_cast<size_t>(side), 3}, patch),
                arrayArg({static_cast<size_t>(side), static_cast<size_t>(side)}, mask, thLOGICAL),
                scalarArg(nlabArg),
                labels(nlab),
                scalarArg(gap)};
    }
    const int nnbrlab = in.ConsumeIntegralInRange<int>(0, 5);
    const Arg lab = labels(nlab);
    const Arg nbr = labels(nnbrlab);
    const Arg ind1 = overlapMask(in, gap);
    const Arg ind2 = overlapMask(in, gap);
    return {scalarArg(M), scalarArg(N), image, scalarArg(nlabArg), lab, scalarArg(nnbrlab), nbr, ind1, ind2,
            scalarArg(gap)};
}

// One change to the call. Returns false if it changed nothing.
bool mutate(Module module, FuzzedDataProvider& in, std::vector<Arg>& args, int& nlhs, const Shape& shape)
{
    const int op = in.ConsumeIntegralInRange<int>(0, 13);
    if (op >= 12) {
        // A label of either list next to an edge.
        const size_t pos = module == UNARY ? static_cast<size_t>(UNARY_LAB)
                           : op == 12      ? static_cast<size_t>(PAIR_LAB)
                                           : static_cast<size_t>(PAIR_NEIGHBOURLABELS);
        if (pos >= args.size() || args[pos].values.empty())
            return false;
        std::vector<double>& v = args[pos].values;
        v[in.ConsumeIntegralInRange<size_t>(0, v.size() - 1)] = edgeLabel(in, shape.M, shape.N, shape.gap);
        return true;
    }
    if (op == 10) {
        nlhs = in.ConsumeIntegralInRange<int>(0, 3);
        return true;
    }
    if (op == 11) {
        // Too few or too many inputs.
        const size_t n = in.ConsumeIntegralInRange<size_t>(0, numInputs(module) + 2);
        while (args.size() > n)
            args.pop_back();
        while (args.size() < n)
            args.push_back(anyArray(in));
        return true;
    }
    if (args.empty())
        return false;
    Arg& a = args[in.ConsumeIntegralInRange<size_t>(0, args.size() - 1)];
    switch (op) {
    case 0: a = anyArray(in); break;
    case 1: a = scalarArg(special(in)); break;
    case 2:
    case 3:
    case 4:
        // One element: NaN, an infinity, a huge, negative or fractional
        // value, a label next to the edge, a mask element switched.
        if (a.values.empty())
            return false;
        a.values[in.ConsumeIntegralInRange<size_t>(0, a.values.size() - 1)] = special(in);
        break;
    case 5: a.complex = !a.complex; break;
    case 6: a.sparse = !a.sparse; break;
    case 7: {
        static const int classes[] = {thDOUBLE, thLOGICAL, thSINGLE, thINT32, thUINT8, thCHAR, thCELL};
        a.cls = classes[in.ConsumeIntegralInRange<int>(0, 6)];
        break;
    }
    case 8: {
        // One element more or less, or a scalar one up or down.
        const int delta = in.ConsumeBool() ? 1 : -1;
        if (a.values.size() == 1) {
            a.values[0] += delta;
        } else {
            const size_t n = a.values.size() + delta;
            if (a.values.empty() && delta < 0)
                return false;
            a.dims = {1, n};
            a.values.resize(n, insideLabel(in, 9, 9, 0));
        }
        break;
    }
    case 9: {
        // Same elements, another shape (a mask given as a row, say).
        const size_t n = a.values.size();
        a.dims = in.ConsumeBool() ? std::vector<size_t>{n} : std::vector<size_t>{1, n, 1};
        break;
    }
    }
    return true;
}


// The reference: whether the call is valid, by rules of its own, written
// apart from the entry points' checks; and if so, its result, by the simple
// algorithm of tests/oracle.h.
struct Expected {
    bool valid = false;
    std::vector<double> out;
};

const double int32Max = 2147483647.0;

bool isScalar(const Arg& a, double& v)
{
    const bool numeric = a.cls == thDOUBLE || a.cls == thSINGLE || a.cls == thINT32 || a.cls == thUINT8 ||
                         a.cls == thLOGICAL;
    if (a.values.size() != 1 || !numeric || a.complex || a.sparse)
        return false;
    v = std::trunc(a.values[0]);
    return std::isfinite(v) && v >= 0 && v <= int32Max;
}

bool isDoubleArray(const Arg& a) { return a.cls == thDOUBLE && !a.complex && !a.sparse; }

bool windowInside(const Shape& g, double label)
{
    if (!std::isfinite(label) || label < 1 || std::trunc(label) > static_cast<double>(g.M) * g.N)
        return false;
    const long long p = static_cast<long long>(label) - 1;
    const long long x = p % g.M + 1, y = p / g.M + 1;
    return x - g.gap >= 1 && x + g.gap <= g.M && y - g.gap >= 1 && y + g.gap <= g.N;
}

bool labelsInside(const Shape& g, const Arg& lab, int n)
{
    if (!isDoubleArray(lab) || lab.values.size() < static_cast<size_t>(n))
        return false;
    for (int i = 0; i < n; ++i)
        if (!windowInside(g, lab.values[i]))
            return false;
    return true;
}

Expected reference(Module module, const std::vector<Arg>& args, int nlhs)
{
    Expected e;
    if (static_cast<int>(args.size()) != numInputs(module) || nlhs > 1)
        return e;
    const int gapPos = module == UNARY ? static_cast<int>(UNARY_GAP) : static_cast<int>(PAIR_GAP);
    const int nlabPos = module == UNARY ? static_cast<int>(UNARY_NLAB) : static_cast<int>(PAIR_NLAB);
    double M, N, gap, nlab, nnbrlab = 0;
    if (!isScalar(args[UNARY_M], M) || !isScalar(args[UNARY_N], N) || !isScalar(args[gapPos], gap) ||
        !isScalar(args[nlabPos], nlab) || (module != UNARY && !isScalar(args[PAIR_NNBRLAB], nnbrlab)))
        return e;
    // The image and a window of 3 planes must be indexable with 32 bits.
    const double side = 2 * gap + 1;
    if (3 * M * N > int32Max || 3 * side * side > int32Max)
        return e;
    if (module == PAIRTABLE && nlab * nnbrlab > int32Max)
        return e;
    const Arg& img = args[UNARY_IMG];
    if (!isDoubleArray(img) || img.values.size() != 3 * M * N)
        return e;
    const Shape g = {static_cast<int>(M), static_cast<int>(N), static_cast<int>(gap)};
    const size_t numPixPatch = static_cast<size_t>(side * side);
    const int nl = static_cast<int>(nlab), nn = static_cast<int>(nnbrlab);

    if (module == UNARY) {
        const Arg& patch = args[UNARY_PATCH];
        const Arg& mask = args[UNARY_MASK];
        if (!isDoubleArray(patch) || patch.values.size() != 3 * numPixPatch)
            return e;
        if (mask.cls != thLOGICAL || mask.complex || mask.sparse || mask.values.size() != numPixPatch)
            return e;
        if (!labelsInside(g, args[UNARY_LAB], nl))
            return e;
        // A logical array holds bytes; a stored value is one of them.
        const std::vector<unsigned char> bytes(mask.values.begin(), mask.values.end());
        e.out.resize(nl);
        oracle::unarycost(g.M, g.N, img.values.data(), patch.values.data(), bytes.data(), nl,
                          args[UNARY_LAB].values.data(), g.gap, e.out.data());
        e.valid = true;
        return e;
    }

    const Arg& ind1 = args[PAIR_IND1];
    const Arg& ind2 = args[PAIR_IND2];
    const int sizeOverlap = (g.gap + 1) * static_cast<int>(side);
    for (const Arg* m : {&ind1, &ind2}) {
        if (!isDoubleArray(*m) || m->values.size() != numPixPatch)
            return e;
        int selected = 0;
        for (double v : m->values)
            selected += v != 0.0;
        if (selected != sizeOverlap)
            return e;
    }
    if (!labelsInside(g, args[PAIR_LAB], nl))
        return e;
    // Neighbour labels are decoded only for a node label, but their array
    // must always hold enough of them.
    const Arg& nbr = args[PAIR_NEIGHBOURLABELS];
    if (!isDoubleArray(nbr) || nbr.values.size() < static_cast<size_t>(nn) || (nl > 0 && !labelsInside(g, nbr, nn)))
        return e;
    const double* lab = args[PAIR_LAB].values.data();
    if (module == MINPAIR) {
        e.out.resize(nl);
        oracle::minpaircost(g.M, g.N, img.values.data(), nl, lab, nn, nbr.values.data(), ind1.values.data(),
                            ind2.values.data(), g.gap, e.out.data());
    } else {
        e.out.resize(static_cast<size_t>(nl) * nn);
        oracle::pairtable(g.M, g.N, img.values.data(), nl, lab, nn, nbr.values.data(), ind1.values.data(),
                          ind2.values.data(), g.gap, e.out.data());
    }
    e.valid = true;
    return e;
}

bool knownId(Module module, const char* id)
{
    const std::string prefix = std::string(moduleName(module)) + ":";
    if (std::strncmp(id, prefix.c_str(), prefix.size()) != 0)
        return false;
    for (int e = inputCount; e <= outOfMemory; ++e)
        if (std::strcmp(id + prefix.size(), errorMnemonic(static_cast<ArgError>(e))) == 0)
            return true;
    return false;
}

}  // namespace

DecodedCall decodeCall(Module module, const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint8_t head = in.ConsumeIntegral<uint8_t>();
    DecodedCall c;
    c.failAlloc = (head & 7) == 7 ? (head >> 3) & 3 : -1;
    Shape shape;
    c.args = validCall(module, in, shape);
    c.nlhs = (head & 0x60) == 0x60 ? 0 : 1;
    const int mutations = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < mutations && in.remaining_bytes(); ++i)
        mutate(module, in, c.args, c.nlhs, shape);
    for (Arg& a : c.args)
        for (double& v : a.values)
            v = storable(a.cls, v);
    return c;
}

Outcome runCall(Module module, thMexFunction f, const DecodedCall& call)
{
    const std::vector<Arg>& args = call.args;
    const int nlhs = call.nlhs;
    const char* const name = moduleName(module);
    const Expected want = reference(module, args, nlhs);

    const long liveBefore = thLiveArrays();
    const HostArgs prhs(args);
    mxArray* plhs[4] = {nullptr, nullptr, nullptr, nullptr};
    char id[256], msg[1024];
    allocTrackBegin(call.failAlloc);
    const int failed = thCall(f, nlhs, plhs, prhs.nrhs(), prhs.prhs(), id, sizeof id, msg, sizeof msg);
    const AllocTrackResult alloc = allocTrackEnd();

    std::string problem;
    char buf[1400];
    if (alloc.live)
        problem = "left " + std::to_string(alloc.live) + " scratch allocation(s) unreleased";
    else if (failed) {
        const std::string oom = std::string(name) + ":outOfMemory";
        const std::string head_ = std::string(name) + ": ";
        if (!knownId(module, id)) {
            std::snprintf(buf, sizeof buf, "raised an error with identifier '%s' (%s)", id, msg);
            problem = buf;
        } else if (std::strncmp(msg, head_.c_str(), head_.size()) != 0) {
            problem = std::string("error message does not start with the module name: ") + msg;
        } else if (id == oom && !alloc.failedOne) {
            problem = "raised outOfMemory without a failed allocation";
        } else if (want.valid && id != oom) {
            std::snprintf(buf, sizeof buf, "rejected a valid call with %s (%s)", id, msg);
            problem = buf;
        }
    } else if (!want.valid) {
        problem = "returned for an invalid call";
    } else if (!plhs[0]) {
        problem = "returned with plhs[0] unset";
    } else {
        const mxArray* r = plhs[0];
        if (thClassOf(r) != thDOUBLE || mxIsComplex(r) || mxIsSparse(r) || mxGetM(r) != 1 ||
            mxGetNumberOfElements(r) != want.out.size()) {
            std::snprintf(buf, sizeof buf, "result is %zu x %zu (class %d), expected a real 1 x %zu double",
                          mxGetM(r), mxGetN(r), thClassOf(r), want.out.size());
            problem = buf;
        } else {
            for (size_t i = 0; i < want.out.size() && problem.empty(); ++i)
                if (!sameBits(thGet(r, i), want.out[i])) {
                    std::snprintf(buf, sizeof buf, "element %zu is %.17g, the reference gives %.17g", i,
                                  thGet(r, i), want.out[i]);
                    problem = buf;
                }
        }
    }
    if (problem.empty() && thLiveArrays() != liveBefore + prhs.nrhs() + (failed ? 0 : 1))
        problem = "the call left arrays of the host alive or freed some it does not own";

    Outcome o;
    o.problem = problem;
    o.failed = failed;
    o.id = failed ? id : "";
    o.injected = !failed && alloc.failedOne;
    thDestroy(plhs[0]);
    return o;
}

std::string describeCall(const DecodedCall& call)
{
    std::string s;
    char buf[64];
    std::snprintf(buf, sizeof buf, "*** call with nlhs = %d, %zu inputs:\n", call.nlhs, call.args.size());
    s += buf;
    static const char* const names[] = {"double", "single", "int32", "uint8", "logical", "char", "cell"};
    for (size_t p = 0; p < call.args.size(); ++p) {
        const Arg& a = call.args[p];
        std::snprintf(buf, sizeof buf, "***   %zu: %s%s%s [", p + 1, names[a.cls], a.complex ? " complex" : "",
                      a.sparse ? " sparse" : "");
        s += buf;
        for (size_t i = 0; i < a.dims.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%s%zu", i ? " x " : "", a.dims[i]);
            s += buf;
        }
        s += "]";
        for (size_t i = 0; i < a.values.size() && i < 24; ++i) {
            std::snprintf(buf, sizeof buf, " %.17g", a.values[i]);
            s += buf;
        }
        s += a.values.size() > 24 ? " ...\n" : "\n";
    }
    return s;
}

}  // namespace fuzzcall

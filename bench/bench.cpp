// Times the built modules' mexFunction, called through the test host, against
// the simple algorithm of the tests on the same data, and prints one table
// row per workload. Each time is the best of several runs, since the machine
// may be shared. The module is timed warm (called again and again) and cold:
// each cold call follows a walk over 64 MiB of other memory, twice the
// processor's last-level cache, as a call in a host follows other work.
//
//   mrfbench [PHOTO [ROWS]]   the table; (g) runs on PHOTO, a file holding
//                      M and N and then the M x N x 3 image, all doubles
//                      (make bench writes it from the demo's sample
//                      photograph); ROWS, e.g. "bg", runs only those rows
//   MRFBENCH_BUILD=DIR  times the modules of the build folder DIR instead
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bound.h"
#include "tests/oracle.h"
#include "tests/support/bits.h"
#include "tests/support/host_arrays.h"
#include "tests/support/inputs.h"
#include "tests/support/module_file.h"

extern "C" {
double* mxGetPr(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
}

namespace {

thMexFunction load(const std::string& dir, const char* module)
{
    std::string error;
    const thMexFunction f = loadModuleFile(moduleFile(dir, module), &error);
    if (!f) {
        std::fprintf(stderr, "cannot load %s: %s\n", module, error.c_str());
        std::exit(1);
    }
    return f;
}

// MRFCOST_ISA set while it lives: a module first called then keeps that
// path.
struct OnPath {
    explicit OnPath(const char* isa) { setenv("MRFCOST_ISA", isa, 1); }
    ~OnPath() { unsetenv("MRFCOST_ISA"); }
};

using Clock = std::chrono::steady_clock;
const int runs = 7, moduleRunsPerOracleRun = 4;

double msOf(const std::function<void()>& fn)
{
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Reads and writes every cache line of a buffer larger than the caches, so
// that the next call finds none of its data there.
void evictCaches()
{
    static std::vector<unsigned char> other(64u << 20, 1);
    for (size_t i = 0; i < other.size(); i += 64)
        other[i] = static_cast<unsigned char>(other[i] + 1);
}

// Best wall times in ms of the oracle and the module, warm and cold, their
// runs interleaved so that all meet the same load on a shared machine.
void bestOf(const std::function<void()>& oracleFn, const std::function<void()>& moduleFn, double& oracleMs,
            double& moduleMs, double& coldMs)
{
    oracleMs = moduleMs = coldMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        oracleMs = std::min(oracleMs, msOf(oracleFn));
        for (int k = 0; k < moduleRunsPerOracleRun; ++k) {
            moduleMs = std::min(moduleMs, msOf(moduleFn));
            evictCaches();
            coldMs = std::min(coldMs, msOf(moduleFn));
        }
    }
}

// Calls f `calls` times with the arguments; returns the last result.
std::vector<double> call(thMexFunction f, const HostArgs& args, int calls = 1)
{
    std::vector<double> out;
    for (int c = 0; c < calls; ++c) {
        mxArray* plhs[1] = {nullptr};
        char id[128], msg[512];
        if (thCall(f, 1, plhs, args.nrhs(), args.prhs(), id, sizeof id, msg, sizeof msg)) {
            std::fprintf(stderr, "call failed: %s %s\n", id, msg);
            std::exit(1);
        }
        if (c == calls - 1) {
            const double* p = mxGetPr(plhs[0]);
            const size_t n = mxGetNumberOfElements(plhs[0]);
            out.assign(p, p + n);
        }
        thDestroy(plhs[0]);
    }
    return out;
}

struct Scene {
    int M = 256, N = 256;
    std::vector<double> img;
};

// Values from 0 to 255, real or whole (as double(imread(...)) gives).
Scene randomScene(std::mt19937_64& g, bool whole = false)
{
    Scene s;
    s.img.resize(3 * 256 * 256);
    std::uniform_real_distribution<double> v(0.0, 255.0);
    for (double& x : s.img)
        x = whole ? std::floor(v(g) + 0.5) : v(g);
    return s;
}

// The windows of a data-term scan: every window of the image, centres one
// after another down each column, or those of a grid of `step` rows and
// columns.
std::vector<double> scanLabels(const Scene& s, int gap, int step)
{
    std::vector<double> lab;
    for (int y = gap + 1; y <= s.N - gap; y += step)
        for (int x = gap + 1; x <= s.M - gap; x += step)
            lab.push_back(x + (y - 1) * s.M);
    return lab;
}


std::vector<double> labels(std::mt19937_64& g, const Scene& s, int gap, int n)
{
    std::uniform_int_distribution<int> rx(gap + 1, s.M - gap), ry(gap + 1, s.N - gap);
    std::vector<double> lab(n);
    for (double& l : lab)
        l = (rx(g) - 1) + (ry(g) - 1) * s.M + 1;
    return lab;
}

struct Row {
    std::string name;
    double oracleMs, moduleMs, coldMs;
    double terms;
    bool same;
};

const char* rowsWanted = nullptr;

bool wanted(char row) { return !rowsWanted || std::strchr(rowsWanted, row); }

// The core's clock in cycles per ns, and the bound of the exact term in
// terms per cycle (both forms; 0 where not measured).
double coreGHz = 0.0;
double boundPlain = 0.0, boundMulPipes = 0.0;

// The core's clock, which is not the time-stamp counter's: a chain of
// dependent integer additions, one a cycle, the best of a few runs.
double measureCoreGHz()
{
    constexpr long long rounds = 2000000, perRound = 50;
    double best = 0.0;
    for (int run = 0; run < 5; ++run) {
        unsigned long long x = 0;
        const auto t0 = Clock::now();
        for (long long i = 0; i < rounds; ++i)
#if defined(__x86_64__) || defined(__i386__)
            __asm__ volatile(".rept 50\n\tadd $1, %0\n\t.endr" : "+r"(x));
#else
            __asm__ volatile(".rept 50\n\tadd %0, %0, #1\n\t.endr" : "+r"(x));
#endif
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        best = std::max(best, rounds * perRound / ns);
    }
    return best;
}

// The register-only bound of the exact term on the widest path the
// processor has (bench/bound.cpp), best of a few runs.
void measureBound()
{
    BoundRates best = {0.0, 0.0, 0};
    const char* path = nullptr;
    for (int run = 0; run < 5; ++run) {
        BoundRates b = {0.0, 0.0, 0};
#ifdef MRF_BOUND_avx512
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma")) {
            b = boundRates<Isa::avx512>(4000000);
            path = "avx512";
        } else
#endif
#ifdef MRF_BOUND_avx2
            if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            b = boundRates<Isa::avx2>(4000000);
            path = "avx2";
        }
#endif
        best.plain = std::max(best.plain, b.plain);
        best.mulPipes = std::max(best.mulPipes, b.mulPipes);
        best.lanes = b.lanes;
    }
    if (!path)
        return;
    boundPlain = best.plain / coreGHz;
    boundMulPipes = best.mulPipes / coreGHz;
    std::printf("bound of the exact term, %s path (%d lanes), registers only: %.2f terms/cycle with plain "
                "subtractions, %.2f with every other one as fmsub(b, 1.0, a)\n\n",
                path, best.lanes, boundPlain, boundMulPipes);
}

void print(const Row& r)
{
    const double coldPerCycle = coreGHz > 0.0 ? r.terms / (r.coldMs * 1e6) / coreGHz : 0.0;
    const double share = boundMulPipes > 0.0 ? 100.0 * coldPerCycle / boundMulPipes : 0.0;
    std::printf("| %-48s | %9.2f | %9.3f | %9.3f | %7.1fx | %7.1fx | %5.2f | %15.2f | %15.2f | %12.2f | %8.0f %% "
                "| %-9s |\n",
                r.name.c_str(), r.oracleMs, r.moduleMs, r.coldMs, r.oracleMs / r.moduleMs, r.oracleMs / r.coldMs,
                r.coldMs / r.moduleMs, r.terms / (r.oracleMs * 1e6), r.terms / (r.coldMs * 1e6), coldPerCycle,
                share, r.same ? "yes" : "NO");
    std::fflush(stdout);
}

// The ten arguments of minpaircost and pairtable, which share their order.
HostArgs pairCallArgs(const Scene& s, const std::vector<double>& lab, const std::vector<double>& nbr,
                      const std::vector<double>& ind1, const std::vector<double>& ind2, int gap)
{
    const size_t side = 2 * gap + 1;
    return HostArgs({scalarArg(s.M), scalarArg(s.N), arrayArg({size_t(s.M), size_t(s.N), 3}, s.img),
                     scalarArg(static_cast<double>(lab.size())), rowArg(lab),
                     scalarArg(static_cast<double>(nbr.size())), rowArg(nbr), arrayArg({side, side}, ind1),
                     arrayArg({side, side}, ind2), scalarArg(gap)});
}

Row pairtableRow(const std::string& name, thMexFunction f, const Scene& s, int gap, int nlab, int nnbrlab,
                 uint64_t seed, int calls = 1)
{
    std::mt19937_64 g(seed);
    const std::vector<double> lab = labels(g, s, gap, nlab), nbr = labels(g, s, gap, nnbrlab);
    // ind1: the node's window, right half; ind2: its right neighbour's, left half.
    const std::vector<double> ind1 = halfWindow(gap, 1), ind2 = halfWindow(gap, 0);
    const HostArgs a = pairCallArgs(s, lab, nbr, ind1, ind2, gap);
    std::vector<double> want(static_cast<size_t>(nlab) * nnbrlab);
    Row r;
    r.name = name;
    const auto oracleFn = [&] {
        for (int c = 0; c < calls; ++c)
            oracle::pairtable(s.M, s.N, s.img.data(), nlab, lab.data(), nnbrlab, nbr.data(), ind1.data(),
                              ind2.data(), gap, want.data());
    };
    std::vector<double> got;
    bestOf(oracleFn, [&] { got = call(f, a, calls); }, r.oracleMs, r.moduleMs, r.coldMs);
    r.terms = double(calls) * nlab * nnbrlab * 3.0 * (gap + 1) * (2 * gap + 1);
    r.same = firstMismatch(want, got) == -1;
    return r;
}

// nlab 0: every label of the image is a node label.
Row minpaircostRow(const std::string& name, thMexFunction f, const Scene& s, int gap, int nlab, int nnbrlab,
                   uint64_t seed)
{
    std::mt19937_64 g(seed);
    const std::vector<double> lab = nlab ? labels(g, s, gap, nlab) : scanLabels(s, gap, 1);
    const std::vector<double> nbr = labels(g, s, gap, nnbrlab);
    nlab = static_cast<int>(lab.size());
    // ind2: the node's window, right half; ind1: its right neighbour's, left half.
    const std::vector<double> ind2 = halfWindow(gap, 1), ind1 = halfWindow(gap, 0);
    const HostArgs a = pairCallArgs(s, lab, nbr, ind1, ind2, gap);
    std::vector<double> want(nlab);
    Row r;
    r.name = name;
    const auto oracleFn = [&] {
        oracle::minpaircost(s.M, s.N, s.img.data(), nlab, lab.data(), nnbrlab, nbr.data(), ind1.data(), ind2.data(),
                            gap, want.data());
    };
    std::vector<double> got;
    bestOf(oracleFn, [&] { got = call(f, a); }, r.oracleMs, r.moduleMs, r.coldMs);
    r.terms = double(nlab) * nnbrlab * 3.0 * (gap + 1) * (2 * gap + 1);
    r.same = firstMismatch(want, got) == -1;
    return r;
}

// A mask of 60 % of the window: scattered at random, or the first 60 % in
// walk order, as a node at the hole's edge sees the known side of it.
enum class MaskShape { scattered, edge };

Row unarycostRow(const std::string& name, thMexFunction f, const Scene& s, int gap, std::vector<double> lab,
                 MaskShape shape, uint64_t seed)
{
    std::mt19937_64 g(seed);
    if (lab.empty())
        lab = labels(g, s, gap, 20000);
    const int nlab = static_cast<int>(lab.size());
    const int side = 2 * gap + 1;
    std::vector<double> patch(3 * side * side), mask(side * side);
    std::uniform_int_distribution<int> v(0, 255);
    for (double& p : patch)
        p = v(g);
    std::vector<int> order(side * side);
    for (int i = 0; i < side * side; ++i)
        order[i] = i;
    if (shape == MaskShape::scattered)
        std::shuffle(order.begin(), order.end(), g);
    const int selected = static_cast<int>(std::lround(0.6 * side * side));
    for (int i = 0; i < selected; ++i)
        mask[order[i]] = 1.0;
    std::vector<unsigned char> maskBytes(mask.begin(), mask.end());
    const HostArgs a({scalarArg(s.M), scalarArg(s.N), arrayArg({size_t(s.M), size_t(s.N), 3}, s.img),
                      arrayArg({size_t(side), size_t(side), 3}, patch),
                      arrayArg({size_t(side), size_t(side)}, mask, thLOGICAL), scalarArg(nlab), rowArg(lab),
                      scalarArg(gap)});
    std::vector<double> want(nlab);
    Row r;
    r.name = name;
    const auto oracleFn = [&] {
        oracle::unarycost(s.M, s.N, s.img.data(), patch.data(), maskBytes.data(), nlab, lab.data(), gap,
                          want.data());
    };
    std::vector<double> got;
    bestOf(oracleFn, [&] { got = call(f, a); }, r.oracleMs, r.moduleMs, r.coldMs);
    r.terms = double(nlab) * 3.0 * selected;
    r.same = firstMismatch(want, got) == -1;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    Scene photo;
    if (argc == 3)
        rowsWanted = argv[2];
    if (argc >= 2) {
        FILE* in = std::fopen(argv[1], "rb");
        double size[2] = {0, 0};
        if (!in || std::fread(size, sizeof(double), 2, in) != 2) {
            std::perror(argv[1]);
            return 1;
        }
        photo.M = static_cast<int>(size[0]);
        photo.N = static_cast<int>(size[1]);
        photo.img.resize(3 * static_cast<size_t>(photo.M) * photo.N);
        if (std::fread(photo.img.data(), sizeof(double), photo.img.size(), in) != photo.img.size()) {
            std::fprintf(stderr, "%s: too short\n", argv[1]);
            return 1;
        }
        std::fclose(in);
    }
    // MRFBENCH_BUILD names another build folder whose modules to time (an
    // earlier version's, say, beside this one's in the same conditions).
    const char* other = std::getenv("MRFBENCH_BUILD");
    const std::string toolbox = other ? std::string(other) + "/toolbox" : TOOLBOX_DIR;
    const std::string copies = other ? std::string(other) + "/bench" : COPIES_DIR;
    const thMexFunction pairtable = load(toolbox, "pairtable");
    const thMexFunction minpaircost = load(toolbox, "minpaircost");
    const thMexFunction unarycost = load(toolbox, "unarycost");
    // The copies in the copies folder's sse2 and avx2: each takes that
    // path, which MRFCOST_ISA names at its first call, in the rows below.
    const thMexFunction pairtableSse2 = load(copies + "/sse2", "pairtable");
    const thMexFunction minpaircostSse2 = load(copies + "/sse2", "minpaircost");
    const thMexFunction pairtableAvx2 = load(copies + "/avx2", "pairtable");

    std::mt19937_64 g(2024);
    const Scene rnd = randomScene(g);
    const Scene whole = randomScene(g, true);

    coreGHz = measureCoreGHz();
    std::printf("core clock: %.2f GHz (a chain of dependent additions)\n", coreGHz);
#if defined(__x86_64__) || defined(__i386__)
    measureBound();
#endif
    std::printf("| %-48s | %9s | %9s | %9s | %8s | %8s | %5s | %6s | %6s | %s | %s | %s |\n", "workload",
                "oracle ms", "warm ms", "cold ms", "warm x", "cold x", "cold/warm", "oracle terms/ns",
                "cold terms/ns", "terms/cycle", "of bound", "same bits");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(50, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(11, '-').c_str(),
                std::string(17, '-').c_str(), std::string(17, '-').c_str(), std::string(14, '-').c_str(),
                std::string(12, '-').c_str(), std::string(11, '-').c_str());
    if (wanted('a'))
        print(pairtableRow("(a) pairtable 400 x 400, gap 4", pairtable, rnd, 4, 400, 400, 1));
    if (wanted('b'))
        print(minpaircostRow("(b) minpaircost 400 x 1500, gap 4", minpaircost, rnd, 4, 400, 1500, 2));
    if (wanted('c'))
        print(unarycostRow("(c) unarycost 20000 labels, 60 % mask, gap 4", unarycost, rnd, 4, {}, MaskShape::scattered, 3));
    if (wanted('d'))
        print(pairtableRow("(d) pairtable 150 x 150, gap 10", pairtable, rnd, 10, 150, 150, 4));
    if (wanted('e'))
        print(pairtableRow("(e) pairtable 16 x 16, gap 3, 20000 calls", pairtable, rnd, 3, 16, 16, 5, 20000));
    if (wanted('f')) {
        const OnPath sse2("sse2");
        print(pairtableRow("(f) (a) without AVX2", pairtableSse2, rnd, 4, 400, 400, 1));
        print(minpaircostRow("(f) (b) without AVX2", minpaircostSse2, rnd, 4, 400, 1500, 2));
    }
    if (!photo.img.empty() && wanted('g'))
        print(minpaircostRow("(g) minpaircost 400 x 1500, photograph", minpaircost, photo, 4, 400, 1500, 6));
    // The same workloads on whole values 0 to 255.
    if (wanted('h'))
        print(pairtableRow("(h) (a) on whole values", pairtable, whole, 4, 400, 400, 1));
    if (wanted('i'))
        print(minpaircostRow("(i) (b) on whole values", minpaircost, whole, 4, 400, 1500, 2));
    if (wanted('j'))
        print(unarycostRow("(j) (c) on whole values", unarycost, whole, 4, {}, MaskShape::scattered, 3));
    if (wanted('k'))
        print(pairtableRow("(k) (d) on whole values", pairtable, whole, 10, 150, 150, 4));
    // What the AVX-512 path adds, where the processor has it.
    if (wanted('l')) {
        const OnPath avx2("avx2");
        print(pairtableRow("(l) (a) without AVX-512", pairtableAvx2, rnd, 4, 400, 400, 1));
        print(pairtableRow("(l) (h) without AVX-512", pairtableAvx2, whole, 4, 400, 400, 1));
    }
    // The pruning of the demo: every window of the photograph against the
    // kept labels of one neighbour.
    if (!photo.img.empty() && wanted('p'))
        print(minpaircostRow("(p) minpaircost every window x 30, photograph", minpaircost, photo, 4, 0, 30, 7));
    // Data-term scans: every window of the image in storage order, and
    // those of a grid of step 2, against a patch at the hole's edge.
    if (wanted('q'))
        print(unarycostRow("(q) unarycost scan, step 1, edge mask, gap 4", unarycost, rnd, 4, scanLabels(rnd, 4, 1),
                           MaskShape::edge, 8));
    if (wanted('r'))
        print(unarycostRow("(r) unarycost scan, step 2, edge mask, gap 4", unarycost, rnd, 4, scanLabels(rnd, 4, 2),
                           MaskShape::edge, 8));
    if (wanted('s'))
        print(unarycostRow("(s) (q) on whole values", unarycost, whole, 4, scanLabels(whole, 4, 1), MaskShape::edge,
                           8));
    if (wanted('t'))
        print(unarycostRow("(t) (r) on whole values", unarycost, whole, 4, scanLabels(whole, 4, 2), MaskShape::edge,
                           8));
    return 0;
}

#include "tests/entry/concurrency.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/host_arrays.h"
#include "tests/support/inputs.h"
#include "tests/support/modules.h"

extern "C" {
double* mxGetPr(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
}

namespace {

const int numThreads = 8;
const int callsPerThread = 200;

// A generator of its own, whose numbers no C++ library defines differently,
// so that every platform's build makes the same calls.
struct Lcg {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
    int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// One call's inputs, made once and shared by its run on one thread and on
// eight, and, once made, what it gave, every bit of it: the same call on
// eight threads must give exactly what it gave on one.
struct RecordedCall {
    int module;
    std::vector<mxArray*> args;
    bool failed = false;
    std::string id;
    std::vector<uint64_t> bits;
};

// A call of module m: valid most of the time, otherwise with one label
// outside the image or a mask that selects one element too many.
RecordedCall makeCall(int m, uint64_t seed)
{
    Lcg r{seed * 2654435761ULL + 12345};
    RecordedCall c;
    c.module = m;
    const int gap = r.in(0, 2), side = 2 * gap + 1;
    const int M = side + r.in(0, 9), N = side + r.in(0, 9);
    std::vector<double> img(3 * M * N);
    for (double& v : img)
        v = r.in(0, 1000) / 8.0;
    const int nlab = r.in(0, 8), nnbrlab = r.in(0, 8);
    const int fault = r.in(0, 9);  // 0: a label outside the image, 1: a bad mask
    auto labels = [&](int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            const int x = gap + 1 + r.in(0, M - side), y = gap + 1 + r.in(0, N - side);
            v.push_back((x - 1) + (y - 1) * M + 1);
        }
        if (fault == 0 && n > 0)
            v[r.in(0, n - 1)] = M * N + 1;
        return rowArg(v);
    };
    auto mask = [&](bool isLogical) {
        std::vector<double> v = halfWindow(gap, 0);
        if (fault == 1 && side > 1)
            v[side * side - 1] = 1.0;
        if (isLogical)
            for (double& x : v)
                x = r.in(0, 1);
        return arrayArg({static_cast<size_t>(side), static_cast<size_t>(side)}, v, isLogical ? thLOGICAL : thDOUBLE);
    };
    const Arg image = arrayArg({static_cast<size_t>(M), static_cast<size_t>(N), 3}, img);
    std::vector<Arg> args;
    if (moduleNames()[m] == "unarycost") {
        std::vector<double> patch(3 * side * side);
        for (double& v : patch)
            v = r.in(0, 1000) / 8.0;
        args = {scalarArg(M),
                scalarArg(N),
                image,
                arrayArg({static_cast<size_t>(side), static_cast<size_t>(side), 3}, patch),
                mask(true),
                scalarArg(nlab),
                labels(nlab),
                scalarArg(gap)};
    } else {
        args = {scalarArg(M), scalarArg(N), image, scalarArg(nlab), labels(nlab), scalarArg(nnbrlab),
                labels(nnbrlab), mask(false), mask(false), scalarArg(gap)};
    }
    for (const Arg& a : args)
        c.args.push_back(makeArray(a));
    return c;
}

void run(thMexFunction f, RecordedCall& c)
{
    mxArray* out[1] = {nullptr};
    char id[256];
    c.failed = thCall(f, 1, out, static_cast<int>(c.args.size()), const_cast<const mxArray**>(c.args.data()), id,
                      sizeof id, nullptr, 0);
    c.id = c.failed ? id : "";
    c.bits.clear();
    if (out[0]) {
        const size_t n = mxGetM(out[0]) * mxGetN(out[0]);
        c.bits.resize(n + 1);
        c.bits[0] = n;
        std::memcpy(c.bits.data() + 1, mxGetPr(out[0]), n * sizeof(double));
        thDestroy(out[0]);
    }
}

}  // namespace

int runConcurrencyTest(const std::vector<thMexFunction>& entry, RunThreads runThreads)
{
    // The modules there are; calls cycle through them.
    std::vector<int> present;
    for (int m = 0; m < static_cast<int>(entry.size()); ++m)
        if (entry[m])
            present.push_back(m);

    // calls[t][i]: thread t's i-th call, cycling through the modules.
    const long liveBefore = thLiveArrays();
    std::vector<std::vector<RecordedCall>> calls(numThreads), single(numThreads);
    for (int t = 0; t < numThreads; ++t)
        for (int i = 0; i < static_cast<int>(present.size()) * callsPerThread; ++i)
            calls[t].push_back(makeCall(present[i % present.size()], static_cast<uint64_t>(t) * 100000 + i));
    for (int t = 0; t < numThreads; ++t) {
        for (RecordedCall& c : calls[t])
            run(entry[c.module], c);
        single[t] = calls[t];
    }

    std::atomic<int> ready(0);
    runThreads(numThreads, [&](int t) {
        ++ready;
        while (ready.load() < numThreads) {
        }
        for (RecordedCall& c : calls[t])
            run(entry[c.module], c);
    });

    int bad = 0, errors = 0;
    for (int t = 0; t < numThreads; ++t)
        for (size_t i = 0; i < calls[t].size(); ++i) {
            const RecordedCall& a = single[t][i];
            const RecordedCall& b = calls[t][i];
            errors += a.failed;
            if (a.failed != b.failed || a.id != b.id || a.bits != b.bits) {
                if (++bad <= 10)
                    std::fprintf(stderr, "%s, thread %d call %zu: %s on one thread, %s on eight\n",
                                 moduleNames()[a.module].c_str(), t, i, a.failed ? a.id.c_str() : "a result",
                                 b.failed ? b.id.c_str() : "a result");
            }
        }
    for (auto& v : calls)
        for (RecordedCall& c : v)
            for (mxArray* x : c.args)
                thDestroy(x);
    if (thLiveArrays() != liveBefore) {
        std::fprintf(stderr, "%ld arrays left alive\n", thLiveArrays() - liveBefore);
        ++bad;
    }
    std::printf("concurrency: %d threads x %d calls of each of %zu modules (%d errors among them): %s\n", numThreads,
                callsPerThread, present.size(), errors, bad ? "MISMATCH" : "all identical to one thread");
    return bad ? 1 : 0;
}

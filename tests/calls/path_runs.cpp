/*
 * Runs one decoded valid call's kernel on each instruction-set path the processor supports and
 * judges every run against the reference result. runOnEveryPath drives it: runKernel makes a run
 * between the start and end of allocation tracking, judge turns its outcome into a message or an
 * empty string, and the plain runs are then compared across paths. While a kernel runs,
 * mrfProbeHit collects branch bits per path, which are folded into per-module statistics once that
 * path has passed. The print and reach functions only read those statistics, so they describe the
 * calls made so far in this process.
 */
#include "tests/calls/path_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/kernels.h"
#include "core/probe.h"
#include "tests/calls/alloc_track.h"
#include "tests/support/bits.h"

namespace {

using namespace fuzzcall;

constexpr int numIsas = sizeof allIsas / sizeof allIsas[0];
// Probes are kept as bits of a uint32_t, by their numeric value, so there can be at most 32 of
// them.
constexpr int numProbes = static_cast<int>(Probe::count);

#define MRF_PROBE_NAME(name) #name,
// Indexed by a probe's numeric value, so the order of the names has to follow that of the
// enumerators.
const char* const probeNames[] = {MRF_PROBE_NAMES(MRF_PROBE_NAME)};
#undef MRF_PROBE_NAME

// The probes each path passed since they were last cleared.
uint32_t passed[numIsas];

// The branches that the corpus of each module must take, and the path
// that a branch needs, if any.
struct Listed {
    Module module;
    Probe probe;
    Isa needs;
};
// A probe may stand here under two modules, since hits are counted per module: wholeFullTile
// reached by MINPAIR calls does not satisfy the PAIRTABLE entry.
const Listed listed[] = {
    {UNARY, Probe::unaryFullTile, Isa::portable},
    {UNARY, Probe::unarySecondTile, Isa::portable},
    {UNARY, Probe::unaryTermChunks, Isa::portable},
    {UNARY, Probe::unaryThreeVectors, Isa::portable},
    {UNARY, Probe::unarySpanEdge, Isa::portable},
    {UNARY, Probe::unarySpreadWide, Isa::portable},
    {MINPAIR, Probe::boundedFullTile, Isa::portable},
    {MINPAIR, Probe::boundedSecondTile, Isa::portable},
    {MINPAIR, Probe::boundedSecondBlock, Isa::portable},
    {MINPAIR, Probe::openVectors78, Isa::portable},
    {MINPAIR, Probe::openOverflow, Isa::portable},
    {MINPAIR, Probe::wholeFullTile, Isa::portable},
    {MINPAIR, Probe::wholeSecondTile, Isa::portable},
    {MINPAIR, Probe::wholeSecondBlock, Isa::portable},
    {MINPAIR, Probe::wholeSpanEdge, Isa::portable},
    {MINPAIR, Probe::wholeSpreadWide, Isa::portable},
    {MINPAIR, Probe::byteMidTile, Isa::avx512vnni},
    {MINPAIR, Probe::wholeCeiling, Isa::portable},
    {PAIRTABLE, Probe::pairDoubleFullTile, Isa::portable},
    {PAIRTABLE, Probe::pairDoubleSecondTile, Isa::portable},
    {PAIRTABLE, Probe::wholeFullTile, Isa::portable},
    {PAIRTABLE, Probe::wholeSecondTile, Isa::portable},
    {PAIRTABLE, Probe::wholeSecondBlock, Isa::portable},
    {PAIRTABLE, Probe::wholeSpanEdge, Isa::portable},
    {PAIRTABLE, Probe::wholeSpreadWide, Isa::portable},
    {PAIRTABLE, Probe::byteMidTile, Isa::avx512vnni},
};

// Gap classes and label tiles of the calls, for the histograms.
constexpr int gapClasses = 4;
const char* const gapNames[gapClasses] = {"0-3", "4-7", "8-13", "14-20"};
// The limits have to agree with gapNames, and printPathStats adds classes 2 and 3 for its "8 or
// more" share, so 8 must stay the lower limit of class 2.
int gapClass(int gap) { return gap < 4 ? 0 : gap < 8 ? 1 : gap < 14 ? 2 : 3; }
constexpr int tileClasses = 4;
const char* const tileNames[tileClasses] = {"0-1", "2", "3-8", "9+"};
int tileClass(int tiles) { return tiles < 2 ? 0 : tiles < 3 ? 1 : tiles < 9 ? 2 : 3; }
// The lanes of a tile on the 32-byte paths: unarycost's labels go 16 to a
// tile there, the other modules' 32.
int tileLanes(Module module) { return module == UNARY ? 16 : 32; }

// Counts for one module. A call adds at most one to each counter, however many runs it took on a
// path; probeCalls does not tell on which path a probe was passed, probePaths does.
struct Stats {
    long calls = 0;
    long onPath[numIsas] = {};
    long gaps[gapClasses] = {};
    long tiles[tileClasses] = {};
    long probeCalls[numProbes] = {};
    uint32_t probePaths[numProbes] = {};  // bit i: passed on allIsas[i]
};
// Indexed by the Module value, so a further module needs a further element.
Stats stats[3];
uint32_t lastCall = 0;

// An Isa that is not in allIsas gets index 0 and is booked under the first path.
int isaIndex(Isa isa)
{
    for (int i = 0; i < numIsas; ++i)
        if (allIsas[i] == isa)
            return i;
    return 0;
}

std::string mismatch(const char* what, Isa isa, size_t i, double got, double want)
{
    return std::string(what) + " on the " + isaName(isa) + " path: element " + std::to_string(i) + " is " +
           describe(got) + ", the reference gives " + describe(want);
}

// One run of the kernel on one path: whether it returned true, its result
// in out (set to -1.0, which no cost is, before the run).
struct Run {
    bool ok;
    AllocTrackResult alloc;
};

Run runKernel(Module module, Isa isa, const KernelCall& k, int failAt, bool wholeOnly, std::vector<double>& out)
{
    // Sized to the reference and filled before tracking begins, so the tracked span holds nothing
    // but the kernel call. The fill value lets judge see whether a declining run wrote anything.
    out.assign(k.want.size(), -1.0);
    allocTrackBegin(failAt);
    bool ok = true;
    switch (module) {
    case UNARY:
        // Only the whole-number entry can decline. The full unarycost entry gives no status here,
        // so ok stays true and its result is always compared.
        if (wholeOnly)
            ok = unarycostWholeOn(isa, k.M, k.N, k.img, k.patch, k.mask.data(), k.nlab, k.lab, k.gap, out.data());
        else
            unarycostOn(isa, k.M, k.N, k.img, k.patch, k.mask.data(), k.nlab, k.lab, k.gap, out.data());
        break;
    case MINPAIR:
        ok = minpaircostOn(isa, k.M, k.N, k.img, k.nlab, k.lab, k.nnbrlab, k.nbr, k.ind1, k.ind2, k.gap, out.data());
        break;
    case PAIRTABLE:
        ok = pairtableOn(isa, k.M, k.N, k.img, k.nlab, k.lab, k.nnbrlab, k.nbr, k.ind1, k.ind2, k.gap, out.data());
        break;
    }
    return {ok, allocTrackEnd()};
}

// The problems of one run: scratch kept, a failure without a failed
// allocation, other bits than want (unless it failed), anything written
// by a whole-number-only run that declined.
std::string judge(Module module, Isa isa, const Run& r, bool wholeOnly, const std::vector<double>& out,
                  const std::vector<double>& want)
{
    const char* what = wholeOnly ? "unarycost's whole-number path" : moduleName(module);
    // Checked before anything else, so a run that failed or declined must have released its
    // scratch memory too.
    if (r.alloc.live)
        return std::string(what) + " on the " + isaName(isa) + " path left " + std::to_string(r.alloc.live) +
               " scratch allocation(s) unreleased";
    // Declining is allowed without any failed allocation, but the output must then be untouched.
    // Comparing bits also catches a NaN written there.
    if (!r.ok && wholeOnly) {
        for (size_t i = 0; i < out.size(); ++i)
            if (bits(out[i]) != bits(-1.0))
                return std::string(what) + " on the " + isaName(isa) + " path declined the call but wrote element " +
                       std::to_string(i);
        return "";
    }
    // A false return is excused only if an allocation really failed in this run; the output is
    // then not looked at. A run that returns true despite the failure goes on to the full
    // comparison.
    if (!r.ok)
        return r.alloc.failedOne ? "" : std::string(what) + " on the " + isaName(isa) +
                                            " path failed without a failed allocation";
    for (size_t i = 0; i < want.size(); ++i)
        if (!sameBits(out[i], want[i]))
            return mismatch(what, isa, i, out[i], want[i]);
    return "";
}

}  // namespace

void mrfProbeHit(Probe probe, Isa path) { passed[isaIndex(path)] |= 1u << static_cast<int>(probe); }

namespace fuzzcall {

std::string runOnEveryPath(Module module, const KernelCall& k, int failAt)
{
    Stats& s = stats[module];
    ++s.calls;
    ++s.gaps[gapClass(k.gap)];
    const int lanes = tileLanes(module), most = std::max(k.nlab, k.nnbrlab);
    // The larger label count, rounded up to whole tiles: 70 labels in tiles of 32 give (70 + 31) /
    // 32 = 3, class "3-8"; no labels give 0.
    ++s.tiles[tileClass((most + lanes - 1) / lanes)];
    // Stays 0 if a problem ends the call early, so lastCallBranches then returns an empty string.
    lastCall = 0;
    std::vector<double> out, first;
    bool haveFirst = false;
    uint32_t call = 0;
    for (Isa isa : allIsas) {
        if (!isaSupported(isa))
            continue;
        const int p = isaIndex(isa);
        // Cleared once per path, not per run, so the bits also cover the whole-number run and the
        // run with a failing allocation.
        passed[p] = 0;
        // The comparison with UNARY is 1 or 0, so only unarycost gets the second round.
        for (int wholeOnly = 0; wholeOnly <= (module == UNARY); ++wholeOnly)
            for (int pass = 0; pass < (failAt >= 0 ? 2 : 1); ++pass) {
                const Run r = runKernel(module, isa, k, pass ? failAt : -1, wholeOnly, out);
                const std::string problem = judge(module, isa, r, wholeOnly, out, k.want);
                if (!problem.empty())
                    return problem;
                // Only the plain run is compared across paths: a declined or failed run may have
                // left no result in out.
                if (wholeOnly || pass)
                    continue;
                // The same bits as the first path (the reference already
                // says so; this names the paths that part).
                if (!haveFirst) {
                    first = out;
                    haveFirst = true;
                } else if (firstMismatch(out, first) >= 0) {
                    const long i = firstMismatch(out, first);
                    return mismatch(moduleName(module), isa, i, out[i], first[i]) + " (the first path's)";
                }
            }
        // Reached only when every run on this path passed, so a call with a problem is in s.calls
        // but not counted for the failing path.
        ++s.onPath[p];
        for (int b = 0; b < numProbes; ++b)
            if (passed[p] >> b & 1)
                s.probePaths[b] |= 1u << p;
        call |= passed[p];
    }
    // Counted from the union over the paths, so a call adds one to a probe even if several paths
    // passed it.
    for (int b = 0; b < numProbes; ++b)
        s.probeCalls[b] += call >> b & 1;
    lastCall = call;
    return "";
}

std::string lastCallBranches()
{
    std::string names;
    for (int b = 0; b < numProbes; ++b)
        if (lastCall >> b & 1)
            names += (names.empty() ? "" : " ") + std::string(probeNames[b]);
    return names;
}

void printPathStats(Module module)
{
    const Stats& s = stats[module];
    const char* name = moduleName(module);
    // Avoids a division by zero before the first call.
    const double all = s.calls > 0 ? static_cast<double>(s.calls) : 1.0;
    std::fprintf(stderr, "%s: %ld valid calls run on each path:", name, s.calls);
    for (int p = 0; p < numIsas; ++p)
        std::fprintf(stderr, " %s %ld", isaName(allIsas[p]), s.onPath[p]);
    std::fprintf(stderr, "\n%s: gap", name);
    for (int c = 0; c < gapClasses; ++c)
        std::fprintf(stderr, " %s %.1f %%", gapNames[c], 100.0 * s.gaps[c] / all);
    std::fprintf(stderr, " (8 or more: %.1f %%)\n", 100.0 * (s.gaps[2] + s.gaps[3]) / all);
    std::fprintf(stderr, "%s: tiles of %d labels", name, tileLanes(module));
    for (int c = 0; c < tileClasses; ++c)
        std::fprintf(stderr, " %s %.1f %%", tileNames[c], 100.0 * s.tiles[c] / all);
    // Without calls, all is 1 and tiles[0] is 0, which would print 100 %; the last factor makes it
    // 0.
    std::fprintf(stderr, " (2 or more: %.1f %%)\n", 100.0 * (all - s.tiles[0]) / all * (s.calls > 0));
    for (int b = 0; b < numProbes; ++b) {
        if (!s.probeCalls[b])
            continue;
        std::fprintf(stderr, "%s: branch %s in %ld calls, on", name, probeNames[b], s.probeCalls[b]);
        for (int p = 0; p < numIsas; ++p)
            if (s.probePaths[b] >> p & 1)
                std::fprintf(stderr, " %s", isaName(allIsas[p]));
        std::fprintf(stderr, "\n");
    }
}

std::vector<std::string> branchesNotTaken(Module module, std::vector<std::string>* unreachable)
{
    std::vector<std::string> missing;
    for (const Listed& l : listed) {
        if (l.module != module)
            continue;
        // A branch whose path the processor lacks is reported apart and never counts as missing; a
        // null pointer drops that report.
        if (!isaSupported(l.needs)) {
            if (unreachable)
                unreachable->push_back(std::string(probeNames[static_cast<int>(l.probe)]) + " (needs the " +
                                       isaName(l.needs) + " path)");
            continue;
        }
        if (!stats[module].probeCalls[static_cast<int>(l.probe)])
            missing.push_back(probeNames[static_cast<int>(l.probe)]);
    }
    return missing;
}

bool printReach(Module module)
{
    std::vector<std::string> unreachable;
    std::vector<std::string> missing = branchesNotTaken(module, &unreachable);
    // A supported path that completed no call counts as missing even if every listed branch was
    // taken elsewhere.
    for (int p = 0; p < numIsas; ++p)
        if (isaSupported(allIsas[p]) && !stats[module].onPath[p])
            missing.push_back(std::string("(no call on the ") + isaName(allIsas[p]) + " path)");
    std::string line = std::string("reach ") + moduleName(module) + ": ";
    if (missing.empty()) {
        line += "every listed branch taken";
    } else {
        line += "never taken:";
        for (const std::string& m : missing)
            line += " " + m;
    }
    if (!unreachable.empty()) {
        line += "; not checked on this processor:";
        for (const std::string& u : unreachable)
            line += " " + u;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return missing.empty();
}

}  // namespace fuzzcall

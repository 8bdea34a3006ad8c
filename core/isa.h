// The instruction-set paths: their names, the run-time test of what the
// processor has, and the one choice of path that a process makes.
//
// Every kernel source is compiled once per path, with that path's
// instruction set (core/path.h, cmake/flags.txt), into a per-path entry
// such as pairtableOn<Isa::avx2>; each kernel's dispatch function calls the
// entry of the path asked for. Every path gives the same bits.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define MRF_X86 1
#else
#define MRF_X86 0
#endif

// The paths, slowest first: plain C++ lanes (any processor), SSE2 (every
// x86-64 processor), then, taken at run time where the processor has them,
// AVX2 with FMA, AVX-512 (F, BW, DQ and VL) and AVX-512 with VNNI's 16-bit
// dot product. FMA serves one exact form of a subtraction alone
// (mulPipeDifference in core/lanes.h); every AVX-512F processor has it. The kernels that gain nothing from 64-byte vectors keep 32-byte
// ones on the two AVX-512 paths (core/path.h).
enum class Isa { portable, sse2, avx2, avx512, avx512vnni };

#if MRF_X86
constexpr Isa allIsas[] = {Isa::portable, Isa::sse2, Isa::avx2, Isa::avx512, Isa::avx512vnni};
#else
constexpr Isa allIsas[] = {Isa::portable};
#endif

// The name of a path, as MRFCOST_ISA takes it.
const char* isaName(Isa isa);

// The names MRFCOST_ISA takes, for messages: "portable, sse2, ...".
const char* isaNames();

// Whether this processor (and its operating system) runs the given path.
bool isaSupported(Isa isa);

// The fastest path this processor runs.
Isa bestIsa();

// The path that the environment variable MRFCOST_ISA, set to `asked`
// (null or empty when unset), chooses on a processor whose fastest path is
// `best`: the named path, but never above best. known is false for a name
// that is not a path's; the path is then best.
struct PathChoice {
    Isa isa;
    bool known;
};
PathChoice choosePath(const char* asked, Isa best);

// The choice of this process, made on the first call from MRFCOST_ISA and
// the processor, and never changed afterwards.
PathChoice processPath();

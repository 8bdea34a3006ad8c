// What the lane code knows of its path: the vector types and widths, and
// the operations that have no generic vector form. Each kernel source is
// compiled once per path, with MRF_PATH naming the path and the path's
// instruction-set flags (cmake/flags.txt); everything in that file is then
// that path's code, and the path's traits are PathLanes<pathIsa>.
//
// The lane code is written once with the compiler's generic vector types;
// besides them it needs only plain C++, so the portable path builds for any
// processor (arm64 among them, where the vectors become NEON registers).
// Every path gives the same bits: each lane does one rounded subtraction,
// product and addition per term, and the build disables contraction into
// fused multiply-add.
//
// Everything here and in the headers of the lane code has internal linkage
// (an unnamed namespace), so that each path's file keeps its own copy of
// every helper, compiled for its own instruction set: an inline function
// shared between files could be linked from a wider path's file into a
// narrower path's.
//
// Adding a path: its flags in cmake/flags.txt, an enumerator in core/isa.h
// with its name and processor test, a traits struct and PathLanes entry
// here, and a case in each kernel's dispatch.
#pragma once

#include "isa.h"

#if MRF_X86
#include <immintrin.h>
#endif

// Forces a helper into its caller.
#define LANES_INLINE inline __attribute__((always_inline))

// Asks for the cache line holding p to be fetched for reading.
#define LANES_PREFETCH(p) __builtin_prefetch(p)

// A function of its own, with everything it calls inlined into it except
// other such functions: a kernel hands each heavy piece to one, since
// compilers handle many mid-sized functions far better than one huge one.
#define LANES_ROOT __attribute__((flatten, noinline))

#ifdef MRF_PATH
// The path this file is compiled for.
constexpr Isa pathIsa = Isa::MRF_PATH;
#endif

namespace {

// The vector types and widths of a path whose registers hold `bytes`:
// double vectors of `lanes` elements, the width of a tile of overlap
// buffers (eight such vectors), and the 16-bit and 32-bit integer vectors
// of the same size. A path adds the multiply-add of neighbouring 16-bit
// lanes, added to a sum modulo 2^32 (addSquarePairs), and where byteDots
// says so the dot product of four bytes (addByteDots).
template <int bytes>
struct VectorsOf {
    typedef double Vec __attribute__((vector_size(bytes)));
    typedef short Words __attribute__((vector_size(bytes)));
    typedef int Ints __attribute__((vector_size(bytes)));
    typedef long long Longs __attribute__((vector_size(bytes)));
    typedef unsigned short UWords __attribute__((vector_size(bytes)));  // for sums modulo 2^16 and 2^32
    typedef unsigned UInts __attribute__((vector_size(bytes)));
    typedef int HalfInts __attribute__((vector_size(bytes / 2)));  // one int per double lane
    static constexpr bool byteDots = false;  // see Avx512VnniPath
    static constexpr int lanes = bytes / static_cast<int>(sizeof(double));
    static constexpr int words = bytes / static_cast<int>(sizeof(short));  // 16-bit lanes
    static constexpr int tileWidth = 8 * lanes;
    // Vector registers, as x86 has them before AVX-512 (8 in 32-bit code).
    static constexpr int registers = sizeof(void*) == 8 ? 16 : 8;
};

// The portable path: two doubles a vector, the multiply-add written out
// lane by lane.
struct PortablePath : VectorsOf<16> {
    // Modulo 2^32, as the x86 instruction: a lane whose sum is thrown
    // away may hold any 16-bit values.
    static LANES_INLINE void addSquarePairs(Ints& acc, const Words& d)
    {
        for (int e = 0; e < 4; ++e) {
            const unsigned a = d[2 * e] * d[2 * e], b = d[2 * e + 1] * d[2 * e + 1];
            acc[e] = static_cast<int>(static_cast<unsigned>(acc[e]) + a + b);
        }
    }
};

#ifdef __SSE2__
struct Sse2Path : VectorsOf<16> {
    static LANES_INLINE void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)((UInts)acc + (UInts)__builtin_ia32_pmaddwd128(d, d));
    }
};
#endif

#ifdef __AVX2__
struct Avx2Path : VectorsOf<32> {
    static LANES_INLINE void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)((UInts)acc + (UInts)__builtin_ia32_pmaddwd256(d, d));
    }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
#define MRF_HAS_AVX512 1
struct Avx512Path : VectorsOf<64> {
    static constexpr int registers = sizeof(void*) == 8 ? 32 : 8;
    static LANES_INLINE void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)((UInts)acc + (UInts)_mm512_madd_epi16((__m512i)d, (__m512i)d));
    }
};

#ifdef __AVX512VNNI__
// With VNNI, one instruction squares and adds.
struct Avx512VnniPath : VectorsOf<64> {
    static constexpr int registers = sizeof(void*) == 8 ? 32 : 8;
    static LANES_INLINE void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)_mm512_dpwssd_epi32((__m512i)acc, (__m512i)d, (__m512i)d);
    }
    // Adds to each 32-bit lane the products of its four bytes in u, taken
    // as unsigned, with its four bytes in s, taken as signed, modulo 2^32.
    static constexpr bool byteDots = true;
    static LANES_INLINE void addByteDots(Ints& acc, const Words& u, const Words& s)
    {
        acc = (Ints)_mm512_dpbusd_epi32((__m512i)acc, (__m512i)u, (__m512i)s);
    }
};

// AVX2's 32-byte vectors where the processor has AVX-512 with VNNI, for
// the kernels that do not gain from 64-byte ones: VNNI's vpdpwssd on ymm
// registers (AVX512VL) squares and adds two 16-bit differences into the
// sum itself, and the compiler has AVX-512's registers, narrowing
// conversions and two-source shuffles at this width.
struct Avx2VnniPath : VectorsOf<32> {
    static constexpr int registers = sizeof(void*) == 8 ? 32 : 8;
    static LANES_INLINE void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)_mm256_dpwssd_epi32((__m256i)acc, (__m256i)d, (__m256i)d);
    }
};
#endif
#endif

// The traits of each path: Wide for the kernels that gain from 64-byte
// vectors, Narrow for those that keep 32-byte ones. Measured on AMD Zen 4
// and Zen 5, pairtable's tiles of labels and the whole-number tables
// (core/wholetable.h) run 10 to 80 % faster on 64-byte vectors, while
// minpaircost's bounded tiles prune in coarser steps and unarycost gathers
// each lane's value alone; those two run no faster there, or slower.
template <Isa isa>
struct PathLanes;

template <>
struct PathLanes<Isa::portable> {
    typedef PortablePath Wide, Narrow;
};

#ifdef __SSE2__
template <>
struct PathLanes<Isa::sse2> {
    typedef Sse2Path Wide, Narrow;
};
#endif

#ifdef __AVX2__
template <>
struct PathLanes<Isa::avx2> {
    typedef Avx2Path Wide, Narrow;
};
#endif

#ifdef MRF_HAS_AVX512
template <>
struct PathLanes<Isa::avx512> {
    typedef Avx512Path Wide;
    typedef Avx2Path Narrow;
};

#ifdef __AVX512VNNI__
template <>
struct PathLanes<Isa::avx512vnni> {
    typedef Avx512VnniPath Wide;
    typedef Avx2VnniPath Narrow;
};
#endif
#endif

// The widest tile of any path, for buffers sized before a path is chosen.
constexpr int maxTileWidth = 64;
static_assert(VectorsOf<64>::tileWidth <= maxTileWidth, "maxTileWidth is the widest tile");

}  // namespace

#ifdef MRF_PATH
static_assert(sizeof(PathLanes<pathIsa>) > 0, "this file is compiled without its path's instruction-set flags");
#endif

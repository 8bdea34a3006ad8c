// The one place that knows instruction sets and compilers: the attributes
// the lane code needs, the run-time test of what the processor has, one
// traits type per path, and the dispatch that runs a kernel body compiled
// for the path chosen.
//
// A kernel is written once, as a template over a path's traits. onPath
// instantiates a body for the path asked for inside a function compiled
// for that instruction set, and flattens everything the body calls into
// that function, so the generic vector code becomes that path's
// instructions. Such a function is never inlined itself: a kernel body can
// hand each heavy piece to Path::run, which makes it a function of its own
// (compilers handle many mid-sized functions far better than one huge one).
// Every path gives the same bits: each lane does one rounded subtraction,
// product and addition per term, and no FMA instruction set is ever
// enabled.
//
// Adding a path: one traits struct with its run function, one enumerator
// with its name and processor test, and one case in onPath; wideVectors
// says which kernels take the 64-byte paths.
//
// Besides the GCC/clang vector extensions, the code needs only plain C++,
// so the portable path builds for any processor (arm64 among them, where
// the vectors become NEON registers). The x86 paths exist only where the
// compiler targets x86.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define MRF_X86 1
#include <immintrin.h>
#else
#define MRF_X86 0
#endif

// Forces a helper into its caller, so that it is compiled for the caller's
// instruction set.
#define LANES_INLINE inline __attribute__((always_inline))

// Asks for the cache line holding p to be fetched for reading.
#define LANES_PREFETCH(p) __builtin_prefetch(p)

// The processor tests of the paths, slowest first: plain C++ lanes (any
// processor), SSE2 (every x86-64 processor), then, taken at run time where
// the processor has them, AVX2, AVX-512 (F, BW, DQ and VL) and AVX-512
// with VNNI's 16-bit dot product (for the kernels that keep 32-byte
// vectors, AVX2's lanes with VNNI).
enum class Isa { portable, sse2, avx2, avx512, avx512vnni };

#if MRF_X86
constexpr Isa allIsas[] = {Isa::portable, Isa::sse2, Isa::avx2, Isa::avx512, Isa::avx512vnni};
#else
constexpr Isa allIsas[] = {Isa::portable};
#endif

inline const char* isaName(Isa isa)
{
    switch (isa) {
    case Isa::avx512vnni: return "avx512vnni";
    case Isa::avx512: return "avx512";
    case Isa::avx2: return "avx2";
    case Isa::sse2: return "sse2";
    case Isa::portable: break;
    }
    return "portable";
}

// Whether this build and processor (and its operating system) run the
// given path. A build with MRF_NO_AVX512 defined never takes an AVX-512
// path; one with MRF_NO_AVX2 takes neither those nor AVX2.
#if defined(MRF_NO_AVX2) && !defined(MRF_NO_AVX512)
#define MRF_NO_AVX512 1
#endif
inline bool isaSupported(Isa isa)
{
#if MRF_X86
    __builtin_cpu_init();
#endif
    switch (isa) {
    case Isa::avx512vnni:
#if MRF_X86 && !defined(MRF_NO_AVX512)
        return isaSupported(Isa::avx512) && __builtin_cpu_supports("avx512vnni");
#else
        return false;
#endif
    case Isa::avx512:
#if MRF_X86 && !defined(MRF_NO_AVX512)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
        return false;
#endif
    case Isa::avx2:
#if MRF_X86 && !defined(MRF_NO_AVX2)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case Isa::sse2: return MRF_X86;
    case Isa::portable: break;
    }
    return true;
}

// The fastest path this processor runs.
inline Isa bestIsa()
{
    Isa best = Isa::portable;
    for (Isa isa : allIsas)
        if (isaSupported(isa))
            best = isa;
    return best;
}

// The function compiled for a path that runs body(path) with everything it
// calls flattened into it.
#define LANES_ROOT __attribute__((flatten, noinline))

// What a kernel knows of its path: double vectors of `lanes` elements, the
// width of a tile of overlap buffers (eight such vectors), the 16-bit and
// 32-bit integer vectors of the same size, the operations that have no
// generic vector form (the multiply-add of neighbouring 16-bit lanes,
// added to a sum modulo 2^32, addSquarePairs; where byteDots says so, the
// dot product of four bytes addByteDots), and run.
//
// The vector types and widths of a path whose registers hold `bytes`.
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
    static inline void addSquarePairs(Ints& acc, const Words& d)
    {
        for (int e = 0; e < 4; ++e) {
            const unsigned a = d[2 * e] * d[2 * e], b = d[2 * e + 1] * d[2 * e + 1];
            acc[e] = static_cast<int>(static_cast<unsigned>(acc[e]) + a + b);
        }
    }
    template <class Body>
    LANES_ROOT static void run(Body&& body)
    {
        body(PortablePath{});
    }
};

#if MRF_X86
struct Sse2Path : VectorsOf<16> {
    static inline void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)((UInts)acc + (UInts)__builtin_ia32_pmaddwd128(d, d));
    }
    template <class Body>
    LANES_ROOT static void run(Body&& body)
    {
        body(Sse2Path{});
    }
};

struct Avx2Path : VectorsOf<32> {
    __attribute__((target("avx2"))) static inline void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)((UInts)acc + (UInts)__builtin_ia32_pmaddwd256(d, d));
    }
    template <class Body>
    __attribute__((target("avx2"))) LANES_ROOT static void run(Body&& body)
    {
        body(Avx2Path{});
    }
};

// The 64-byte paths. With VNNI, one instruction squares and adds.
#define MRF_AVX512 "avx512f,avx512bw,avx512dq,avx512vl"
struct Avx512Path : VectorsOf<64> {
    static constexpr int registers = sizeof(void*) == 8 ? 32 : 8;
    __attribute__((target(MRF_AVX512))) static inline void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)((UInts)acc + (UInts)_mm512_madd_epi16((__m512i)d, (__m512i)d));
    }
    template <class Body>
    __attribute__((target(MRF_AVX512))) LANES_ROOT static void run(Body&& body)
    {
        body(Avx512Path{});
    }
};

struct Avx512VnniPath : VectorsOf<64> {
    static constexpr int registers = sizeof(void*) == 8 ? 32 : 8;
    __attribute__((target(MRF_AVX512 ",avx512vnni"))) static inline void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)_mm512_dpwssd_epi32((__m512i)acc, (__m512i)d, (__m512i)d);
    }
    // Adds to each 32-bit lane the products of its four bytes in u, taken
    // as unsigned, with its four bytes in s, taken as signed, modulo 2^32.
    static constexpr bool byteDots = true;
    __attribute__((target(MRF_AVX512 ",avx512vnni"))) static inline void addByteDots(Ints& acc, const Words& u,
                                                                                   const Words& s)
    {
        acc = (Ints)_mm512_dpbusd_epi32((__m512i)acc, (__m512i)u, (__m512i)s);
    }
    template <class Body>
    __attribute__((target(MRF_AVX512 ",avx512vnni"))) LANES_ROOT static void run(Body&& body)
    {
        body(Avx512VnniPath{});
    }
};

// AVX2's 32-byte vectors where the processor has AVX-512 with VNNI, for
// the kernels that do not gain from 64-byte ones: VNNI's vpdpwssd on ymm
// registers (AVX512VL) squares and adds two 16-bit differences into the
// sum itself, and the compiler has AVX-512's registers, narrowing
// conversions and two-source shuffles at this width.
struct Avx2VnniPath : VectorsOf<32> {
    static constexpr int registers = sizeof(void*) == 8 ? 32 : 8;
    __attribute__((target(MRF_AVX512 ",avx512vnni"))) static inline void addSquarePairs(Ints& acc, const Words& d)
    {
        acc = (Ints)_mm256_dpwssd_epi32((__m256i)acc, (__m256i)d, (__m256i)d);
    }
    template <class Body>
    __attribute__((target(MRF_AVX512 ",avx512vnni"))) LANES_ROOT static void run(Body&& body)
    {
        body(Avx2VnniPath{});
    }
};

#endif

// The widest tile of any path, for buffers sized before a path is chosen.
constexpr int maxTileWidth = 64;
static_assert(PortablePath::tileWidth <= maxTileWidth, "maxTileWidth is the widest tile");

#if MRF_X86
static_assert(Sse2Path::tileWidth <= maxTileWidth && Avx2Path::tileWidth <= maxTileWidth &&
                  Avx512Path::tileWidth <= maxTileWidth && Avx512VnniPath::tileWidth <= maxTileWidth &&
                  Avx2VnniPath::tileWidth <= maxTileWidth,
              "maxTileWidth is the widest tile");
#endif

// The kernels. On 64-byte vectors (measured on AMD Zen 4 and Zen 5),
// pairtable's tiles of labels and the whole-number tables that pairtable
// and minpaircost share (core/wholetable.h) run 10 to 80 % faster, while
// minpaircost's bounded tiles prune in coarser steps and unarycost gathers
// each lane's value alone; those two run no faster there, or slower, and
// take 32-byte vectors, with VNNI where the processor has it.
enum class Kernel { unarycost, minpaircost, wholeTable, pairtable };

constexpr bool wideVectors(Kernel kernel) { return kernel == Kernel::pairtable || kernel == Kernel::wholeTable; }

// Every kernel has a path for each processor test.
constexpr Isa widestIsa(Kernel) { return Isa::avx512vnni; }

// Calls body(path) with the traits of isa's path for the kernel, compiled
// for it. The build and processor must support isa.
template <Kernel kernel, class Body>
inline void onPath(Isa isa, Body&& body)
{
#if MRF_X86
    if constexpr (wideVectors(kernel)) {
        if (isa >= Isa::avx512vnni)
            return Avx512VnniPath::run(body);
        if (isa >= Isa::avx512)
            return Avx512Path::run(body);
    } else if (isa >= Isa::avx512vnni) {
        return Avx2VnniPath::run(body);
    }
    if (isa >= Isa::avx2)
        return Avx2Path::run(body);
    if (isa >= Isa::sse2)
        return Sse2Path::run(body);
#else
    (void)isa;
#endif
    PortablePath::run(body);
}

// The run-time test of the processor and the process's choice of path.
// Compiled for the baseline instruction set.
#include "core/isa.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

const char* isaName(Isa isa)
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

const char* isaNames()
{
#if MRF_X86
    return "portable, sse2, avx2, avx512, avx512vnni";
#else
    return "portable";
#endif
}

bool isaSupported(Isa isa)
{
#if MRF_X86
    __builtin_cpu_init();
    switch (isa) {
    case Isa::avx512vnni: return isaSupported(Isa::avx512) && __builtin_cpu_supports("avx512vnni");
    case Isa::avx512:
        return isaSupported(Isa::avx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    // The AVX paths take FMA's exact form of a subtraction (core/lanes.h).
    case Isa::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Isa::sse2:
    case Isa::portable: break;
    }
    return true;
#else
    return isa == Isa::portable;
#endif
}

Isa bestIsa()
{
    Isa best = Isa::portable;
    for (Isa isa : allIsas)
        if (isaSupported(isa))
            best = isa;
    return best;
}

PathChoice choosePath(const char* asked, Isa best)
{
    if (!asked || !*asked)
        return {best, true};
    constexpr Isa named[] = {Isa::portable, Isa::sse2, Isa::avx2, Isa::avx512, Isa::avx512vnni};
    for (Isa isa : named)
        if (std::strcmp(asked, isaName(isa)) == 0)
            return {isa < best ? isa : best, true};
    return {best, false};
}

PathChoice processPath()
{
    // Made once and kept: a constant-initialized atomic needs no guard, and
    // a thread that loses the race takes the value that won.
    constexpr int unchosen = -1, unknownName = 0x100;
    static std::atomic<int> chosen{unchosen};
    int v = chosen.load(std::memory_order_acquire);
    if (v == unchosen) {
        const PathChoice c = choosePath(std::getenv("MRFCOST_ISA"), bestIsa());
        const int mine = static_cast<int>(c.isa) | (c.known ? 0 : unknownName);
        v = chosen.compare_exchange_strong(v, mine, std::memory_order_acq_rel) ? mine : v;
    }
    return {static_cast<Isa>(v & ~unknownName), (v & unknownName) == 0};
}

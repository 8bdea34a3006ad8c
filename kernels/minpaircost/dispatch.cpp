// minpaircost on the process's path or a given one: the one place that
// picks the per-path entry. Compiled for the baseline instruction set.
#include "core/kernels.h"

// Turns a run-time Isa value into a call of the matching minpaircostOn template instance, handing
// the arguments and the bool result straight through. The overload without an Isa takes it from
// processPath() and goes through the same switch. False means the scratch memory could not be had.
bool minpaircostOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int L,
                   const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* diff,
                   long long* scratchBytes)
{
    long long unused;
    // The instances write the byte count unconditionally, so a null pointer is swapped for a
    // local.
    long long* bytes = scratchBytes ? scratchBytes : &unused;
    // Nothing here checks that the processor can run isa; that is the caller's duty.
    switch (isa) {
#if MRF_X86
    case Isa::avx512vnni:
        return minpaircostOn<Isa::avx512vnni>(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff, bytes);
    case Isa::avx512:
        return minpaircostOn<Isa::avx512>(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff, bytes);
    case Isa::avx2:
        return minpaircostOn<Isa::avx2>(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff, bytes);
    case Isa::sse2:
        return minpaircostOn<Isa::sse2>(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff, bytes);
#endif
    // Without MRF_X86 every isa value lands here.
    default:
        return minpaircostOn<Isa::portable>(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff, bytes);
    }
}

bool minpaircost(int M, int N, const double* img, int nlab, const double* lab, int L,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* diff,
                 long long* scratchBytes)
{
    return minpaircostOn(processPath().isa, M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff,
                         scratchBytes);
}

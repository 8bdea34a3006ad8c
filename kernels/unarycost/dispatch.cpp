// unarycost on the process's path or a given one: the one place that picks
// the per-path entry. Compiled for the baseline instruction set.
#include "core/kernels.h"

namespace {

// Routes each unarycost entry through one switch that turns the run-time path into a template
// argument. The entries differ in where the path comes from, the caller or processPath(), and in
// the wholeOnly flag they pass down. The per-path result comes back through here, and each entry
// decides whether its caller sees it.
bool unarycostPath(Isa isa, int M, int N, const double* img, const double* patch, const unsigned char* mask,
                   int nlab, const double* lab, int gap, double* diff, bool wholeOnly)
{
    switch (isa) {
#if MRF_X86
    case Isa::avx512vnni:
        return unarycostOn<Isa::avx512vnni>(M, N, img, patch, mask, nlab, lab, gap, diff, wholeOnly);
    case Isa::avx512: return unarycostOn<Isa::avx512>(M, N, img, patch, mask, nlab, lab, gap, diff, wholeOnly);
    case Isa::avx2: return unarycostOn<Isa::avx2>(M, N, img, patch, mask, nlab, lab, gap, diff, wholeOnly);
    case Isa::sse2: return unarycostOn<Isa::sse2>(M, N, img, patch, mask, nlab, lab, gap, diff, wholeOnly);
#endif
    // Takes Isa::portable, and the x86 values as well when MRF_X86 is off.
    default: return unarycostOn<Isa::portable>(M, N, img, patch, mask, nlab, lab, gap, diff, wholeOnly);
    }
}

}  // namespace

void unarycostOn(Isa isa, int M, int N, const double* img, const double* patch, const unsigned char* mask,
                 int nlab, const double* lab, int gap, double* diff)
{
    unarycostPath(isa, M, N, img, patch, mask, nlab, lab, gap, diff, false);
}

// The one entry that passes wholeOnly as true, and the one that hands the per-path result to its
// caller.
bool unarycostWholeOn(Isa isa, int M, int N, const double* img, const double* patch, const unsigned char* mask,
                      int nlab, const double* lab, int gap, double* diff)
{
    return unarycostPath(isa, M, N, img, patch, mask, nlab, lab, gap, diff, true);
}

void unarycost(int M, int N, const double* img, const double* patch, const unsigned char* mask, int nlab,
               const double* lab, int gap, double* diff)
{
    unarycostPath(processPath().isa, M, N, img, patch, mask, nlab, lab, gap, diff, false);
}

// pairtable on the process's path or a given one: the one place that picks
// the per-path entry. Compiled for the baseline instruction set.
#include "core/kernels.h"

// Turns a path known at run time into a call of the matching template instance, passing the
// arguments and the result through. A caller may name the path, or leave it to processPath(),
// which then goes through the same switch. A false result means scratch memory could not be had,
// and pot may already hold some costs.
bool pairtableOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot,
                 long long* scratchBytes)
{
    long long unused;
    // The per-path entry stores its byte count without a null test, so a null scratchBytes is
    // replaced by a local. With no labels on either side nothing is stored.
    long long* bytes = scratchBytes ? scratchBytes : &unused;
    switch (isa) {
#if MRF_X86
    case Isa::avx512vnni:
        return pairtableOn<Isa::avx512vnni>(M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot,
                                            bytes);
    case Isa::avx512:
        return pairtableOn<Isa::avx512>(M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot, bytes);
    case Isa::avx2:
        return pairtableOn<Isa::avx2>(M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot, bytes);
    case Isa::sse2:
        return pairtableOn<Isa::sse2>(M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot, bytes);
#endif
    // Without MRF_X86 the x86 values end here too.
    default:
        return pairtableOn<Isa::portable>(M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot,
                                          bytes);
    }
}

bool pairtable(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
               const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot,
               long long* scratchBytes)
{
    return pairtableOn(processPath().isa, M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot,
                       scratchBytes);
}

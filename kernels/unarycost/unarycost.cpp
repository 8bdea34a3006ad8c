// unarycost: the data term of one node. For every candidate label, the sum of
// squared differences between the label's window and the node's target
// patch over the pixels that a logical mask selects, all three channels.
// Compiled once per path (core/path.h).
#include "core/path.h"
#include "core/kernels.h"
#include "core/lanes.h"
#include "kernels/unarycost/doubles.h"
#include "kernels/unarycost/whole.h"

// Whole-number calls take the integer path where it is worth its
// conversion, the others the double path.
template <Isa isa>
LANES_ROOT bool unarycostOn(int M, int N, const double* img, const double* patch, const unsigned char* mask,
                            int nlab, const double* lab, int gap, double* diff, bool wholeOnly)
{
    typedef typename PathLanes<isa>::Narrow Path;
    if (nlab <= 0)
        return true;
    const UnaryCall u = {M, N, img, patch, mask, nlab, lab, gap, diff};
    if (unaryWhole<Path, typename PathLanes<isa>::Wide>(u, wholeOnly))
        return true;
    if (wholeOnly)
        return false;
    prefetchRegion(img, M, N, gap, nlab, lab);
    unaryDoubles<Path, typename PathLanes<isa>::Wide>(u, nlab, lab, diff);
    return true;
}

template bool unarycostOn<pathIsa>(int M, int N, const double* img, const double* patch, const unsigned char* mask,
                                   int nlab, const double* lab, int gap, double* diff, bool wholeOnly);

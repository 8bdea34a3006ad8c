// The host's entry to minpaircost: checks the arguments, creates the result
// and calls the kernel.
#include "core/kernels.h"
#include "host/host.h"

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const HostCall call = {"minpaircost", prhs};
    const PairArgs a = pairArgs(call, nlhs, nrhs, "L", onePerLabel);

    double* diff = createResult(plhs, a.nlab);
    long long scratchBytes = 0;
    if (!minpaircost(a.M, a.N, a.img, a.nlab, a.lab, a.nnbrlab, a.neighbourLabels, a.ind1, a.ind2, a.gap, diff,
                     &scratchBytes))
        raiseOutOfMemory(call, scratchBytes);
}

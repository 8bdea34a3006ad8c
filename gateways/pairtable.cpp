// The host's entry to pairtable: checks the arguments, creates the result
// and calls the kernel.
#include "core/kernels.h"
#include "host/host.h"

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const HostCall call = {"pairtable", prhs};
    const PairArgs a = pairArgs(call, nlhs, nrhs, "nnbrlab", onePerPair);

    double* pot = createResult(plhs, a.nlab * a.nnbrlab);
    long long scratchBytes = 0;
    if (!pairtable(a.M, a.N, a.img, a.nlab, a.lab, a.nnbrlab, a.neighbourLabels, a.ind1, a.ind2, a.gap, pot,
                     &scratchBytes))
        raiseOutOfMemory(call, scratchBytes);
}

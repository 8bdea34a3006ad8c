// The host's entry to unarycost: checks the arguments, creates the result
// and calls the kernel.
#include "core/kernels.h"
#include "host/args.h"
#include "host/host.h"

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const HostCall call = {"unarycost", prhs};
    checkCallShape(call, nlhs, nrhs, UNARY_NUM_IN);
    const int M = scalarArg(call, UNARY_M, "M");
    const int N = scalarArg(call, UNARY_N, "N");
    const int nlab = scalarArg(call, UNARY_NLAB, "nlab");
    const int gap = scalarArg(call, UNARY_GAP, "gap");
    const Geometry g = checkGeometry(call, M, N, gap, UNARY_GAP);
    const double* img = doubleArg(call, UNARY_IMG, "img", exactly, 3LL * g.numPix, "3 x M x N");
    const double* patch = doubleArg(call, UNARY_PATCH, "patch", exactly, 3LL * g.numPixPatch,
                                    "3 x (2 x gap + 1)^2");
    const unsigned char* mask = logicalArg(call, UNARY_MASK, "mask", g.numPixPatch, "(2 x gap + 1)^2");
    const double* lab = doubleArg(call, UNARY_LAB, "lab", atLeast, nlab, "nlab");
    checkLabels(call, UNARY_LAB, "lab", lab, nlab, g);
    checkPath(call);

    double* diff = createResult(plhs, nlab);
    unarycost(M, N, img, patch, mask, nlab, lab, gap, diff);
}

// unarycost: the data term of one node. For every candidate label, the sum of
// squared differences between the label's window and the node's target
// patch over the pixels that a logical mask selects, all three channels.
#include "core/host.h"
#include "core/kernels.h"
#include "core/patch.h"

void unarycost(int M, int N, const double* img, const double* patch, const unsigned char* mask,
               int nlab, const double* lab, int gap, double* diff)
{
    const int numPix = M * N;
    const int sizePatch = 2 * gap + 1;
    const int numPixPatch = sizePatch * sizePatch;
    for (int l = 0; l < nlab; ++l) {
        int x, y;
        decodeLabel(lab[l], M, x, y);
        double patchErr = 0.0;
        // One running sum in walk order, channels 0, 1, 2 per pixel.
        walkWindow(x, y, gap, M, [&](int ndxPatch, int ndxMask) {
            if (mask[ndxMask] == 0)
                return;
            for (int k = 0; k < 3; ++k) {
                const double err = img[ndxPatch + k * numPix] - patch[ndxMask + k * numPixPatch];
                patchErr = patchErr + err * err;
            }
        });
        diff[l] = patchErr;
    }
}

enum { IN_M, IN_N, IN_IMG, IN_PATCH, IN_MASK, IN_NLAB, IN_LAB, IN_GAP, NUM_IN };

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const Call call = {"unarycost", prhs};
    checkCallShape(call, nlhs, nrhs, NUM_IN);
    const int M = scalarArg(call, IN_M, "M");
    const int N = scalarArg(call, IN_N, "N");
    const int nlab = scalarArg(call, IN_NLAB, "nlab");
    const int gap = scalarArg(call, IN_GAP, "gap");
    const Geometry g = checkGeometry(call, M, N, gap, IN_GAP);
    const double* img = doubleArg(call, IN_IMG, "img", exactly, 3LL * g.numPix, "3 x M x N");
    const double* patch = doubleArg(call, IN_PATCH, "patch", exactly, 3LL * g.numPixPatch,
                                    "3 x (2 x gap + 1)^2");
    const unsigned char* mask = logicalArg(call, IN_MASK, "mask", g.numPixPatch, "(2 x gap + 1)^2");
    const double* lab = doubleArg(call, IN_LAB, "lab", atLeast, nlab, "nlab");
    checkLabels(call, IN_LAB, "lab", lab, nlab, g);

    double* diff = createResult(plhs, nlab);
    unarycost(M, N, img, patch, mask, nlab, lab, gap, diff);
}

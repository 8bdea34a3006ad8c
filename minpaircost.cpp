// minpaircost: for every candidate label of a node, the smallest overlap cost
// against any candidate label of one neighbouring node, never above 1e9.
// ind2 marks the shared region in the node's windows, ind1 in the
// neighbour's.
#include <cstdlib>

#include "core/host.h"
#include "core/kernels.h"
#include "core/patch.h"

bool minpaircost(int M, int N, const double* img, int nlab, const double* lab, int L,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                 double* diff)
{
    const int numPix = M * N;
    const int sizeOverlap = overlapSize(gap);
    double* patch1 = static_cast<double*>(std::malloc(3 * sizeof(double) * sizeOverlap));
    double* patch2 = static_cast<double*>(std::malloc(3 * sizeof(double) * sizeOverlap));
    if (!patch1 || !patch2) {
        std::free(patch1);
        std::free(patch2);
        return false;
    }
    for (int l = 0; l < nlab; ++l) {
        int x, y;
        decodeLabel(lab[l], M, x, y);
        maskedGather(img, numPix, M, x, y, gap, ind2, patch1);
        double minErr = 1e9;
        for (int k = 0; k < L; ++k) {
            int xx, yy;
            decodeLabel(neighbourLabels[k], M, xx, yy);
            maskedGather(img, numPix, M, xx, yy, gap, ind1, patch2);
            const double err = patchErr(patch1, patch2, sizeOverlap);
            if (minErr > err)  // false for NaN, so NaN costs never win
                minErr = err;
        }
        diff[l] = minErr;
    }
    std::free(patch1);
    std::free(patch2);
    return true;
}

enum { IN_M, IN_N, IN_IMG, IN_NLAB, IN_LAB, IN_L, IN_NEIGHBOURLABELS, IN_IND1, IN_IND2, IN_GAP, NUM_IN };

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const Call call = {"minpaircost", prhs};
    checkCallShape(call, nlhs, nrhs, NUM_IN);
    const int M = scalarArg(call, IN_M, "M");
    const int N = scalarArg(call, IN_N, "N");
    const int nlab = scalarArg(call, IN_NLAB, "nlab");
    const int L = scalarArg(call, IN_L, "L");
    const int gap = scalarArg(call, IN_GAP, "gap");
    const Geometry g = checkGeometry(call, M, N, gap, IN_GAP);
    const double* img = doubleArg(call, IN_IMG, "img", exactly, 3LL * g.numPix, "3 x M x N");
    const double* lab = doubleArg(call, IN_LAB, "lab", atLeast, nlab, "nlab");
    const double* neighbourLabels =
        doubleArg(call, IN_NEIGHBOURLABELS, "neighbourLabels", atLeast, L, "L");
    const double* ind1 = doubleArg(call, IN_IND1, "ind1", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    const double* ind2 = doubleArg(call, IN_IND2, "ind2", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    checkMaskSelects(call, IN_IND1, "ind1", ind1, g);
    checkMaskSelects(call, IN_IND2, "ind2", ind2, g);
    checkLabels(call, IN_LAB, "lab", lab, nlab, g);
    if (nlab > 0)  // neighbour labels are decoded only for a node label
        checkLabels(call, IN_NEIGHBOURLABELS, "neighbourLabels", neighbourLabels, L, g);

    double* diff = createResult(plhs, nlab);
    if (!minpaircost(M, N, img, nlab, lab, L, neighbourLabels, ind1, ind2, gap, diff))
        raiseOutOfMemory(call, 6LL * sizeof(double) * g.sizeOverlap);
}

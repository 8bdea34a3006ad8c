// pairtable: the pairwise term between a node and one neighbour, the overlap
// cost of every pair of their candidate labels, node label running fastest.
// ind1 marks the shared region in the node's windows, ind2 in the
// neighbour's.
#include <cstdlib>

#include "core/host.h"
#include "core/kernels.h"
#include "core/patch.h"

bool pairtable(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
               const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
               double* pot)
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
        maskedGather(img, numPix, M, x, y, gap, ind1, patch1);
        for (int k = 0; k < nnbrlab; ++k) {
            int xx, yy;
            decodeLabel(neighbourLabels[k], M, xx, yy);
            maskedGather(img, numPix, M, xx, yy, gap, ind2, patch2);
            pot[k * nlab + l] = patchErr(patch1, patch2, sizeOverlap);
        }
    }
    std::free(patch1);
    std::free(patch2);
    return true;
}

enum { IN_M, IN_N, IN_IMG, IN_NLAB, IN_LAB, IN_NNBRLAB, IN_NEIGHBOURLABELS, IN_IND1, IN_IND2, IN_GAP, NUM_IN };

MEX_ENTRY mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const Call call = {"pairtable", prhs};
    checkCallShape(call, nlhs, nrhs, NUM_IN);
    const int M = scalarArg(call, IN_M, "M");
    const int N = scalarArg(call, IN_N, "N");
    const int nlab = scalarArg(call, IN_NLAB, "nlab");
    const int nnbrlab = scalarArg(call, IN_NNBRLAB, "nnbrlab");
    const int gap = scalarArg(call, IN_GAP, "gap");
    if (static_cast<long long>(nlab) * nnbrlab > 2147483647LL)
        raiseError(call, tooLarge,
                   "arguments %d and %d (nlab, nnbrlab): expected a table of at most 2147483647 costs, got %d x %d",
                   IN_NLAB + 1, IN_NNBRLAB + 1, nlab, nnbrlab);
    const Geometry g = checkGeometry(call, M, N, gap, IN_GAP);
    const double* img = doubleArg(call, IN_IMG, "img", exactly, 3LL * g.numPix, "3 x M x N");
    const double* lab = doubleArg(call, IN_LAB, "lab", atLeast, nlab, "nlab");
    const double* neighbourLabels =
        doubleArg(call, IN_NEIGHBOURLABELS, "neighbourLabels", atLeast, nnbrlab, "nnbrlab");
    const double* ind1 = doubleArg(call, IN_IND1, "ind1", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    const double* ind2 = doubleArg(call, IN_IND2, "ind2", exactly, g.numPixPatch, "(2 x gap + 1)^2");
    checkMaskSelects(call, IN_IND1, "ind1", ind1, g);
    checkMaskSelects(call, IN_IND2, "ind2", ind2, g);
    checkLabels(call, IN_LAB, "lab", lab, nlab, g);
    if (nlab > 0)  // neighbour labels are decoded only for a node label
        checkLabels(call, IN_NEIGHBOURLABELS, "neighbourLabels", neighbourLabels, nnbrlab, g);

    double* pot = createResult(plhs, nlab * nnbrlab);
    if (!pairtable(M, N, img, nlab, lab, nnbrlab, neighbourLabels, ind1, ind2, gap, pot))
        raiseOutOfMemory(call, 6LL * sizeof(double) * g.sizeOverlap);
}

// A deliberately simple copy of the three cost algorithms, written as they
// read: one scalar running sum per cost, every window walked and every mask
// element tested per gather. The differential tests compare the fast
// kernels with it bit for bit, the entry-point table and the fuzz targets
// take their expected results from it; it shares no code with the kernels.
#pragma once

#include <vector>

namespace oracle {

// Labels count pixels from 1 down the columns, and the cast drops any fraction. With M = 6, label
// 17.9 becomes p = 16, so x = 16 % 6 + 1 = 5 (row) and y = 16 / 6 + 1 = 3 (column).
inline void decode(double label, int M, int& x, int& y)
{
    const int p = static_cast<int>(label) - 1;
    x = p % M + 1;
    y = p / M + 1;
}

// Packs the selected pixels into three planes of sizeOverlap slots each, in column-major window
// order. Nothing is bounds-checked: the window must lie inside the image, and the mask may select
// at most (gap + 1) * (2 * gap + 1) elements, or one plane spills into the next.
inline void gather(const double* img, int numPix, int M, int x, int y, int gap, const double* mask,
                   double* buf)
{
    const int sizePatch = 2 * gap + 1;
    const int sizeOverlap = (gap + 1) * sizePatch;
    int ndx = 0;
    for (int jmask = 1; jmask <= sizePatch; ++jmask) {
        for (int imask = 1; imask <= sizePatch; ++imask) {
            const int i = x - gap + imask - 1;
            const int j = y - gap + jmask - 1;
            const int ndxPatch = (i - 1) + (j - 1) * M;
            // NaN and negative elements select a pixel too; both +0.0 and -0.0 leave it out.
            if (mask[(imask - 1) + (jmask - 1) * sizePatch] != 0.0) {
                buf[ndx] = img[ndxPatch];
                buf[sizeOverlap + ndx] = img[ndxPatch + numPix];
                buf[2 * sizeOverlap + ndx] = img[ndxPatch + 2 * numPix];
                ++ndx;
            }
        }
    }
}

// Adds all of channel 0, then channel 1, then channel 2, following gather's layout. The order
// affects rounding: after a difference of 1e8 the sum is 1e16, and adding a 1 leaves it unchanged.
inline double patchErr(const double* patch1, const double* patch2, int sizeOverlap)
{
    double sum = 0.0;
    for (int w = 0; w < 3 * sizeOverlap; ++w) {
        const double err = patch1[w] - patch2[w];
        sum = sum + err * err;
    }
    return sum;
}

inline void unarycost(int M, int N, const double* img, const double* patch, const unsigned char* mask,
                      int nlab, const double* lab, int gap, double* diff)
{
    const int numPix = M * N;
    const int sizePatch = 2 * gap + 1;
    const int numPixPatch = sizePatch * sizePatch;
    for (int l = 0; l < nlab; ++l) {
        int x, y;
        decode(lab[l], M, x, y);
        double patchErr = 0.0;
        for (int jmask = 1; jmask <= sizePatch; ++jmask) {
            for (int imask = 1; imask <= sizePatch; ++imask) {
                const int i = x - gap + imask - 1;
                const int j = y - gap + jmask - 1;
                const int ndxPatch = (i - 1) + (j - 1) * M;
                const int ndxMask = (imask - 1) + (jmask - 1) * sizePatch;
                if (mask[ndxMask] == 0)
                    continue;
                // The channel loop is innermost, so this sum runs pixel by pixel, unlike
                // patchErr's plane by plane; swapping the loops could change the last bits.
                for (int k = 0; k < 3; ++k) {
                    const double err = img[ndxPatch + k * numPix] - patch[ndxMask + k * numPixPatch];
                    patchErr = patchErr + err * err;
                }
            }
        }
        diff[l] = patchErr;
    }
}

inline void minpaircost(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                        const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                        double* diff)
{
    const int numPix = M * N;
    const int sizeOverlap = (gap + 1) * (2 * gap + 1);
    std::vector<double> patch1(3 * sizeOverlap), patch2(3 * sizeOverlap);
    for (int l = 0; l < nlab; ++l) {
        int x, y;
        decode(lab[l], M, x, y);
        // The node takes ind2 and the neighbours ind1, the reverse of pairtable.
        gather(img, numPix, M, x, y, gap, ind2, patch1.data());
        // Acts as both start value and ceiling: with no neighbour labels, or only costs of 1e9 and
        // above, the result is 1e9.
        double minErr = 1e9;
        for (int k = 0; k < nnbrlab; ++k) {
            int xx, yy;
            decode(neighbourLabels[k], M, xx, yy);
            gather(img, numPix, M, xx, yy, gap, ind1, patch2.data());
            const double patchErrValue = patchErr(patch1.data(), patch2.data(), sizeOverlap);
            // A NaN cost compares false and is passed over.
            if (minErr > patchErrValue)
                minErr = patchErrValue;
        }
        diff[l] = minErr;
    }
}

inline void pairtable(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                      const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot)
{
    const int numPix = M * N;
    const int sizeOverlap = (gap + 1) * (2 * gap + 1);
    std::vector<double> patch1(3 * sizeOverlap), patch2(3 * sizeOverlap);
    for (int l = 0; l < nlab; ++l) {
        int x, y;
        decode(lab[l], M, x, y);
        gather(img, numPix, M, x, y, gap, ind1, patch1.data());
        for (int k = 0; k < nnbrlab; ++k) {
            int xx, yy;
            decode(neighbourLabels[k], M, xx, yy);
            gather(img, numPix, M, xx, yy, gap, ind2, patch2.data());
            // Node labels run fastest: with nlab = 2, the cost for l = 0, k = 1 lands in pot[2].
            pot[k * nlab + l] = patchErr(patch1.data(), patch2.data(), sizeOverlap);
        }
    }
}

}  // namespace oracle

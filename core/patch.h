// The image, label and window model that every cost module shares.
//
// An image of M rows and N columns holds three colour planes of
// numPix = M * N doubles each, column-major. A label is the 1-based linear
// index of a pixel in one plane; it stands for the square window of
// sizePatch = 2 * gap + 1 pixels a side centred on that pixel. Windows are
// always walked column by column, each column top to bottom, which is also
// the storage order of a selection mask. Nothing here checks its inputs:
// callers keep every window inside the image.
#pragma once

// Size of the region two windows share when their centres lie gap apart
// along a row or a column: gap + 1 lines of 2 * gap + 1 pixels.
inline int overlapSize(int gap) { return (gap + 1) * (2 * gap + 1); }

// Label to 1-based row x and column y; a fractional label names the pixel of
// its integer part.
inline void decodeLabel(double label, int M, int& x, int& y)
{
    const int p = static_cast<int>(label) - 1;
    x = p % M + 1;
    y = p / M + 1;
}

// Visits the window centred on (x, y) in walk order and calls
// visit(ndxPatch, ndxMask) for each pixel: ndxPatch is the pixel's offset in
// plane 0 of the image, ndxMask the matching index into a selection mask.
template <class Visit>
inline void walkWindow(int x, int y, int gap, int M, Visit&& visit)
{
    const int sizePatch = 2 * gap + 1;
    for (int jmask = 1; jmask <= sizePatch; ++jmask) {
        const int j = y - gap + jmask - 1;
        for (int imask = 1; imask <= sizePatch; ++imask) {
            const int i = x - gap + imask - 1;
            visit((i - 1) + (j - 1) * M, (imask - 1) + (jmask - 1) * sizePatch);
        }
    }
}

// Copies the three channels of every window pixel that the double mask
// selects (element != 0.0, so NaN selects and -0.0 does not) into the three
// planes of an overlap buffer of 3 * sizeOverlap doubles, packed in walk
// order. The mask must select exactly sizeOverlap pixels.
inline void maskedGather(const double* img, int numPix, int M, int x, int y, int gap,
                         const double* mask, double* buf)
{
    const int sizeOverlap = overlapSize(gap);
    int ndx = 0;
    walkWindow(x, y, gap, M, [&](int ndxPatch, int ndxMask) {
        if (mask[ndxMask] != 0.0) {
            buf[ndx] = img[ndxPatch];
            buf[sizeOverlap + ndx] = img[ndxPatch + numPix];
            buf[2 * sizeOverlap + ndx] = img[ndxPatch + 2 * numPix];
            ++ndx;
        }
    });
}

// Sum of squared differences of two overlap buffers, one term at a time over
// all 3 * sizeOverlap entries in index order.
inline double patchErr(const double* patch1, const double* patch2, int sizeOverlap)
{
    double sum = 0.0;
    for (int w = 0; w < 3 * sizeOverlap; ++w) {
        const double err = patch1[w] - patch2[w];
        sum = sum + err * err;
    }
    return sum;
}

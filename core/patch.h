// The image, label and window model that every cost module shares.
//
// An image of M rows and N columns holds three colour planes of
// numPix = M * N doubles each, column-major. A label is the 1-based linear
// index of a pixel in one plane; it stands for the square window of
// sizePatch = 2 * gap + 1 pixels a side centred on that pixel. Windows are
// always walked column by column, each column top to bottom, which is also
// the storage order of a selection mask. Nothing here checks its inputs:
// callers keep every window inside the image. The overlap buffers that
// compare two windows are built in core/lanes.h.
#pragma once

namespace {

// Size of the region two windows share when their centres lie gap apart
// along a row or a column: gap + 1 lines of 2 * gap + 1 pixels.
inline int overlapSize(int gap) { return (gap + 1) * (2 * gap + 1); }

// Offset of a label's pixel in plane 0 of the image, (x - 1) + (y - 1) * M
// for the row x and column y that decodeLabel gives; a fractional label names
// the pixel of its integer part.
inline int labelOffset(double label) { return static_cast<int>(label) - 1; }

// Label to 1-based row x and column y.
inline void decodeLabel(double label, int M, int& x, int& y)
{
    const int p = labelOffset(label);
    x = p % M + 1;
    y = p / M + 1;
}

// The 0-based row r and column c of a plane-0 offset, without a division:
// with invM = 1.0 / M, the column off / M is exact for offsets far below
// 2^51, since (off + 0.5) / M lies at least 0.5 / M from a whole number.
inline void offsetPlace(int off, int M, double invM, int& r, int& c)
{
    c = static_cast<int>((off + 0.5) * invM);
    r = off - c * M;
}

// The rows and columns (0-based) that labels' centres lie in; empty, last
// below first, until labels are added.
struct CentreSpan {
    int rmin, rmax, cmin, cmax;
};

inline CentreSpan emptySpan(int M, int N) { return {M, -1, N, -1}; }

// Widens s by the centres of n labels of an image of M rows.
inline void widenSpan(int M, int n, const double* lab, CentreSpan& s)
{
    const double invM = 1.0 / M;
    for (int l = 0; l < n; ++l) {
        int r, c;
        offsetPlace(labelOffset(lab[l]), M, invM, r, c);
        s.rmin = r < s.rmin ? r : s.rmin;
        s.rmax = r > s.rmax ? r : s.rmax;
        s.cmin = c < s.cmin ? c : s.cmin;
        s.cmax = c > s.cmax ? c : s.cmax;
    }
}

// Visits the window centred on (x, y) in walk order, from mask index `from`
// on, and calls visit(ndxPatch, ndxMask) for each pixel until it returns
// false: ndxPatch is the pixel's offset in plane 0 of the image, ndxMask the
// matching index into a selection mask (from, from + 1, ...).
template <class Visit>
inline void walkWindowFrom(int x, int y, int gap, int M, int from, Visit&& visit)
{
    const int sizePatch = 2 * gap + 1;
    for (int jmask = from / sizePatch + 1; jmask <= sizePatch; ++jmask) {
        const int j = y - gap + jmask - 1;
        for (int imask = jmask == from / sizePatch + 1 ? from % sizePatch + 1 : 1; imask <= sizePatch; ++imask) {
            const int i = x - gap + imask - 1;
            if (!visit((i - 1) + (j - 1) * M, (imask - 1) + (jmask - 1) * sizePatch))
                return;
        }
    }
}

// The whole walk of the window centred on (x, y).
template <class Visit>
inline void walkWindow(int x, int y, int gap, int M, Visit&& visit)
{
    walkWindowFrom(x, y, gap, M, 0, [&](int ndxPatch, int ndxMask) {
        visit(ndxPatch, ndxMask);
        return true;
    });
}

}  // namespace

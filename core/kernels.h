// The kernels of the three modules: plain functions of integers and arrays
// that know nothing of the host. Callers keep to the limits that the entry
// points check (every window inside the image, masks of sizePatch^2 elements,
// each double mask selecting exactly (gap + 1) * (2 * gap + 1) of them).
//
// Each kernel comes three ways: on the process's path (processPath in
// core/isa.h), on a path given at run time (...On(Isa, ...), which the
// processor must support), and as the per-path entry that the kernel's
// source compiles for each path (...On<Isa>(...)), which the other two
// reach through the kernel's dispatch (kernels/NAME/dispatch.cpp).
#pragma once

#include "isa.h"

// diff[l] = masked sum of squared differences between the window of lab[l]
// and the target patch. mask holds one byte per window pixel, nonzero selects.
void unarycost(int M, int N, const double* img, const double* patch, const unsigned char* mask,
               int nlab, const double* lab, int gap, double* diff);

// diff[l] = smallest overlap cost, at most 1e9, of lab[l] (gathered through
// ind2) against every neighbourLabels[k] (gathered through ind1).
// Returns false when its scratch cannot be allocated; diff then holds
// nothing of use, and *scratchBytes (if given) the bytes it asked for.
bool minpaircost(int M, int N, const double* img, int nlab, const double* lab, int L,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                 double* diff, long long* scratchBytes = nullptr);

// pot[k * nlab + l] = overlap cost of lab[l] (gathered through ind1) against
// neighbourLabels[k] (gathered through ind2).
// Returns false when its scratch cannot be allocated; pot then holds
// nothing of use, and *scratchBytes (if given) the bytes it asked for.
bool pairtable(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
               const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
               double* pot, long long* scratchBytes = nullptr);

// The same kernels on one given path.
void unarycostOn(Isa isa, int M, int N, const double* img, const double* patch, const unsigned char* mask,
                 int nlab, const double* lab, int gap, double* diff);
// unarycost's whole-number path alone, however small the call: returns
// false, having written nothing, when the call does not qualify for it or
// its scratch cannot be allocated.
bool unarycostWholeOn(Isa isa, int M, int N, const double* img, const double* patch, const unsigned char* mask,
                      int nlab, const double* lab, int gap, double* diff);
bool minpaircostOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int L,
                   const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                   double* diff, long long* scratchBytes = nullptr);
bool pairtableOn(Isa isa, int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap,
                 double* pot, long long* scratchBytes = nullptr);

// The per-path entries. unarycostOn<isa> with wholeOnly is
// unarycostWholeOn; without, it always returns true. scratchBytes is never
// null here.
template <Isa isa>
bool unarycostOn(int M, int N, const double* img, const double* patch, const unsigned char* mask, int nlab,
                 const double* lab, int gap, double* diff, bool wholeOnly);
template <Isa isa>
bool minpaircostOn(int M, int N, const double* img, int nlab, const double* lab, int L,
                   const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* diff,
                   long long* scratchBytes);
template <Isa isa>
bool pairtableOn(int M, int N, const double* img, int nlab, const double* lab, int nnbrlab,
                 const double* neighbourLabels, const double* ind1, const double* ind2, int gap, double* pot,
                 long long* scratchBytes);

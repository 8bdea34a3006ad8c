// b[i] - a[i] for i < n, plain and by mulPipeDifference (core/lanes.h), on
// one path, in whole vectors of the path's widths (n a multiple of 8
// takes only those).
#pragma once

#include "core/isa.h"

template <Isa isa>
void differencesOn(const double* b, const double* a, int n, double* plain, double* exact);

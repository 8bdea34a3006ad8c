// The register-only bound of the exact term on one path (bench/bound.cpp).
#pragma once

#include "core/isa.h"

struct BoundRates {
    double plain, mulPipes;  // terms per ns: every subtraction plain, or every other on the multiply pipes
    int lanes;
};

// Best of one run of `rounds` rounds of each form.
template <Isa isa>
BoundRates boundRates(long long rounds);

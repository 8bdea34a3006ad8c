// A module that crashes on every call, in one of two ways, to show that the
// test driver reports each crashing case as a failure and runs the rest.
#include "host/host.h"

MEX_ENTRY mexFunction(int, mxArray* plhs[], int nrhs, const mxArray*[])
{
    if (nrhs % 2)
        *static_cast<volatile int*>(nullptr) = 1;  // access violation
    else
        __builtin_trap();  // illegal instruction
    plhs[0] = nullptr;
}

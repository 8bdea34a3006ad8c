// A module that keeps one block of scratch memory from every call, to show
// that the corpus replay sees a module's allocations through its imports.
#include <cstdlib>

#include "host/host.h"

void* volatile kept;

MEX_ENTRY mexFunction(int, mxArray* plhs[], int, const mxArray*[])
{
    kept = std::malloc(64);
    plhs[0] = mxCreateDoubleMatrix_700(1, 1, mxREAL);
}

// A small stand-in for the host: the array library (libmx) and the error
// call (libmex) that the modules link against, plus what tests need to make
// arrays and to call a module's mexFunction the way a host does.
//
// Arrays are plain structs holding any class, shape, complexity and
// sparsity flag, stored densely. An error raised inside thCall leaves the
// module by longjmp, as a host abandons a call, and frees every array that
// the call created. All call state is per thread, so threads may call
// modules at the same time.
#pragma once
#include <stddef.h>

#ifdef _WIN32
#ifdef TESTHOST_BUILD
#define TH_API __declspec(dllexport)
#else
#define TH_API __declspec(dllimport)
#endif
#else
#define TH_API __attribute__((visibility("default")))
#endif

extern "C" {
typedef struct mxArray_tag mxArray;

enum thClass { thDOUBLE, thSINGLE, thINT32, thUINT8, thLOGICAL, thCHAR, thCELL };

typedef void (*thMexFunction)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// A new zero-filled array.
TH_API mxArray* thCreate(int cls, int ndims, const size_t* dims, bool complex, bool sparse);
// Element i of the real part, set from a double (converted to the class).
TH_API void thSet(mxArray* a, size_t i, double v);
// Element i of the real part as a double.
TH_API double thGet(const mxArray* a, size_t i);
TH_API int thClassOf(const mxArray* a);
TH_API void thDestroy(mxArray* a);
// Arrays alive right now, over all threads.
TH_API long thLiveArrays(void);

// Calls f as a host does. Returns 0 when it returned, 1 when it raised an
// error, whose identifier and message are then copied out.
TH_API int thCall(thMexFunction f, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], char* id,
                  size_t idSize, char* msg, size_t msgSize);

// Used by thCall: arrays that mxCreateDoubleMatrix_700 makes between begin
// and end belong to the call; end(failed) frees them all when the call
// failed, and otherwise those that are not in keep[0..nkeep-1].
TH_API void thBeginCall(void);
TH_API void thEndCall(int failed, mxArray* const* keep, int nkeep);
}

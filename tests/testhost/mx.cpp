// libmx of the test host: the array calls that the modules use.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define TESTHOST_BUILD
#include "testhost.h"

// Arrays for modules under test, kept on the C heap with element storage chosen by class and a
// separate imaginary block for complex ones. Every array starts in thCreate and ends in thDestroy,
// which together keep a process-wide count of live arrays. Between thBeginCall and thEndCall,
// matrices made through mxCreateDoubleMatrix_700 are also listed for the current thread, and
// thEndCall destroys those not handed back as results. Arrays made directly with thCreate are not
// listed, so their creator must destroy them.
struct mxArray_tag {
    int cls;
    bool complex;
    bool sparse;
    std::vector<size_t> dims;
    size_t numel;
    void* re;
    void* im;
};

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

static std::atomic<long> live(0);
// Per thread, so concurrent calls keep separate lists; thBeginCall, the module's creations and
// thEndCall must therefore run on the same thread.
static thread_local std::vector<mxArray*>* callArrays = nullptr;

static size_t elementSize(int cls)
{
    switch (cls) {
    case thDOUBLE: return 8;
    case thSINGLE: return 4;
    case thINT32: return 4;
    case thUINT8: return 1;
    case thLOGICAL: return 1;
    case thCHAR: return 2;
    default: return sizeof(void*);
    }
}

extern "C" {

mxArray* thCreate(int cls, int ndims, const size_t* dims, bool complex, bool sparse)
{
    mxArray* a = new mxArray_tag;
    a->cls = cls;
    a->complex = complex;
    a->sparse = sparse;
    a->numel = 1;
    for (int i = 0; i < ndims; ++i) {
        a->dims.push_back(dims[i]);
        a->numel *= dims[i];
    }
    // mxGetM reads dims[0] unchecked, so at least two dimensions must exist; a shape of {5}
    // becomes 5 x 1, with numel still 5.
    while (a->dims.size() < 2)
        a->dims.push_back(1);
    const size_t bytes = a->numel * elementSize(cls);
    // calloc makes new elements read as zero. An empty array still requests one byte, because
    // calloc of zero bytes may return null.
    a->re = std::calloc(bytes ? bytes : 1, 1);
    a->im = complex ? std::calloc(bytes ? bytes : 1, 1) : nullptr;
    ++live;
    return a;
}

// The index is not checked, so i must be below numel. Integer classes drop the fraction, so 2.7 is
// stored as 2, and cell arrays ignore the write.
void thSet(mxArray* a, size_t i, double v)
{
    switch (a->cls) {
    case thDOUBLE: static_cast<double*>(a->re)[i] = v; break;
    case thSINGLE: static_cast<float*>(a->re)[i] = static_cast<float>(v); break;
    case thINT32: static_cast<int32_t*>(a->re)[i] = static_cast<int32_t>(v); break;
    case thUINT8:
    case thLOGICAL: static_cast<uint8_t*>(a->re)[i] = static_cast<uint8_t>(v); break;
    case thCHAR: static_cast<uint16_t*>(a->re)[i] = static_cast<uint16_t>(v); break;
    default: break;
    }
}

double thGet(const mxArray* a, size_t i)
{
    switch (a->cls) {
    case thDOUBLE: return static_cast<const double*>(a->re)[i];
    case thSINGLE: return static_cast<const float*>(a->re)[i];
    case thINT32: return static_cast<const int32_t*>(a->re)[i];
    case thUINT8:
    case thLOGICAL: return static_cast<const uint8_t*>(a->re)[i];
    case thCHAR: return static_cast<const uint16_t*>(a->re)[i];
    default: return 0.0;
    }
}

int thClassOf(const mxArray* a) { return a->cls; }

void thDestroy(mxArray* a)
{
    // Returning early keeps the live count right when a call left its output slot null.
    if (!a)
        return;
    std::free(a->re);
    std::free(a->im);
    delete a;
    --live;
}

long thLiveArrays(void) { return live.load(); }

void thBeginCall(void)
{
    delete callArrays;
    callArrays = new std::vector<mxArray*>;
}

void thEndCall(int failed, mxArray* const* keep, int nkeep)
{
    if (!callArrays)
        return;
    for (mxArray* a : *callArrays) {
        bool kept = false;
        // After a failure this loop never runs, so even arrays already placed in keep are
        // destroyed.
        for (int i = 0; i < nkeep && !failed; ++i)
            kept = kept || keep[i] == a;
        if (!kept)
            thDestroy(a);
    }
    delete callArrays;
    // With the list cleared, later matrices go unlisted and a repeated thEndCall does nothing.
    callArrays = nullptr;
}

// The host calls.

double mxGetScalar(const mxArray* a) { return a->numel ? thGet(a, 0) : 0.0; }

double* mxGetPr(const mxArray* a) { return a->cls == thDOUBLE ? static_cast<double*>(a->re) : nullptr; }

uint8_t* mxGetLogicals(const mxArray* a) { return a->cls == thLOGICAL ? static_cast<uint8_t*>(a->re) : nullptr; }

mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity flag)
{
    if (m < 0 || n < 0)
        std::abort();  // a negative size from a module is a bug the tests must see
    const size_t dims[2] = {static_cast<size_t>(m), static_cast<size_t>(n)};
    mxArray* a = thCreate(thDOUBLE, 2, dims, flag == mxCOMPLEX, false);
    if (callArrays)
        callArrays->push_back(a);
    return a;
}

bool mxIsDouble(const mxArray* a) { return a->cls == thDOUBLE; }
bool mxIsLogical(const mxArray* a) { return a->cls == thLOGICAL; }
bool mxIsComplex(const mxArray* a) { return a->complex; }
bool mxIsSparse(const mxArray* a) { return a->sparse; }
bool mxIsNumeric(const mxArray* a)
{
    return a->cls == thDOUBLE || a->cls == thSINGLE || a->cls == thINT32 || a->cls == thUINT8;
}
const char* mxGetClassName(const mxArray* a)
{
    switch (a->cls) {
    case thDOUBLE: return "double";
    case thSINGLE: return "single";
    case thINT32: return "int32";
    case thUINT8: return "uint8";
    case thLOGICAL: return "logical";
    case thCHAR: return "char";
    default: return "cell";
    }
}
size_t mxGetNumberOfElements(const mxArray* a) { return a->numel; }
size_t mxGetM(const mxArray* a) { return a->dims[0]; }
size_t mxGetN(const mxArray* a)
{
    // A 2 x 3 x 4 array gives 12, so mxGetM times mxGetN equals the element count.
    size_t n = 1;  // the product of every dimension after the first, also when one of them is 0
    for (size_t i = 1; i < a->dims.size(); ++i)
        n *= a->dims[i];
    return n;
}
}

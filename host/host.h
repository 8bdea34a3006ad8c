// The binding to the host's extension interface, and the argument checks
// that every entry point runs before it touches any data.
//
// Built for MATLAB, this header declares the few host calls the modules use
// itself, with the names and signatures of MATLAB's C API (its 32-bit
// compatible form). Built with -DOCTAVE it takes them from Octave's mex.h.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/isa.h"
#include "core/patch.h"
#include "host/args.h"

#ifdef OCTAVE
#include <mex.h>
#define mxCreateDoubleMatrix_700 mxCreateDoubleMatrix
#else
extern "C" {
typedef struct mxArray_tag mxArray;
typedef unsigned char mxLogical;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

double mxGetScalar(const mxArray* a);
double* mxGetPr(const mxArray* a);
mxLogical* mxGetLogicals(const mxArray* a);
mxArray* mxCreateDoubleMatrix_700(int m, int n, mxComplexity flag);
bool mxIsDouble(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
const char* mxGetClassName(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
void mexErrMsgIdAndTxt(const char* errorid, const char* errormsg, ...);
}
#endif

// The entry point is the only symbol a module exports. A 32-bit Windows host
// looks it up as _mexFunction, the C name with its leading underscore, which
// a plain dllexport would drop; there cmake/windows/mexw32.def exports it.
#if defined(_WIN64)
#define MEX_ENTRY extern "C" __declspec(dllexport) void
#elif defined(_WIN32)
#define MEX_ENTRY extern "C" void
#else
#define MEX_ENTRY extern "C" __attribute__((visibility("default"))) void
#endif

// With mingw-w64 the printf family that C++ code calls is its own C99 one,
// which knows %zu and %lld, rather than the C runtime's.
#ifdef __MINGW_PRINTF_FORMAT
#define HOST_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define HOST_PRINTF_FORMAT printf
#endif

// The error mnemonics; an identifier reads MODULE:mnemonic.
#define ARG_ERRORS(X)                                                          \
    X(inputCount) X(outputCount) X(notScalar) X(notNumeric) X(notReal)         \
    X(notFull) X(notFinite) X(outOfRange) X(tooLarge) X(wrongClass)            \
    X(wrongSize) X(tooFewLabels) X(maskSelection) X(labelNotFinite)            \
    X(labelOutsideImage) X(outOfMemory) X(unknownIsa)

enum ArgError {
#define ARG_ERROR_ENUM(name) name,
    ARG_ERRORS(ARG_ERROR_ENUM)
#undef ARG_ERROR_ENUM
};

inline const char* errorMnemonic(ArgError e)
{
    static const char* const names[] = {
#define ARG_ERROR_NAME(name) #name,
        ARG_ERRORS(ARG_ERROR_NAME)
#undef ARG_ERROR_NAME
    };
    return names[e];
}

// One call of a module by the host: the module's name and the inputs.
struct HostCall {
    const char* module;
    const mxArray* const* prhs;
};

// Stops the call with MODULE:mnemonic and a message that starts with the
// module's name. Nothing may be allocated when this runs: the host leaves
// the call without returning here.
[[noreturn]] __attribute__((format(HOST_PRINTF_FORMAT, 3, 4))) inline void
raiseError(const HostCall& call, ArgError e, const char* fmt, ...)
{
    char id[96];
    char msg[512];
    std::snprintf(id, sizeof id, "%s:%s", call.module, errorMnemonic(e));
#ifdef OCTAVE
    const int head = 0;  // Octave puts the function's name in front itself
#else
    const int head = std::snprintf(msg, sizeof msg, "%s: ", call.module);
#endif
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg + head, sizeof msg - head, fmt, ap);
    va_end(ap);
    mexErrMsgIdAndTxt(id, "%s", msg);
    __builtin_trap();  // the host never returns from its error call
}

inline void checkCallShape(const HostCall& call, int nlhs, int nrhs, int numIn)
{
    if (nrhs != numIn)
        raiseError(call, inputCount, "expected %d input arguments, got %d", numIn, nrhs);
    if (nlhs > 1)
        raiseError(call, outputCount, "expected at most 1 output, got %d", nlhs);
}

// The process's path must be one MRFCOST_ISA names, when it is set.
inline void checkPath(const HostCall& call)
{
    if (processPath().known)
        return;
    const char* asked = std::getenv("MRFCOST_ISA");
    raiseError(call, unknownIsa, "environment variable MRFCOST_ISA is '%s'; expected one of %s, or unset",
               asked ? asked : "", isaNames());
}

// A count, size or half-width: one finite real number, numeric or logical,
// whose integer part lies in 0 .. 2147483647. Returns that integer part.
inline int scalarArg(const HostCall& call, int pos, const char* name)
{
    const mxArray* a = call.prhs[pos];
    if (mxGetNumberOfElements(a) != 1)
        raiseError(call, notScalar, "argument %d (%s): expected a scalar, got a %zu x %zu array",
                   pos + 1, name, static_cast<size_t>(mxGetM(a)), static_cast<size_t>(mxGetN(a)));
    if (!mxIsNumeric(a) && !mxIsLogical(a))
        raiseError(call, notNumeric, "argument %d (%s): expected a numeric or logical scalar, got a non-numeric value",
                   pos + 1, name);
    if (mxIsComplex(a))
        raiseError(call, notReal, "argument %d (%s): expected a real scalar, got a complex one", pos + 1, name);
    if (mxIsSparse(a))
        raiseError(call, notFull, "argument %d (%s): expected a full scalar, got a sparse one", pos + 1, name);
    const double v = mxGetScalar(a);
    if (!std::isfinite(v))
        raiseError(call, notFinite, "argument %d (%s): expected a finite value, got %g", pos + 1, name, v);
    if (!(v > -1.0 && v < 2147483648.0))
        raiseError(call, outOfRange, "argument %d (%s): expected a whole number from 0 to 2147483647, got %.15g",
                   pos + 1, name, v);
    return static_cast<int>(v);
}

// The sizes that follow from M, N and gap, each of which fits a 32-bit index.
struct Geometry {
    int M, N, gap;
    int numPix;       // M * N
    int sizePatch;    // 2 * gap + 1
    int numPixPatch;  // sizePatch * sizePatch
    int sizeOverlap;  // (gap + 1) * sizePatch
};

// M and N are arguments 1 and 2 of every module.
inline Geometry checkGeometry(const HostCall& call, int M, int N, int gap, int gapPos)
{
    // M, N and gap are 0 .. 2147483647 here, so 3 * M * N fits 64 unsigned
    // bits, and a side above 26755 is too large before it is squared.
    const long long limit = 2147483647;
    if (3ULL * M * N > static_cast<unsigned long long>(limit))
        raiseError(call, tooLarge, "arguments 1 and 2 (M, N): a 3 x %d x %d image has more than %lld elements", M,
                   N, limit);
    const long long side = 2LL * gap + 1;
    if (side > 26755 || 3 * side * side > limit)
        raiseError(call, tooLarge,
                   "argument %d (gap): a %lld x %lld x 3 window has more than %lld elements",
                   gapPos + 1, side, side, limit);
    Geometry g;
    g.M = M;
    g.N = N;
    g.gap = gap;
    g.numPix = M * N;
    g.sizePatch = static_cast<int>(side);
    g.numPixPatch = g.sizePatch * g.sizePatch;
    g.sizeOverlap = (gap + 1) * g.sizePatch;
    return g;
}

enum Count { exactly, atLeast };

inline void checkNumel(const HostCall& call, int pos, const char* name, const mxArray* a, Count how,
                       long long want, const char* wantText)
{
    const long long got = static_cast<long long>(mxGetNumberOfElements(a));
    if (how == exactly ? got != want : got < want)
        raiseError(call, how == exactly ? wrongSize : tooFewLabels,
                   "argument %d (%s): expected %s%s = %lld elements, got %lld", pos + 1, name,
                   how == exactly ? "" : "at least ", wantText, want, got);
}

inline void checkFull(const HostCall& call, int pos, const char* name, const mxArray* a)
{
    if (mxIsComplex(a))
        raiseError(call, notReal, "argument %d (%s): expected a real array, got a complex one", pos + 1, name);
    if (mxIsSparse(a))
        raiseError(call, notFull, "argument %d (%s): expected a full array, got a sparse one", pos + 1, name);
}

// A real, full double array with the stated number of elements.
inline const double* doubleArg(const HostCall& call, int pos, const char* name, Count how, long long want,
                               const char* wantText)
{
    const mxArray* a = call.prhs[pos];
    if (!mxIsDouble(a))
        raiseError(call, wrongClass, "argument %d (%s): expected a double array, got %s", pos + 1, name,
                   mxGetClassName(a));
    checkFull(call, pos, name, a);
    checkNumel(call, pos, name, a, how, want, wantText);
    return mxGetPr(a);
}

// A full logical array with exactly the stated number of elements, as bytes.
inline const unsigned char* logicalArg(const HostCall& call, int pos, const char* name, long long want,
                                       const char* wantText)
{
    const mxArray* a = call.prhs[pos];
    if (!mxIsLogical(a))
        raiseError(call, wrongClass, "argument %d (%s): expected a logical array, got %s", pos + 1, name,
                   mxGetClassName(a));
    checkFull(call, pos, name, a);
    checkNumel(call, pos, name, a, exactly, want, wantText);
    return reinterpret_cast<const unsigned char*>(mxGetLogicals(a));
}

// A double mask must select exactly one overlap region, or the gathers would
// overrun or under-fill their buffers.
inline void checkMaskSelects(const HostCall& call, int pos, const char* name, const double* mask,
                             const Geometry& g)
{
    int selected = 0;
    for (int i = 0; i < g.numPixPatch; ++i)
        selected += mask[i] != 0.0;
    if (selected != g.sizeOverlap)
        raiseError(call, maskSelection,
                   "argument %d (%s): expected a mask selecting (gap + 1) x (2 x gap + 1) = %d elements, got %d",
                   pos + 1, name, g.sizeOverlap, selected);
}

// Whether a label is finite and puts its whole window inside the image;
// *column is then its column (0-based).
inline bool labelInside(double v, const Geometry& g, int* column)
{
    if (!(v >= 1.0 && v < g.numPix + 1.0))  // false for NaN and infinities
        return false;
    int x, y;
    decodeLabel(v, g.M, x, y);
    *column = y - 1;
    return x - g.gap >= 1 && x + g.gap <= g.M && y - g.gap >= 1 && y + g.gap <= g.N;
}

// Whether labels l and l + 1 lie one or two apart.
inline bool runStep(const double* lab, int n, int l)
{
    const double step = l + 1 < n ? lab[l + 1] - lab[l] : 0.0;
    return step == 1.0 || step == 2.0;
}

// Every label the kernel will decode must be finite and put its whole window
// inside the image. A data-term scan passes millions of labels in runs one
// or two apart down a column: when a run's first and last labels are inside
// and in one column, so is every label between them, and the others of the
// run are not decoded. Runs are looked for only in a call that seems to
// have them (labels 1 and 2, or the two in the middle, one or two apart),
// so that other calls pay nothing for them.
inline void checkLabels(const HostCall& call, int pos, const char* name, const double* lab, int n,
                        const Geometry& g)
{
    const bool runs = runStep(lab, n, 0) || runStep(lab, n, n / 2);
    for (int l = 0; l < n;) {
        int last = l;  // the run's last label
        if (runs && runStep(lab, n, l)) {
            const double step = lab[l + 1] - lab[l];
            while (last + 1 < n && lab[last + 1] - lab[last] == step)
                ++last;
        }
        int c0 = 0, c1 = 0;
        if (labelInside(lab[l], g, &c0) && (last == l || (labelInside(lab[last], g, &c1) && c0 == c1))) {
            l = last + 1;
            continue;
        }
        for (const int end = last + 1; l < end; ++l) {
            const double v = lab[l];
            if (!std::isfinite(v))
                raiseError(call, labelNotFinite, "argument %d (%s): label %d is %g, not a pixel index", pos + 1,
                           name, l + 1, v);
            if (!labelInside(v, g, &c0))
                raiseError(call, labelOutsideImage,
                           "argument %d (%s): label %d (value %.15g) puts its %d x %d window outside the %d x %d "
                           "image",
                           pos + 1, name, l + 1, v, g.sizePatch, g.sizePatch, g.M, g.N);
        }
    }
}

// The ten arguments of minpaircost and pairtable; only the name of the
// neighbour label count differs, and pairtable's result holds the product
// of the two counts.
struct PairArgs {
    int M, N, nlab, nnbrlab, gap;
    const double* img;
    const double* lab;
    const double* neighbourLabels;
    const double* ind1;
    const double* ind2;
    Geometry g;
};

enum PairResult { onePerLabel, onePerPair };

inline PairArgs pairArgs(const HostCall& call, int nlhs, int nrhs, const char* countName, PairResult result)
{
    checkCallShape(call, nlhs, nrhs, PAIR_NUM_IN);
    PairArgs a;
    a.M = scalarArg(call, PAIR_M, "M");
    a.N = scalarArg(call, PAIR_N, "N");
    a.nlab = scalarArg(call, PAIR_NLAB, "nlab");
    a.nnbrlab = scalarArg(call, PAIR_NNBRLAB, countName);
    a.gap = scalarArg(call, PAIR_GAP, "gap");
    if (result == onePerPair && static_cast<long long>(a.nlab) * a.nnbrlab > 2147483647LL)
        raiseError(call, tooLarge,
                   "arguments %d and %d (nlab, %s): expected a table of at most 2147483647 costs, got %d x %d",
                   PAIR_NLAB + 1, PAIR_NNBRLAB + 1, countName, a.nlab, a.nnbrlab);
    a.g = checkGeometry(call, a.M, a.N, a.gap, PAIR_GAP);
    const char* maskSize = "(2 x gap + 1)^2";
    a.img = doubleArg(call, PAIR_IMG, "img", exactly, 3LL * a.g.numPix, "3 x M x N");
    a.lab = doubleArg(call, PAIR_LAB, "lab", atLeast, a.nlab, "nlab");
    a.neighbourLabels = doubleArg(call, PAIR_NEIGHBOURLABELS, "neighbourLabels", atLeast, a.nnbrlab, countName);
    a.ind1 = doubleArg(call, PAIR_IND1, "ind1", exactly, a.g.numPixPatch, maskSize);
    a.ind2 = doubleArg(call, PAIR_IND2, "ind2", exactly, a.g.numPixPatch, maskSize);
    checkMaskSelects(call, PAIR_IND1, "ind1", a.ind1, a.g);
    checkMaskSelects(call, PAIR_IND2, "ind2", a.ind2, a.g);
    checkLabels(call, PAIR_LAB, "lab", a.lab, a.nlab, a.g);
    if (a.nlab > 0)  // neighbour labels are decoded only for a node label
        checkLabels(call, PAIR_NEIGHBOURLABELS, "neighbourLabels", a.neighbourLabels, a.nnbrlab, a.g);
    checkPath(call);
    return a;
}

[[noreturn]] inline void raiseOutOfMemory(const HostCall& call, long long bytes)
{
    raiseError(call, outOfMemory, "could not allocate %lld bytes of scratch memory", bytes);
}

// Creates the 1 x n result in plhs[0], zeroed.
inline double* createResult(mxArray* plhs[], int n)
{
    plhs[0] = mxCreateDoubleMatrix_700(1, n, mxREAL);
    double* out = mxGetPr(plhs[0]);
    for (int i = 0; i < n; ++i)
        out[i] = 0.0;
    return out;
}

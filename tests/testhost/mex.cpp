// libmex of the test host: the error call, and thCall, which runs a module's
// entry point the way a host does.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define TESTHOST_BUILD
#include "testhost.h"

// Lives in thCall's stack frame; its fixed buffers let the error path copy text without
// allocating, and a jump past it skips no destructor.
struct CallState {
    std::jmp_buf jump;
    char id[256];
    char msg[1024];
};

// Null outside a call, which is how the error call below tells that it has nowhere to jump to.
static thread_local CallState* current = nullptr;

extern "C" {

void mexErrMsgIdAndTxt(const char* errorid, const char* errormsg, ...)
{
    // The text is copied before the jump, since the module's arguments may die with its frames;
    // longer text is cut to 255 and 1023 characters.
    CallState* s = current;
    if (!s) {
        std::fprintf(stderr, "test host: error outside a call: %s\n", errorid);
        std::abort();
    }
    std::snprintf(s->id, sizeof s->id, "%s", errorid);
    va_list ap;
    va_start(ap, errormsg);
    std::vsnprintf(s->msg, sizeof s->msg, errormsg, ap);
    va_end(ap);
    std::longjmp(s->jump, 1);
}

int thCall(thMexFunction f, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], char* id,
           size_t idSize, char* msg, size_t msgSize)
{
    CallState state;
    state.id[0] = state.msg[0] = '\0';
    CallState* const outer = current;
    // With nlhs 0 the module may still set plhs[0], so plhs needs room for one pointer even then.
    const int slots = nlhs > 0 ? nlhs : 1;
    for (int i = 0; i < slots; ++i)
        plhs[i] = nullptr;
    current = &state;
    thBeginCall();
    volatile int failed = 0;
    if (setjmp(state.jump) == 0)
        f(nlhs, plhs, nrhs, prhs);
    else
        failed = 1;
    current = outer;
    thEndCall(failed, plhs, slots);
    // thEndCall has freed the call's arrays by now, so pointers the module stored before its error
    // must not reach the caller.
    if (failed)
        for (int i = 0; i < slots; ++i)
            plhs[i] = nullptr;
    if (id && idSize)
        std::snprintf(id, idSize, "%s", state.id);
    if (msg && msgSize)
        std::snprintf(msg, msgSize, "%s", state.msg);
    return failed;
}
}

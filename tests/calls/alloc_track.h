// Watches the scratch allocations of one module call: the modules' calls to
// malloc, aligned_alloc, posix_memalign and free are routed here at link
// time (ld --wrap, alloc_wrap.cpp), or on Windows, where a module is a DLL
// of its own, by rewriting the module's import table once it is loaded
// (tests/windows/alloc_track_win.cpp). A call that keeps memory, or frees
// what it did not allocate, is seen at once, and one chosen allocation can
// be made to fail.
#pragma once

struct AllocTrackResult {
    int live;        // allocations of the call not released by its end
    bool failedOne;  // the chosen allocation was made to fail
};

// Starts watching this thread; failAt >= 0 makes that allocation of the
// call (0 = the first) return null.
void allocTrackBegin(int failAt);
AllocTrackResult allocTrackEnd();

#ifdef _WIN32
// Routes the C runtime's malloc, calloc, realloc and free as imported by the
// loaded module (an HMODULE) here. False if it imports none of them.
bool allocTrackAttach(void* module);
#endif

// For the layers that route the allocations here.
namespace alloc_track {
// True when this allocation is to fail (and it then counts as the one).
bool failNow();
// p (if not null) was allocated during the watched call.
void remember(void* p);
// p is being freed: the call no longer holds it.
void forget(void* p);
// Where the watched call's block p is listed, or null if it is not.
void** slotOf(void* p);
}  // namespace alloc_track

// Watches the scratch allocations of one module call: the modules' calls to
// malloc, aligned_alloc, posix_memalign and free are routed here at link
// time (ld --wrap), so a call that keeps memory, or frees what it did not
// allocate, is seen at once, and one chosen allocation can be made to fail.
#pragma once

struct AllocTrackResult {
    int live;        // allocations of the call not released by its end
    bool failedOne;  // the chosen allocation was made to fail
};

// Starts watching this thread; failAt >= 0 makes that allocation of the
// call (0 = the first) return null.
void allocTrackBegin(int failAt);
AllocTrackResult allocTrackEnd();

/*
 * Keeps a per-thread list of the blocks a watched call holds and counts down to the one allocation
 * to fail. Outside allocTrackBegin and allocTrackEnd the hooks do nothing; blocks still listed at
 * the end are the live count.
 */
#include "tests/calls/alloc_track.h"

#include <cstdlib>

namespace {

const int maxTracked = 64;

struct Track {
    bool on = false;
    int countdown = -1;
    bool failedOne = false;
    int n = 0;
    void* ptr[maxTracked];
};

thread_local Track track;

}  // namespace

namespace alloc_track {

bool failNow()
{
    if (!track.on || track.countdown < 0)
        return false;
    // From 2, two calls pass, the third fails and leaves -1, so later ones pass.
    if (track.countdown-- > 0)
        return false;
    track.failedOne = true;
    return true;
}

void remember(void* p)
{
    if (!track.on || !p)
        return;
    if (track.n == maxTracked)
        std::abort();  // far more than any module allocates
    track.ptr[track.n++] = p;
}

void** slotOf(void* p)
{
    if (!track.on || !p)
        return nullptr;
    for (int i = 0; i < track.n; ++i)
        if (track.ptr[i] == p)
            return &track.ptr[i];
    return nullptr;
}

void forget(void* p)
{
    // The last entry fills the gap, which keeps the list dense.
    if (void** slot = slotOf(p))
        *slot = track.ptr[--track.n];
}

}  // namespace alloc_track

void allocTrackBegin(int failAt)
{
    track.on = true;
    track.countdown = failAt;
    track.failedOne = false;
    track.n = 0;
}

AllocTrackResult allocTrackEnd()
{
    track.on = false;
    return {track.n, track.failedOne};
}


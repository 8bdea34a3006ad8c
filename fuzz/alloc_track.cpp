/*
 * Replaces the allocation functions with wrappers that can fail one chosen request and list the
 * blocks still held. Each allocating wrapper asks failNow first, then calls the real function and
 * passes the result to remember; the free wrapper takes the block off the list. The state is per
 * thread, so only calls between allocTrackBegin and allocTrackEnd on the same thread count.
 */
#include "alloc_track.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __real_malloc(size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** out, size_t alignment, size_t size);
void __real_free(void* p);
}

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

// True when this allocation is to fail.
bool failNow()
{
    if (!track.on || track.countdown < 0)
        return false;
    // With countdown 2, two requests pass and the third finds 0 and fails; that leaves -1, so
    // later ones succeed.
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

}  // namespace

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

extern "C" {

void* __wrap_malloc(size_t size)
{
    if (failNow())
        return nullptr;
    void* p = __real_malloc(size);
    remember(p);
    return p;
}

void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
    if (failNow())
        return nullptr;
    void* p = __real_aligned_alloc(alignment, size);
    remember(p);
    return p;
}

int __wrap_posix_memalign(void** out, size_t alignment, size_t size)
{
    // posix_memalign reports failure by its return value, not a null pointer.
    if (failNow())
        return ENOMEM;
    const int rc = __real_posix_memalign(out, alignment, size);
    if (rc == 0)
        remember(*out);
    return rc;
}

void __wrap_free(void* p)
{
    if (track.on && p) {
        for (int i = 0; i < track.n; ++i)
            if (track.ptr[i] == p) {
                // The last entry fills the gap, keeping ptr[0] to ptr[n - 1] in use; order is not
                // kept.
                track.ptr[i] = track.ptr[--track.n];
                break;
            }
    }
    __real_free(p);
}
}

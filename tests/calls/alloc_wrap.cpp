// The modules' allocations routed to alloc_track.cpp at link time: the
// fuzz targets link with ld --wrap for each of these functions.
#include <cerrno>
#include <cstddef>

#include "tests/calls/alloc_track.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** out, size_t alignment, size_t size);
void __real_free(void* p);
}

extern "C" {

void* __wrap_malloc(size_t size)
{
    if (alloc_track::failNow())
        return nullptr;
    void* p = __real_malloc(size);
    alloc_track::remember(p);
    return p;
}

void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
    if (alloc_track::failNow())
        return nullptr;
    void* p = __real_aligned_alloc(alignment, size);
    alloc_track::remember(p);
    return p;
}

int __wrap_posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alloc_track::failNow())
        return ENOMEM;
    const int rc = __real_posix_memalign(out, alignment, size);
    if (rc == 0)
        alloc_track::remember(*out);
    return rc;
}

void __wrap_free(void* p)
{
    alloc_track::forget(p);
    __real_free(p);
}
}

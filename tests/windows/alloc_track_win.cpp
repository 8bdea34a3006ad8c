// The allocation watch of fuzz/alloc_track.h for a module loaded as a DLL:
// the module's import table entries for msvcrt's malloc, calloc, realloc
// and free are pointed at the functions below, which track and pass on.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "alloc_track.h"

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

// Forgets p; false if the call did not allocate it.
bool forget(void* p)
{
    for (int i = 0; i < track.n; ++i)
        if (track.ptr[i] == p) {
            track.ptr[i] = track.ptr[--track.n];
            return true;
        }
    return false;
}

void* __cdecl trackedMalloc(size_t size)
{
    if (failNow())
        return nullptr;
    void* p = std::malloc(size);
    remember(p);
    return p;
}

void* __cdecl trackedCalloc(size_t n, size_t size)
{
    if (failNow())
        return nullptr;
    void* p = std::calloc(n, size);
    remember(p);
    return p;
}

void* __cdecl trackedRealloc(void* old, size_t size)
{
    if (failNow())
        return nullptr;
    // The old block's slot is looked up first: once realloc returns, the
    // old pointer is no longer to be used.
    int slot = -1;
    for (int i = 0; track.on && old && i < track.n; ++i)
        if (track.ptr[i] == old)
            slot = i;
    void* p = std::realloc(old, size);
    if (p && slot >= 0)
        track.ptr[slot] = p;
    else
        remember(p);
    return p;
}

void __cdecl trackedFree(void* p)
{
    if (track.on && p)
        forget(p);
    std::free(p);
}

void* hookFor(const char* name)
{
    if (std::strcmp(name, "malloc") == 0)
        return reinterpret_cast<void*>(trackedMalloc);
    if (std::strcmp(name, "calloc") == 0)
        return reinterpret_cast<void*>(trackedCalloc);
    if (std::strcmp(name, "realloc") == 0)
        return reinterpret_cast<void*>(trackedRealloc);
    if (std::strcmp(name, "free") == 0)
        return reinterpret_cast<void*>(trackedFree);
    return nullptr;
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

bool allocTrackAttach(void* module)
{
    BYTE* const base = static_cast<BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return false;
    int hooked = 0;
    for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), "msvcrt.dll") != 0)
            continue;
        // The names come from the lookup table, the addresses to replace
        // from the bound table beside it.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            void* hook = hookFor(reinterpret_cast<const char*>(byName->Name));
            if (!hook)
                continue;
            DWORD old;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
                return false;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            ++hooked;
        }
    }
    return hooked > 0;
}

// The modules' allocations routed to tests/calls/alloc_track.cpp on
// Windows: the loaded module's import table entries for msvcrt's malloc,
// calloc, realloc and free are pointed at the functions below, which track
// and pass on.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "tests/calls/alloc_track.h"

namespace {

using namespace alloc_track;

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
    // The old block's place in the list is looked up first: once realloc
    // returns, the old pointer is no longer to be used.
    void** slot = slotOf(old);
    void* p = std::realloc(old, size);
    if (p && slot)
        *slot = p;
    else
        remember(p);
    return p;
}

void __cdecl trackedFree(void* p)
{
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

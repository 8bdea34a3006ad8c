// Scratch memory of one call: one block from the standard allocator,
// carved into regions, and freed when the Scratch goes out of scope (the
// kernels never raise, so the destructor always runs).
//
// A kernel describes its regions once, in a function that takes them in
// order from a Scratch. Run before allocate(), that function only sizes
// them; run again after, it hands them out. Size and carving therefore
// cannot disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A call's scratch budget: the regions that only make a call faster (a box
// or bands of the image) are sized to what the others leave of it.
constexpr long long scratchBudget = 1 << 20;

class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { std::free(raw_); }

    // The next region, of n elements of T, aligned for T; the first starts
    // on 64 bytes, so that a tile taken first has its rows on vector
    // boundaries. Null while nothing is allocated.
    template <class T>
    T* take(long long n)
    {
        const long long align = static_cast<long long>(alignof(T));
        used_ = (used_ + align - 1) / align * align;
        T* p = base_ ? reinterpret_cast<T*>(base_ + used_) : nullptr;
        used_ += n * static_cast<long long>(sizeof(T));
        return p;
    }

    // What the regions taken so far need.
    long long bytes() const { return used_; }

    // Allocates what the regions taken so far need, and starts handing
    // them out from the first. Fails, as an allocation would, when the size
    // does not fit size_t.
    bool allocate()
    {
        if (used_ < 0 || static_cast<unsigned long long>(used_) > SIZE_MAX - 64)
            return false;
        raw_ = std::malloc(static_cast<size_t>(used_) + 64);
        if (!raw_)
            return false;
        base_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw_) + 63) & ~static_cast<uintptr_t>(63));
        used_ = 0;
        return true;
    }

private:
    void* raw_ = nullptr;
    char* base_ = nullptr;
    long long used_ = 0;
};

}  // namespace

// A fixture for the check that the kernel library's paths stay apart
// (tests/check_kernel_objects.sh): built twice into one library, as
// SHARED_ENTRY = entryA and entryB, its two objects define the same inline
// function, which the check must see.
__attribute__((noinline)) inline int sharedHelper(int x) { return x * 3 + 1; }

int SHARED_ENTRY(int x) { return sharedHelper(x); }

// A failed scratch allocation inside a loaded module ends in
// MODULE:outOfMemory and leaks nothing. This executable interposes malloc
// and free for the whole process (so it is never built with a sanitizer,
// which brings its own); only allocations whose caller lies in the code of
// the loaded module are counted, and those can be made to fail.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstring>

#include "tests/support/host_arrays.h"
#include "tests/support/module_file.h"

extern "C" void* __libc_malloc(size_t n);
extern "C" void __libc_free(void* p);

namespace {

uintptr_t codeBegin = 0, codeEnd = 0;  // the loaded module's executable segments
int failAfter = -1;                    // module allocations to let through; -1 never fails
int moduleMallocs = 0;
void* moduleLive[16];                  // module allocations not yet freed
int numModuleLive = 0;

}  // namespace

extern "C" void* malloc(size_t n) noexcept
{
    const uintptr_t caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    if (caller < codeBegin || caller >= codeEnd)
        return __libc_malloc(n);
    ++moduleMallocs;
    if (failAfter == 0)
        return nullptr;
    if (failAfter > 0)
        --failAfter;
    void* p = __libc_malloc(n);
    if (p && numModuleLive < 16)
        moduleLive[numModuleLive++] = p;
    return p;
}

// Whoever frees a module allocation (the module may free by a tail call),
// it is found by its address.
extern "C" void free(void* p) noexcept
{
    for (int i = 0; i < numModuleLive; ++i)
        if (moduleLive[i] == p) {
            moduleLive[i] = moduleLive[--numModuleLive];
            break;
        }
    __libc_free(p);
}

namespace {

// Finds the executable segments of the module file named NAME.mexa64.
int findCode(struct dl_phdr_info* info, size_t, void* data)
{
    const char* want = static_cast<const char*>(data);
    const size_t n = std::strlen(info->dlpi_name), w = std::strlen(want);
    if (n < w || std::strcmp(info->dlpi_name + n - w, want) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
            codeBegin = info->dlpi_addr + ph.p_vaddr;
            codeEnd = codeBegin + ph.p_memsz;
        }
    }
    return 1;
}

// A valid call on a 5 x 5 image, gap 1, right-hand neighbour masks.
std::vector<Arg> validArgs(bool badMask = false)
{
    std::vector<double> img(75);
    for (int i = 0; i < 75; ++i)
        img[i] = i % 7;
    std::vector<double> left = {1, 1, 1, 1, 1, 1, 0, 0, 0}, right = {0, 0, 0, 1, 1, 1, 1, 1, 1};
    if (badMask)
        left[6] = 1;
    return {scalarArg(5), scalarArg(5), arrayArg({5, 5, 3}, img), scalarArg(2), rowArg({7, 13}), scalarArg(2),
            rowArg({12, 18}), arrayArg({3, 3}, left), arrayArg({3, 3}, right), scalarArg(1)};
}

class OutOfMemory : public ::testing::TestWithParam<const char*> {
protected:
    thMexFunction f = nullptr;
    void SetUp() override
    {
        std::string error;
        f = toolboxModule(GetParam(), &error);
        ASSERT_NE(f, nullptr) << error;
        const std::string file = std::string("/") + GetParam() + moduleSuffix;
        ASSERT_EQ(dl_iterate_phdr(findCode, const_cast<char*>(file.c_str())), 1);
        ASSERT_LT(codeBegin, codeEnd);
    }
    void TearDown() override { codeBegin = codeEnd = 0; }

    // Calls the module with its n-th scratch allocation failing (-1: none).
    CallResult callFailing(int n, bool badMask = false)
    {
        const long liveBefore = thLiveArrays();
        CallResult r;
        {
            const HostArgs in(validArgs(badMask));
            moduleMallocs = 0;
            numModuleLive = 0;
            failAfter = n;
            r = callModule(f, in);
            failAfter = -1;
        }
        EXPECT_EQ(numModuleLive, 0) << "scratch memory leaked";
        EXPECT_EQ(thLiveArrays(), liveBefore) << "host arrays leaked";
        return r;
    }
};

// The scratch is a fixed number of buffers, allocated once per call (not per
// label) and all freed again.
TEST_P(OutOfMemory, AValidCallAllocatesItsScratchOnceAndFreesIt)
{
    const CallResult r = callFailing(-1);
    EXPECT_FALSE(r.failed) << r.msg;
    EXPECT_EQ(r.out.size(), GetParam() == std::string("pairtable") ? 4u : 2u);
    EXPECT_GE(moduleMallocs, 1);
    EXPECT_LE(moduleMallocs, 2);
}

// The first buffer is the one the call cannot do without; a later one only
// serves a faster path, and without it the call may instead return the
// same result by the path that needs less.
TEST_P(OutOfMemory, AnyScratchBufferFailingStopsTheCallCleanly)
{
    const std::string m = GetParam();
    const CallResult full = callFailing(-1);
    const int buffers = moduleMallocs;
    for (int n = 0; n < buffers; ++n) {
        SCOPED_TRACE("buffer " + std::to_string(n) + " fails");
        const CallResult r = callFailing(n);
        EXPECT_GE(moduleMallocs, n + 1);  // the failing one was asked for
        if (n > 0 && !r.failed) {
            EXPECT_EQ(r.out, full.out) << "the fallback path gave another result";
            continue;
        }
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.id, m + ":outOfMemory");
        EXPECT_EQ(r.msg.rfind(m + ": ", 0), 0u) << r.msg;
    }
}

TEST_P(OutOfMemory, ArgumentsAreCheckedBeforeAnythingIsAllocated)
{
    const CallResult r = callFailing(-1, true);
    EXPECT_EQ(r.id, std::string(GetParam()) + ":maskSelection");
    EXPECT_EQ(moduleMallocs, 0);
}

INSTANTIATE_TEST_SUITE_P(Modules, OutOfMemory, ::testing::Values("minpaircost", "pairtable"));

// unarycost needs scratch only for its whole-number path: without it the
// call gives the same result by the double path, and never fails.
TEST(UnarycostOutOfMemory, AFailingScratchFallsBackToTheDoublePath)
{
    std::string error;
    const thMexFunction f = toolboxModule("unarycost", &error);
    ASSERT_NE(f, nullptr) << error;
    ASSERT_EQ(dl_iterate_phdr(findCode, const_cast<char*>((std::string("/unarycost") + moduleSuffix).c_str())), 1);
    // A 5 x 5 whole-number image, gap 1, every one of the nine windows.
    std::vector<double> img(75), patch(27);
    for (int i = 0; i < 75; ++i)
        img[i] = (i * 7) % 11;
    for (int i = 0; i < 27; ++i)
        patch[i] = i % 5;
    const HostArgs in({scalarArg(5), scalarArg(5), arrayArg({5, 5, 3}, img), arrayArg({3, 3, 3}, patch),
                       arrayArg({3, 3}, std::vector<double>(9, 1.0), thLOGICAL), scalarArg(9),
                       rowArg({7, 8, 9, 12, 13, 14, 17, 18, 19}), scalarArg(1)});
    CallResult results[2];
    for (int fail = 0; fail < 2; ++fail) {
        moduleMallocs = 0;
        numModuleLive = 0;
        failAfter = fail ? 0 : -1;
        results[fail] = callModule(f, in);
        failAfter = -1;
        EXPECT_FALSE(results[fail].failed) << results[fail].msg;
        EXPECT_EQ(moduleMallocs, 1) << "the whole-number path's one scratch block";
        EXPECT_EQ(numModuleLive, 0) << "scratch memory leaked";
    }
    EXPECT_EQ(results[1].out, results[0].out);
    codeBegin = codeEnd = 0;
}

}  // namespace

// Loads each built module file, as a host does, and runs the table of calls
// through its mexFunction.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "entry_cases.h"

namespace {

// Each result is kept by module name, null included, so a module that fails to load reports
// dlerror once and later calls just return null. The handle is never closed, which keeps the
// returned pointer valid for the whole run.
thMexFunction entryOf(const std::string& module)
{
    static std::map<std::string, thMexFunction> loaded;
    auto it = loaded.find(module);
    if (it != loaded.end())
        return it->second;
    const std::string path = std::string(TOOLBOX_DIR) + "/" + module + ".mexa64";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    thMexFunction f = h ? reinterpret_cast<thMexFunction>(dlsym(h, "mexFunction")) : nullptr;
    if (!h)
        ADD_FAILURE() << dlerror();
    loaded[module] = f;
    return f;
}

class EntryCall : public ::testing::TestWithParam<size_t> {};

TEST_P(EntryCall, MatchesTable)
{
    const EntryCase& c = entryCases()[GetParam()];
    thMexFunction f = entryOf(c.module);
    ASSERT_NE(f, nullptr) << c.module << " has no mexFunction";
    EXPECT_EQ(runEntryCase(f, c), "") << c.module << ": " << c.what;
}

// Test names may hold only letters, digits and underscores and must be unique. The index keeps two
// cases apart when their texts match: "NaN cost" at index 3 of unarycost gives
// unarycost_3_NaN_cost.
std::string caseName(const ::testing::TestParamInfo<size_t>& info)
{
    const EntryCase& c = entryCases()[info.param];
    std::string name = c.module + "_" + std::to_string(info.param) + "_";
    for (char ch : c.what)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, EntryCall, ::testing::Range<size_t>(0, entryCases().size()), caseName);

TEST(EntryModule, ExportsOnlyMexFunction)
{
    for (const char* m : {"unarycost", "minpaircost", "pairtable"}) {
        if (!entryOf(m))
            continue;
        // RTLD_NOLOAD finds the copy entryOf left open and loads nothing; dlclose then drops only
        // this extra reference.
        void* h = dlopen((std::string(TOOLBOX_DIR) + "/" + m + ".mexa64").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(dlsym(h, m), nullptr) << m << " exports its kernel";
        dlclose(h);
    }
}

}  // namespace

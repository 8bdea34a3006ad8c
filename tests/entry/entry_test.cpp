// Loads each built module file, as a host does, and runs the table of calls
// through its mexFunction.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/entry/entry_cases.h"
#include "tests/support/module_file.h"
#include "tests/support/modules.h"

namespace {

class EntryCall : public ::testing::TestWithParam<size_t> {};

TEST_P(EntryCall, MatchesTable)
{
    const EntryCase& c = entryCases()[GetParam()];
    std::string error;
    thMexFunction f = toolboxModule(c.module, &error);
    ASSERT_NE(f, nullptr) << c.module << ": " << error;
    EXPECT_EQ(runEntryCase(f, c), "") << c.module << ": " << c.what;
}

// Googletest takes only letters, digits and underscores in a test name, so other characters become
// underscores. The index keeps names unique when two cases share a description: case 0, "valid
// call" of unarycost, becomes unarycost_0_valid_call.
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
    for (const std::string& m : moduleNames()) {
        std::string error;
        if (!toolboxModule(m, &error)) {
            ADD_FAILURE() << m << ": " << error;
            continue;
        }
        // RTLD_NOLOAD gives a handle only if the file is already loaded, so the module
        // toolboxModule loaded must still be open here. The handle adds a reference, which dlclose
        // below drops again.
        void* h = dlopen(moduleFile(TOOLBOX_DIR, m).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(dlsym(h, m.c_str()), nullptr) << m << " exports its kernel";
        dlclose(h);
    }
}

}  // namespace

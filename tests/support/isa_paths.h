// Kernel tests run on every instruction-set path of core/isa.h, by name, as
// one test parameter: TEST_P(Suite, ...) with `using Suite = OnEachPath`,
// then ON_EACH_PATH(Suite). A path the processor lacks is skipped with a
// message, so the SSE2 path is tested on an AVX2 machine as well.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/isa.h"

inline void PrintTo(Isa isa, std::ostream* os) { *os << isaName(isa); }

class OnEachPath : public ::testing::TestWithParam<Isa> {
protected:
    void SetUp() override
    {
        if (!isaSupported(GetParam()))
            GTEST_SKIP() << "this processor has no " << isaName(GetParam()) << " path";
    }
};

inline std::string pathName(const ::testing::TestParamInfo<Isa>& info) { return isaName(info.param); }

#define ON_EACH_PATH(suite) INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::ValuesIn(allIsas), pathName)

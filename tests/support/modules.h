// The modules of the toolbox, in the order of MRF_MODULES in
// cmake/modules.cmake, which the build passes in as MRF_MODULE_LIST (see
// tests/support/support.cmake): the list is written once.
#pragma once
#include <string>
#include <vector>

#ifndef MRF_MODULE_LIST
#error "MRF_MODULE_LIST names the modules; link the test_support target"
#endif

#define MRF_STRINGIZE_(...) #__VA_ARGS__
#define MRF_STRINGIZE(...) MRF_STRINGIZE_(__VA_ARGS__)

inline const std::vector<std::string>& moduleNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        const std::string list = MRF_STRINGIZE(MRF_MODULE_LIST);
        size_t from = 0;
        for (size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1)
            v.push_back(list.substr(from, comma - from));
        v.push_back(list.substr(from));
        return v;
    }();
    return names;
}

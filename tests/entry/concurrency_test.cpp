// The concurrency test (see concurrency.h) on Linux: the .mexa64 modules
// loaded with dlopen, the threads started with std::thread.
//
// Usage: concurrency_test [TOOLBOX_DIR]; loads NAME.mexa64 from there.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/entry/concurrency.h"
#include "tests/support/module_file.h"
#include "tests/support/modules.h"

namespace {

void runThreads(int n, const std::function<void(int)>& body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back(body, t);
    for (std::thread& th : threads)
        th.join();
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef TOOLBOX_DIR
    std::string dir = TOOLBOX_DIR;
#else
    std::string dir = ".";
#endif
    if (argc > 1)
        dir = argv[1];
    std::vector<thMexFunction> entry;
    for (const std::string& m : moduleNames()) {
        std::string error;
        entry.push_back(loadModuleFile(moduleFile(dir, m), &error));
        if (!entry.back()) {
            std::fprintf(stderr, "cannot load %s: %s\n", m.c_str(), error.c_str());
            return 1;
        }
    }
    return runConcurrencyTest(entry, runThreads);
}

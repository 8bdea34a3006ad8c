// The concurrency test (see concurrency.h) on Linux: the .mexa64 modules
// loaded with dlopen, the threads started with std::thread.
//
// Usage: concurrency_test [TOOLBOX_DIR]; loads NAME.mexa64 from there.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "concurrency.h"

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
    thMexFunction entry[3];
    for (int m = 0; m < 3; ++m) {
        const std::string path = dir + "/" + concurrencyModules[m] + ".mexa64";
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        entry[m] = h ? reinterpret_cast<thMexFunction>(dlsym(h, "mexFunction")) : nullptr;
        if (!entry[m]) {
            std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), h ? "no mexFunction" : dlerror());
            return 1;
        }
    }
    return runConcurrencyTest(entry, runThreads);
}

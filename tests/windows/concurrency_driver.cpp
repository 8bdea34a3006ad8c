// The concurrency test (see tests/concurrency.h) on Windows: the modules
// loaded with LoadLibrary, the threads started with CreateThread (the
// mingw-w64 runtime used here has no std::thread), the calls made through
// the Windows build of the test host, whose call state is per thread.
//
//   concurrency_driver TOOLBOX_DIR MODULE...
//
// Only the named modules take part (the 32-bit target lacks one).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "case_runner.h"
#include "concurrency.h"

namespace {

struct ThreadArg {
    const std::function<void(int)>* body;
    int t;
};

DWORD WINAPI threadMain(void* p)
{
    const ThreadArg* a = static_cast<const ThreadArg*>(p);
    (*a->body)(a->t);
    return 0;
}

void runThreads(int n, const std::function<void(int)>& body)
{
    std::vector<ThreadArg> args(n);
    std::vector<HANDLE> threads;
    for (int t = 0; t < n; ++t) {
        args[t] = {&body, t};
        HANDLE h = CreateThread(nullptr, 0, threadMain, &args[t], 0, nullptr);
        if (!h) {
            std::fprintf(stderr, "CreateThread failed, error %lu\n", GetLastError());
            std::exit(1);
        }
        threads.push_back(h);
    }
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE h : threads)
        CloseHandle(h);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TOOLBOX_DIR MODULE...\n", argv[0]);
        return 2;
    }
    thMexFunction entry[3];
    for (int m = 0; m < 3; ++m) {
        entry[m] = nullptr;
        bool named = false;
        for (int i = 2; i < argc; ++i)
            named = named || concurrencyModules[m] == std::string(argv[i]);
        if (!named)
            continue;
        const std::string path = std::string(argv[1]) + "\\" + concurrencyModules[m] + kMexSuffix;
        std::string error;
        entry[m] = loadMexModule(path, &error);
        if (!entry[m]) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return runConcurrencyTest(entry, runThreads);
}

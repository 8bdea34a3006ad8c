// The concurrency test (see tests/entry/concurrency.h) on Windows: the modules
// loaded with LoadLibrary, the threads started with CreateThread (the
// mingw-w64 runtime used here has no std::thread), the calls made through
// the Windows build of the test host, whose call state is per thread.
//
//   concurrency_driver TOOLBOX_DIR MODULE[=FILE]...
//
// Only the named modules take part (the 32-bit target lacks one).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/entry/concurrency.h"
#include "tests/support/modules.h"
#include "tests/windows/case_runner.h"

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
        std::fprintf(stderr, "usage: %s TOOLBOX_DIR MODULE[=FILE]...\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ModuleFiles named = parseModuleFiles(args[0], args.begin() + 1, args.end());
    for (const std::string& m : named.names)
        if (std::find(moduleNames().begin(), moduleNames().end(), m) == moduleNames().end()) {
            std::fprintf(stderr, "unknown module %s\n", m.c_str());
            return 2;
        }
    std::map<std::string, LoadedModule> loaded = loadModules(named);
    std::vector<thMexFunction> entry;
    for (const std::string& m : moduleNames()) {
        entry.push_back(nullptr);
        if (!named.files.count(m))
            continue;
        if (!loaded[m].entry) {
            std::fprintf(stderr, "%s\n", loaded[m].error.c_str());
            return 1;
        }
        entry.back() = loaded[m].entry;
    }
    return runConcurrencyTest(entry, runThreads);
}

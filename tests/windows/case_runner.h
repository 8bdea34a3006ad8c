// What the Windows test drivers share: the modules named on the command
// line, loaded as a host loads them, and running a list of cases so that a
// module which crashes does not end the run. The cases run in a child process (the same program with --from
// FIRST), which reports each case on a pipe; when the child dies inside a
// case, that case fails and a new child carries on after it.
#pragma once
#include <windows.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/testhost/testhost.h"

// The modules named by the arguments MODULE[=FILE] in [begin, end): MODULE
// is loaded from FILE, or else from TOOLBOX_DIR\MODULE.mexw64 (.mexw32).
struct ModuleFiles {
    std::vector<std::string> names;              // in the order given
    std::map<std::string, std::string> files;    // module -> file to load
};
ModuleFiles parseModuleFiles(const std::string& toolboxDir, std::vector<std::string>::const_iterator begin,
                             std::vector<std::string>::const_iterator end);

struct LoadedModule {
    thMexFunction entry = nullptr;  // null when it did not load
    std::string error;              // then why
    void* handle = nullptr;         // the HMODULE
};
// Loads every module file, as a host does (tests/support/module_file.h).
std::map<std::string, LoadedModule> loadModules(const ModuleFiles& modules);

// f as a host calls it. On 32-bit x86 every call goes in with the stack
// 8 bytes off a 16-byte boundary, since a host built with another compiler
// may align it to only the 4 bytes the ABI promises; code that assumes more
// then fails here rather than in a host. One wrapped function at a time.
thMexFunction hostEntry(thMexFunction f);

class CaseList {
public:
    virtual ~CaseList() = default;
    virtual size_t size() const = 0;
    // The group (module) that case i counts for in the summary.
    virtual std::string group(size_t i) const = 0;
    virtual std::string describe(size_t i) const = 0;
    // In the child, before its first case.
    virtual void prepare() {}
    // In the child: runs case i; empty on a pass, else what went wrong,
    // in one line, then any lines of details.
    virtual std::string run(size_t i) = 0;
};

// The driver's arguments: PROGRAM ARGS... or, in a child, PROGRAM --from
// FIRST ARGS...
struct RunnerArgs {
    bool child = false;
    size_t from = 0;
    std::vector<std::string> args;
};
RunnerArgs parseRunnerArgs(int argc, char** argv);

// Runs the cases (the parent starts the children) and prints a line per
// case and, per group in the order given, "GROUP: P of N cases passed".
// Returns the exit code: 0 when every case passed.
int runCases(const RunnerArgs& ra, CaseList& cases, const std::vector<std::string>& groups);

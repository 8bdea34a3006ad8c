// Runs the shared table of entry-point calls against the Windows modules the
// way a host does: LoadLibrary on each module file, GetProcAddress on its
// entry point, then every call of the table through the test host.
//
//   entry_driver TOOLBOX_DIR MODULE[=FILE]...
//
// Only the table's rows for the named modules run; MODULE=FILE loads that
// module's calls from FILE instead of TOOLBOX_DIR\MODULE.mexw64 (.mexw32).
// A case in which the module crashes fails, and the run goes on (see
// case_runner.h).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/entry/entry_cases.h"
#include "tests/windows/case_runner.h"

namespace {

class EntryList : public CaseList {
public:
    explicit EntryList(const std::vector<std::string>& args)
        : modules_(parseModuleFiles(args[0], args.begin() + 1, args.end()))
    {
        const std::vector<EntryCase>& cases = entryCases();
        for (size_t i = 0; i < cases.size(); ++i)
            if (modules_.files.count(cases[i].module))
                rows_.push_back(i);
    }
    const std::vector<std::string>& modules() const { return modules_.names; }
    size_t size() const override { return rows_.size(); }
    std::string group(size_t i) const override { return row(i).module; }
    std::string describe(size_t i) const override
    {
        return "case " + std::to_string(rows_[i]) + " " + row(i).module + ": " + row(i).what;
    }
    void prepare() override { loaded_ = loadModules(modules_); }
    std::string run(size_t i) override
    {
        const EntryCase& c = row(i);
        const LoadedModule& m = loaded_[c.module];
        if (!m.entry)
            return m.error;
        return runEntryCase(hostEntry(m.entry), c);
    }

private:
    const EntryCase& row(size_t i) const { return entryCases()[rows_[i]]; }
    ModuleFiles modules_;
    std::vector<size_t> rows_;  // the table's rows that run
    std::map<std::string, LoadedModule> loaded_;
};

}  // namespace

int main(int argc, char** argv)
{
    const RunnerArgs ra = parseRunnerArgs(argc, argv);
    if (ra.args.size() < 2) {
        std::fprintf(stderr, "usage: %s TOOLBOX_DIR MODULE[=FILE]...\n", argv[0]);
        return 2;
    }
    EntryList cases(ra.args);
    return runCases(ra, cases, cases.modules());
}

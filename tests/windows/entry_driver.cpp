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

#include "case_runner.h"
#include "entry_cases.h"

namespace {

class EntryList : public CaseList {
public:
    explicit EntryList(const std::vector<std::string>& args)
    {
        const std::string toolbox = args[0];
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            const size_t eq = a.find('=');
            const std::string m = a.substr(0, eq);
            files_[m] = eq == std::string::npos ? toolbox + "\\" + m + kMexSuffix : a.substr(eq + 1);
        }
        const std::vector<EntryCase>& cases = entryCases();
        for (size_t i = 0; i < cases.size(); ++i)
            if (files_.count(cases[i].module))
                rows_.push_back(i);
    }
    std::vector<std::string> modules() const
    {
        std::vector<std::string> v;
        for (const auto& mf : files_)
            v.push_back(mf.first);
        return v;
    }
    size_t size() const override { return rows_.size(); }
    std::string group(size_t i) const override { return row(i).module; }
    std::string describe(size_t i) const override
    {
        return "case " + std::to_string(rows_[i]) + " " + row(i).module + ": " + row(i).what;
    }
    void prepare() override
    {
        for (const auto& mf : files_)
            entry_[mf.first] = loadMexModule(mf.second, &loadError_[mf.first]);
    }
    std::string run(size_t i) override
    {
        const EntryCase& c = row(i);
        if (!entry_[c.module])
            return loadError_[c.module];
        return runEntryCase(hostEntry(entry_[c.module]), c);
    }

private:
    const EntryCase& row(size_t i) const { return entryCases()[rows_[i]]; }
    std::map<std::string, std::string> files_;  // module -> file to load
    std::vector<size_t> rows_;                  // the table's rows that run
    std::map<std::string, thMexFunction> entry_;
    std::map<std::string, std::string> loadError_;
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

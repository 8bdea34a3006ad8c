// Replays the fuzz corpus against the Windows modules: every input file of
// each named module goes through the fuzz targets' decoder and checks
// (tests/calls/call_decoder.h) into the module's mexFunction, loaded as a host
// loads it. The module's scratch allocations are watched through its import
// table (alloc_track_win.cpp), so leaks and the failed-allocation inputs
// are checked as on Linux. A case in which the module crashes fails, and
// the run goes on (see case_runner.h).
//
//   replay_driver TOOLBOX_DIR MODULE[=FILE]... -- CORPUS_DIR...
//
// The inputs of MODULE are the files in CORPUS_DIR\MODULE, for each
// CORPUS_DIR given; MODULE=FILE loads that module from FILE.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/calls/alloc_track.h"
#include "tests/calls/call_decoder.h"
#include "tests/windows/case_runner.h"

namespace {

using fuzzcall::Module;

struct Input {
    std::string module;
    std::string name;  // CORPUS_DIR\MODULE\FILE
};

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

bool readFile(const std::string& path, std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    data.clear();
    uint8_t buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + got);
    std::fclose(f);
    return true;
}

class ReplayList : public CaseList {
public:
    std::string error;  // a usage error, if any

    explicit ReplayList(const std::vector<std::string>& args)
    {
        const auto dashes = std::find(args.begin() + 1, args.end(), "--");
        modules_ = parseModuleFiles(args[0], args.begin() + 1, dashes);
        for (const std::string& m : modules_.names) {
            Module id;
            if (!fuzzcall::moduleNamed(m, id)) {
                error = "unknown module " + m;
                return;
            }
        }
        for (auto dir = dashes == args.end() ? dashes : dashes + 1; dir != args.end(); ++dir)
            for (const std::string& m : modules_.names)
                for (const std::string& f : filesIn(*dir + "\\" + m))
                    inputs_.push_back({m, *dir + "\\" + m + "\\" + f});
        for (const std::string& m : modules_.names) {
            size_t n = 0;
            for (const Input& in : inputs_)
                n += in.module == m;
            if (n == 0)
                error = "no inputs for " + m;
        }
    }
    size_t size() const override { return inputs_.size(); }
    std::string group(size_t i) const override { return inputs_[i].module; }
    std::string describe(size_t i) const override { return "input " + inputs_[i].name; }
    const std::vector<std::string>& modules() const { return modules_.names; }
    void prepare() override
    {
        loaded_ = loadModules(modules_);
        for (auto& ml : loaded_) {
            LoadedModule& m = ml.second;
            if (m.entry && !allocTrackAttach(m.handle)) {
                m.entry = nullptr;
                m.error = modules_.files[ml.first] + ": its imports of malloc and free cannot be watched";
            }
        }
    }
    std::string run(size_t i) override
    {
        const Input& in = inputs_[i];
        const LoadedModule& lm = loaded_[in.module];
        if (!lm.entry)
            return lm.error;
        std::vector<uint8_t> data;
        if (!readFile(in.name, data))
            return "cannot read " + in.name;
        Module m = fuzzcall::UNARY;
        fuzzcall::moduleNamed(in.module, m);
        const fuzzcall::DecodedCall call = fuzzcall::decodeCall(m, data.data(), data.size());
        const fuzzcall::Outcome o = fuzzcall::runCall(m, hostEntry(lm.entry), call);
        if (o.problem.empty())
            return "";
        std::string details = fuzzcall::describeCall(call);
        details.pop_back();  // its last newline
        return o.problem + "\n" + details;
    }

private:
    ModuleFiles modules_;
    std::vector<Input> inputs_;
    std::map<std::string, LoadedModule> loaded_;
};

}  // namespace

int main(int argc, char** argv)
{
    const RunnerArgs ra = parseRunnerArgs(argc, argv);
    if (ra.args.size() < 4) {
        std::fprintf(stderr, "usage: %s TOOLBOX_DIR MODULE[=FILE]... -- CORPUS_DIR...\n", argv[0]);
        return 2;
    }
    ReplayList cases(ra.args);
    if (!cases.error.empty()) {
        std::fprintf(stderr, "%s\n", cases.error.c_str());
        return 2;
    }
    return runCases(ra, cases, cases.modules());
}

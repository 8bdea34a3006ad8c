/*
 * Turns command-line arguments into loaded modules and runs a list of cases across two processes.
 * The parent starts this same program as a child, reads its report lines from a pipe and keeps the
 * tally, while the child runs the cases and flushes around each one. The two sides share only the
 * case numbers, so both must build the same list from the same arguments. A child that dies inside
 * a case is replaced by one that starts at the next case.
 */
#include "tests/windows/case_runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/module_file.h"

// An argument without '=' gets its file from toolboxDir. When a module is named twice it keeps its
// first place in names but the last file wins: A=x B A=y gives names A, B and loads A from y.
ModuleFiles parseModuleFiles(const std::string& toolboxDir, std::vector<std::string>::const_iterator begin,
                             std::vector<std::string>::const_iterator end)
{
    ModuleFiles m;
    for (auto it = begin; it != end; ++it) {
        const size_t eq = it->find('=');
        const std::string name = it->substr(0, eq);
        if (!m.files.count(name))
            m.names.push_back(name);
        m.files[name] = eq == std::string::npos ? moduleFile(toolboxDir, name) : it->substr(eq + 1);
    }
    return m;
}

// A module that fails to load still gets its entry, with a null function and the reason, so the
// caller decides whether that matters.
std::map<std::string, LoadedModule> loadModules(const ModuleFiles& modules)
{
    std::map<std::string, LoadedModule> loaded;
    for (const auto& mf : modules.files) {
        LoadedModule& l = loaded[mf.first];
        l.entry = loadModuleFile(mf.second, &l.error, &l.handle);
    }
    return loaded;
}

#ifdef _WIN64
thMexFunction hostEntry(thMexFunction f) { return f; }
#else
namespace {

// The wrapper has the plain entry-point signature with no room for a target, so the target is
// passed here. A later hostEntry call also redirects pointers handed out earlier.
thMexFunction misalignTarget;

// After the frame is set up, f is at 8(%ebp) and the four arguments at 12 to 24. The stack is
// rounded down to 16 bytes and lowered by 8; the four pushes then take 16 more, so the call is
// made exactly 8 bytes off the boundary. Changing the number of pushes changes that offset.
// Restoring %esp from %ebp drops it all at once.
extern "C" void misalignedCall(thMexFunction f, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
__asm__(".text\n"
        "_misalignedCall:\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  andl $-16, %esp\n"
        "  subl $8, %esp\n"
        "  pushl 24(%ebp)\n"
        "  pushl 20(%ebp)\n"
        "  pushl 16(%ebp)\n"
        "  pushl 12(%ebp)\n"
        "  call *8(%ebp)\n"
        "  movl %ebp, %esp\n"
        "  popl %ebp\n"
        "  ret\n");

void misalignedEntry(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    misalignedCall(misalignTarget, nlhs, plhs, nrhs, prhs);
}

}  // namespace

thMexFunction hostEntry(thMexFunction f)
{
    misalignTarget = f;
    return misalignedEntry;
}
#endif

// --from counts only as the first argument and with a value after it; whatever follows is kept in
// args, just as in the parent.
RunnerArgs parseRunnerArgs(int argc, char** argv)
{
    RunnerArgs ra;
    int first = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--from") == 0) {
        ra.child = true;
        ra.from = std::strtoul(argv[2], nullptr, 10);
        first = 3;
    }
    for (int i = first; i < argc; ++i)
        ra.args.push_back(argv[i]);
    return ra;
}

namespace {

// A crash ends the child at once, with the exception code as its exit code,
// and without a debugger or an error dialog.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* info)
{
    // TerminateProcess does not flush C streams, so anything the case printed would be lost
    // without this.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The child: runs the cases from `from` on, one report line each.
int runChild(CaseList& cases, size_t from)
{
    // A dialog box would keep the child alive and leave the parent waiting on the pipe.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnCrash);
    cases.prepare();
    for (size_t i = from; i < cases.size(); ++i) {
        std::printf("run %zu\n", i);
        // Flushed before the case starts, so that the parent knows which case to blame if the
        // process dies in it.
        std::fflush(stdout);
        const std::string problem = cases.run(i);
        if (problem.empty()) {
            std::printf("ok %zu\n", i);
        } else {
            // Lines after the first are details, shown after the failure.
            const size_t nl = problem.find('\n');
            std::printf("fail %zu %s\n", i, problem.substr(0, nl).c_str());
            if (nl != std::string::npos)
                std::printf("%s\n", problem.substr(nl + 1).c_str());
        }
        std::fflush(stdout);
    }
    // Tells a finished run from a module that ended the process early with exit code 0.
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Starts a child at case `from`; its output comes back on *out.
bool startChild(const RunnerArgs& ra, size_t from, PROCESS_INFORMATION* pi, HANDLE* out)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string cmd = quoted(self) + " --from " + std::to_string(from);
    for (const std::string& a : ra.args)
        cmd += " " + quoted(a);

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return false;
    // Only the write end is for the child. If it also held the read end, its writes would not fail
    // once the parent was gone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // CreateProcessA takes the command line as a non-const pointer, hence the copy with its own
    // terminator.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    const BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, pi);
    // The parent's copy has to go, or ReadFile would never see the end of the pipe after the child
    // exits.
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        return false;
    }
    *out = readEnd;
    return true;
}

// Reads a pipe line by line, in blocks: each read is a round trip to the
// Wine server.
class LineReader {
public:
    explicit LineReader(HANDLE h) : h_(h) {}
    // One line (without its newline); false at the end of the pipe.
    bool next(std::string& line)
    {
        line.clear();
        for (;;) {
            if (pos_ == got_) {
                pos_ = got_ = 0;
                // A failed read is the normal end here, as the pipe breaks when its last writer
                // closes. Text without a final newline, as a crash can leave, is still returned as
                // a line.
                if (!ReadFile(h_, buf_, sizeof buf_, &got_, nullptr) || got_ == 0)
                    return !line.empty();
            }
            const char ch = buf_[pos_++];
            if (ch == '\n')
                return true;
            // The child's text-mode stdout ends lines with \r\n, so carriage returns are dropped.
            if (ch != '\r')
                line += ch;
        }
    }

private:
    HANDLE h_;
    char buf_[4096];
    DWORD pos_ = 0, got_ = 0;
};

int runParent(const RunnerArgs& ra, CaseList& cases, const std::vector<std::string>& groups)
{
    std::map<std::string, int> passed, total;
    for (size_t i = 0; i < cases.size(); ++i)
        ++total[cases.group(i)];
    int failures = 0;
    size_t from = 0;
    for (;;) {
        PROCESS_INFORMATION pi;
        HANDLE out;
        if (!startChild(ra, from, &pi, &out)) {
            std::printf("FAIL: could not start the child process, error %lu\n", GetLastError());
            return 1;
        }
        std::string line;
        // The case that has started but not yet reported its result, or -1 between cases.
        long running = -1;
        bool done = false;
        LineReader reader(out);
        while (reader.next(line)) {
            size_t i = 0;
            char word[8] = "";
            int used = 0;
            // %n is not counted in sscanf's result, so 2 means that both word and number were
            // read. Module output that does not look like a report is passed through below.
            const bool report = std::sscanf(line.c_str(), "%7s %zu%n", word, &i, &used) == 2 && i < cases.size() &&
                                (std::strcmp(word, "run") == 0 || std::strcmp(word, "ok") == 0 ||
                                 std::strcmp(word, "fail") == 0);
            if (report) {
                const std::string w = word;
                if (w == "run") {
                    running = static_cast<long>(i);
                } else if (w == "ok") {
                    ++passed[cases.group(i)];
                    running = -1;
                    std::printf("ok   %s\n", cases.describe(i).c_str());
                } else if (w == "fail") {
                    ++failures;
                    running = -1;
                    // used is the length up to the end of the number: for "fail 12 bad size" it is
                    // 7, and one more skips the space to reach "bad size".
                    std::printf("FAIL %s: %s\n", cases.describe(i).c_str(), line.c_str() + used + 1);
                }
            } else if (line == "done") {
                done = true;
            } else {
                std::printf("%s\n", line.c_str());
            }
        }
        CloseHandle(out);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        if (done && code == 0)
            break;
        // With no case to skip, a new child would start at the same place and could end the same
        // way forever.
        if (running < 0) {
            std::printf("FAIL: the child process ended outside a case with exit code 0x%08lx\n", code);
            return 1;
        }
        ++failures;
        std::printf("FAIL %s: crashed, exit code 0x%08lx\n", cases.describe(running).c_str(), code);
        // A crash in case 7 restarts at 8, so from always grows. After a crash in the last case
        // the next child has no case left and just reports done.
        from = static_cast<size_t>(running) + 1;
    }
    // A group without a pass has no entry in passed yet; the lookup adds it as 0.
    for (const std::string& g : groups)
        std::printf("%s: %d of %d cases passed\n", g.c_str(), passed[g], total[g]);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int runCases(const RunnerArgs& ra, CaseList& cases, const std::vector<std::string>& groups)
{
    return ra.child ? runChild(cases, ra.from) : runParent(ra, cases, groups);
}

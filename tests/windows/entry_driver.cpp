// Runs the shared table of entry-point calls against the Windows modules the
// way a host does: LoadLibrary on each module file, GetProcAddress on its
// entry point, then every call of the table through the test host.
//
//   entry_driver TOOLBOX_DIR MODULE[=FILE]...
//
// Only the table's rows for the named modules run; MODULE=FILE loads that
// module's calls from FILE instead of TOOLBOX_DIR\MODULE.mexw64 (.mexw32).
//
// A module that crashes must not end the run: the cases run in a child
// process (this program with --from FIRST), which reports each case on a
// pipe. When the child dies inside a case, that case fails and a new child
// carries on after it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "entry_cases.h"

namespace {

#ifdef _WIN64
const char* const kSuffix = ".mexw64";
const char* const kExport = "mexFunction";
#else
const char* const kSuffix = ".mexw32";
const char* const kExport = "_mexFunction";
#endif

struct Options {
    std::string toolbox;
    std::map<std::string, std::string> files;  // module -> file to load
    std::vector<std::string> raw;              // the module arguments as given
};

Options parseOptions(int argc, char** argv, int first)
{
    Options o;
    o.toolbox = argv[first];
    for (int i = first + 1; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        const std::string m = a.substr(0, eq);
        o.files[m] = eq == std::string::npos ? o.toolbox + "\\" + m + kSuffix : a.substr(eq + 1);
        o.raw.push_back(a);
    }
    return o;
}

#ifndef _WIN64
// A host built with another compiler may call with the stack aligned to only
// 4 bytes, which is all the 32-bit Windows ABI promises. Every call goes in
// with the stack 8 bytes off a 16-byte boundary, so that code which assumes
// more alignment than that fails here rather than in a host.
thMexFunction misalignTarget;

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
#endif

// A crash ends the child at once, with the exception code as its exit code,
// and without a debugger or an error dialog.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* info)
{
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The child: runs the table's cases from `from` on, one report line each.
int runChild(const Options& o, size_t from)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnCrash);
    std::map<std::string, thMexFunction> entry;
    std::map<std::string, std::string> loadError;
    for (const auto& mf : o.files) {
        HMODULE h = LoadLibraryA(mf.second.c_str());
        FARPROC p = h ? GetProcAddress(h, kExport) : nullptr;
        if (!h)
            loadError[mf.first] = "LoadLibrary(" + mf.second + ") failed, error " + std::to_string(GetLastError());
        else if (!p)
            loadError[mf.first] = mf.second + " has no export " + kExport;
        entry[mf.first] = reinterpret_cast<thMexFunction>(reinterpret_cast<void (*)()>(p));
    }
    const std::vector<EntryCase>& cases = entryCases();
    for (size_t i = from; i < cases.size(); ++i) {
        const EntryCase& c = cases[i];
        if (!o.files.count(c.module))
            continue;
        std::printf("run %zu\n", i);
        std::fflush(stdout);
        std::string problem;
        if (!entry[c.module]) {
            problem = loadError[c.module];
        } else {
#ifdef _WIN64
            problem = runEntryCase(entry[c.module], c);
#else
            misalignTarget = entry[c.module];
            problem = runEntryCase(misalignedEntry, c);
#endif
        }
        if (problem.empty())
            std::printf("ok %zu\n", i);
        else
            std::printf("fail %zu %s\n", i, problem.c_str());
        std::fflush(stdout);
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Starts a child at case `from`; its output comes back on *out.
bool startChild(const Options& o, size_t from, PROCESS_INFORMATION* pi, HANDLE* out)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string cmd = quoted(self) + " --from " + std::to_string(from) + " " + quoted(o.toolbox);
    for (const std::string& a : o.raw)
        cmd += " " + quoted(a);

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    const BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, pi);
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        return false;
    }
    *out = readEnd;
    return true;
}

// Reads one line (without its newline); false at the end of the pipe.
bool readLine(HANDLE h, std::string& line)
{
    line.clear();
    char ch;
    DWORD got;
    while (ReadFile(h, &ch, 1, &got, nullptr) && got == 1) {
        if (ch == '\n')
            return true;
        if (ch != '\r')
            line += ch;
    }
    return !line.empty();
}

std::string describe(size_t i)
{
    const EntryCase& c = entryCases()[i];
    return "case " + std::to_string(i) + " " + c.module + ": " + c.what;
}

int runParent(const Options& o)
{
    const std::vector<EntryCase>& cases = entryCases();
    std::map<std::string, int> passed, total;
    for (const EntryCase& c : cases)
        if (o.files.count(c.module))
            ++total[c.module];
    int failures = 0;
    size_t from = 0;
    for (;;) {
        PROCESS_INFORMATION pi;
        HANDLE out;
        if (!startChild(o, from, &pi, &out)) {
            std::printf("FAIL: could not start the child process, error %lu\n", GetLastError());
            return 1;
        }
        std::string line;
        long running = -1;
        bool done = false;
        while (readLine(out, line)) {
            size_t i = 0;
            char word[8] = "";
            int used = 0;
            if (std::sscanf(line.c_str(), "%7s %zu%n", word, &i, &used) == 2 && i < cases.size()) {
                const std::string w = word;
                if (w == "run") {
                    running = static_cast<long>(i);
                } else if (w == "ok") {
                    ++passed[cases[i].module];
                    running = -1;
                    std::printf("ok   %s\n", describe(i).c_str());
                } else if (w == "fail") {
                    ++failures;
                    running = -1;
                    std::printf("FAIL %s: %s\n", describe(i).c_str(), line.c_str() + used + 1);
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
        if (running < 0) {
            std::printf("FAIL: the child process ended outside a case with exit code 0x%08lx\n", code);
            return 1;
        }
        ++failures;
        std::printf("FAIL %s: crashed, exit code 0x%08lx\n", describe(running).c_str(), code);
        from = static_cast<size_t>(running) + 1;
    }
    for (const auto& mf : o.files)
        std::printf("%s: %d of %d cases passed\n", mf.first.c_str(), passed[mf.first], total[mf.first]);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--from") == 0)
        return runChild(parseOptions(argc, argv, 3), std::strtoul(argv[2], nullptr, 10));
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TOOLBOX_DIR MODULE[=FILE]...\n", argv[0]);
        return 2;
    }
    return runParent(parseOptions(argc, argv, 1));
}

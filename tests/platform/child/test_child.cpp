// A small program the platform tests start as a child:
//   args A...        writes each argument as the C runtime parsed it (as a
//                    program such as java.exe sees them), in UTF-8, each
//                    ended by NUL
//   cli-args A...    the same with the arguments read by utf8_arguments, as
//                    the command line reads its own
//   flood BYTES      writes BYTES to standard output and to standard error,
//                    in turns, then exits with 3
//   exit CODE        exits with CODE
//   sleep SECONDS    sleeps, then exits with 0
//   tree PIDFILE     starts "sleep 60" as its own child, writes that child's
//                    process id to PIDFILE, then sleeps 60 s
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/run_environment.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32.hpp"
#else
#include <spawn.h>
extern char** environ;
#endif

namespace {

using namespace tavro;

long start_sleeper() {
    const std::string self = path_text(get_runtime_dir() / "tavro_test_child");
#ifdef _WIN32
    std::wstring line = to_wide("\"" + self + ".exe\" sleep 60");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return long(pi.dwProcessId);
#else
    const char* argv[] = {self.c_str(), "sleep", "60", nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    return long(pid);
#endif
}

int run(const std::vector<std::string>& crt_args, int argc, char** argv) {
    std::vector<std::string> args = crt_args;
    if (args.size() < 2) return 2;
    const std::string mode = args[1];
    if (mode == "cli-args") args = utf8_arguments(argc, argv);
    if (mode == "args" || mode == "cli-args") {
        for (size_t i = 2; i < args.size(); ++i) {
            std::fwrite(args[i].data(), 1, args[i].size(), stdout);
            std::fputc('\0', stdout);
        }
        return 0;
    }
    if (mode == "flood" && args.size() == 3) {
        long long left = std::atoll(args[2].c_str());
        const std::string out(65536, 'o'), err(65536, 'e');
        while (left > 0) {
            size_t n = size_t(std::min<long long>(left, 65536));
            std::fwrite(out.data(), 1, n, stdout);
            std::fwrite(err.data(), 1, n, stderr);
            left -= static_cast<long long>(n);
        }
        return 3;
    }
    if (mode == "exit" && args.size() == 3) return std::atoi(args[2].c_str());
    if (mode == "sleep" && args.size() == 3) {
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(args[2].c_str())));
        return 0;
    }
    if (mode == "tree" && args.size() == 3) {
        long pid = start_sleeper();
        if (pid < 0) return 4;
        AtomicFile f(path_from_text(args[2]));
        f.write(std::to_string(pid));
        f.commit();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(from_wide(wargv[i]));
    return run(args, 0, nullptr);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc), argc, argv); }
#endif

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
//   osmosis CODE REPEAT OUT ERR MAP ARGS...
//                    stands in for Osmosis: writes OUT REPEAT times to
//                    standard output and ERR REPEAT times to standard error,
//                    MAP to the file of the first "file=….map" argument
//                    among ARGS (no file when MAP is "none"), then exits with
//                    CODE; OUT, ERR and MAP are hex bytes, "-" for none
//   console STATUS LINE...
//                    (Windows) in a console of its own, code page 437:
//                    draws STATUS as the progress line, writes each LINE
//                    with write_text (the line before it clears the
//                    progress line), then prints the console's code page
//                    before and after and its first rows as they read on
//                    the screen, in UTF-8; exits with 10 when the system
//                    gives no console that its API answers
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/run_environment.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

std::string from_hex(const std::string& hex) {
    std::string bytes;
    if (hex == "-") return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

int stand_in_for_osmosis(const std::vector<std::string>& args) {
#ifdef _WIN32
    // The bytes as given: no CR added before a LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const long repeat = std::atol(args[3].c_str());
    const std::string out = from_hex(args[4]), err = from_hex(args[5]);
    for (long i = 0; i < repeat; ++i) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fwrite(err.data(), 1, err.size(), stderr);
    }
    if (args[6] != "none") {
        for (size_t i = 7; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a.rfind("file=", 0) != 0 || a.size() < 9 || a.compare(a.size() - 4, 4, ".map") != 0)
                continue;
            FILE* f = open_file(path_from_text(args[i].substr(5)), "wb");
            if (!f) return 5;
            const std::string map = from_hex(args[6]);
            std::fwrite(map.data(), 1, map.size(), f);
            std::fclose(f);
            break;
        }
    }
    std::fflush(nullptr);
    return std::atoi(args[2].c_str());
}

#ifdef _WIN32
// The text of a console's row as the screen shows it, without the blanks
// after it.
std::string screen_row(HANDLE console, SHORT row, SHORT width) {
    std::wstring cells(size_t(width), L' ');
    DWORD n = 0;
    if (!ReadConsoleOutputCharacterW(console, cells.data(), DWORD(width), COORD{0, row}, &n))
        return "(unreadable)";
    cells.resize(n);
    while (!cells.empty() && cells.back() == L' ') cells.pop_back();
    return from_wide(cells);
}

int console_text(const std::vector<std::string>& args) {
    FreeConsole();
    if (!AllocConsole()) return 6;
    SetConsoleOutputCP(437);
    const UINT before = GetConsoleOutputCP();
    // Opened for reading too, as a console program's own output is: the
    // console's API answers only such handles.
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const int fd = out == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle(intptr_t(out), _O_WRONLY);
    std::FILE* screen = fd < 0 ? nullptr : _fdopen(fd, "w");
    if (!screen) return 7;
    // Wine without a display makes a console whose handles its API refuses.
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return 10;
    StatusLine status(screen);
    if (!status.on_screen()) return 8;
    status.draw(args[2]);
    status.draw(args[2] + " (1s)");
    for (size_t i = 3; i < args.size(); ++i) {
        status.clear();
        write_text(screen, args[i] + "\n");
        status.draw(args[2]);
    }
    status.clear();
    std::fflush(screen);
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(screen)));
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return 9;
    std::printf("code page %u %u\n", before, GetConsoleOutputCP());
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row)
        std::printf("%s\n", screen_row(console, row, info.dwSize.X).c_str());
    std::fclose(screen);
    return 0;
}
#endif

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
    if (mode == "osmosis" && args.size() >= 7) return stand_in_for_osmosis(args);
    if (mode == "exit" && args.size() == 3) return std::atoi(args[2].c_str());
#ifdef _WIN32
    if (mode == "console" && args.size() >= 3) return console_text(args);
#endif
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

#include "platform/console.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/exit_cleanup.hpp"
#include "platform/text_rules.hpp"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/win32.hpp"
#else
#include <pthread.h>
#include <signal.h>

#include <thread>
#endif

namespace tavro {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int n = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    for (int i = 0; wargv && i < n; ++i) out.push_back(from_wide(wargv[i]));
    if (wargv) LocalFree(wargv);
    return out;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

void use_utf8_console() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

#ifdef _WIN32

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    end_running_jobs();
    std::fflush(nullptr);
    // Ctrl+C leaves with 130 as on POSIX; the rest go on to the system's
    // handler, which ends the program.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) std::_Exit(130);
    return FALSE;
}

}  // namespace

void end_jobs_on_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }

#else

void end_jobs_on_interrupt() {
    // The signals are blocked in every thread and taken by one thread of
    // their own, where ending the jobs may lock and allocate freely.
    static sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    std::thread([] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        end_running_jobs();
        std::fflush(nullptr);
        std::_Exit(128 + sig);
    }).detach();
}

#endif

namespace {

bool is_wide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool is_zero_width(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1160 && c <= 0x11FF) ||
           (c >= 0xD7B0 && c <= 0xD7FF) || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

}  // namespace

size_t display_width(std::string_view s) {
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        i += utf8_code_point_at(s, i, cp);
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || is_zero_width(cp)) continue;
        width += is_wide(cp) ? 2 : 1;
    }
    return width;
}

std::string redraw_line(std::string_view line, size_t& drawn) {
    std::string out = "\r";
    out += line;
    const size_t width = display_width(line);
    if (drawn > width) {
        out.append(drawn - width, ' ');
        // Back to the end of the new text, so what follows joins it.
        out += '\r';
        out += line;
    }
    drawn = width;
    return out;
}

}  // namespace tavro

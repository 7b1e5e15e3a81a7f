#include "platform/console.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/exit_cleanup.hpp"
#include "platform/text_rules.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>

#include "platform/win32.hpp"
#else
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

#ifdef _WIN32

namespace {

// The console `stream` writes to; null for a pipe, a file or NUL.
HANDLE console_of(std::FILE* stream) {
    const intptr_t os = _get_osfhandle(_fileno(stream));
    if (os == -1 || os == -2) return nullptr;
    HANDLE h = reinterpret_cast<HANDLE>(os);
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) ? h : nullptr;
}

// UTF-16 to the console, in pieces of at most 8,192 units (older consoles
// refuse larger writes), a surrogate pair never split.
void write_console(HANDLE console, std::string_view utf8) {
    const std::wstring text = to_wide(utf8);
    size_t at = 0;
    while (at < text.size()) {
        DWORD piece = DWORD(std::min<size_t>(text.size() - at, 8192));
        if (at + piece < text.size() && IS_HIGH_SURROGATE(text[at + piece - 1])) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + at, piece, &written, nullptr) || written == 0)
            return;
        at += written;
    }
}

// Blanks the cursor's row from its first column to the buffer's edge and
// puts the cursor at its start.
void blank_row(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        write_console(console, "\r");
        return;
    }
    const COORD start{0, info.dwCursorPosition.Y};
    DWORD n = 0;
    FillConsoleOutputCharacterW(console, L' ', DWORD(std::max<SHORT>(info.dwSize.X, 0)), start, &n);
    SetConsoleCursorPosition(console, start);
}

}  // namespace

#endif

void write_text(std::FILE* stream, std::string_view utf8) {
#ifdef _WIN32
    if (HANDLE console = console_of(stream)) {
        // What the C library holds for the stream goes first.
        std::fflush(stream);
        write_console(console, utf8);
        return;
    }
#endif
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

StatusLine::StatusLine(std::FILE* stream) : stream_(stream) {
#ifdef _WIN32
    on_screen_ = console_of(stream) != nullptr;
#else
    on_screen_ = ::isatty(::fileno(stream)) == 1;
#endif
}

size_t StatusLine::columns() const {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE console = console_of(stream_);
    if (console && GetConsoleScreenBufferInfo(console, &info) && info.dwSize.X > 0)
        return size_t(info.dwSize.X);
#else
    winsize ws{};
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &ws) == 0) return ws.ws_col;
#endif
    return 0;
}

void StatusLine::draw(std::string_view utf8) {
    if (!on_screen_) return;
    // The last column stays free: a character there moves the cursor on.
    const size_t width = columns();
    const std::string line = width > 1 ? fit_columns(utf8, width - 1) : std::string(utf8);
#ifdef _WIN32
    if (HANDLE console = console_of(stream_)) {
        std::fflush(stream_);
        blank_row(console);
        write_console(console, line);
        shown_ = true;
        return;
    }
#endif
    std::fputs(redraw_line(line, drawn_).c_str(), stream_);
    std::fflush(stream_);
    shown_ = true;
}

void StatusLine::clear() {
    if (!shown_) return;
    shown_ = false;
#ifdef _WIN32
    if (HANDLE console = console_of(stream_)) {
        std::fflush(stream_);
        blank_row(console);
        return;
    }
#endif
    std::fputs(redraw_line("", drawn_).c_str(), stream_);
    std::fflush(stream_);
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

std::string fit_columns(std::string_view line, size_t columns) {
    size_t width = 0;
    for (size_t i = 0; i < line.size();) {
        uint32_t cp = 0;
        const size_t n = utf8_code_point_at(line, i, cp);
        width += display_width(line.substr(i, n));
        if (width > columns) return std::string(line.substr(0, i));
        i += n;
    }
    return std::string(line);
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

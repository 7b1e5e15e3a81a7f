// The command line's console: arguments and output in UTF-8 on every
// platform, a progress line redrawn without escape codes, and an interrupted
// program that ends its jobs instead of leaving them behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The program's arguments in UTF-8. On Windows they are read again from the
// system in UTF-16, since argv arrives in the ANSI code page there; elsewhere
// they are argv as it is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Writes UTF-8 text to `stream` (stdout or stderr) so that it reads right
// where it lands: to a Windows console as UTF-16 through the console's own
// API, whatever its code page (which stays as it is); to a pipe, a file or
// any other system as the UTF-8 bytes themselves.
void write_text(std::FILE* stream, std::string_view utf8);

// From now on Ctrl+C, a closed console, SIGTERM or SIGHUP end the program's
// jobs with end_running_jobs() before it leaves with 128 + the signal (130
// for Ctrl+C). Call it first thing in main, before any thread starts.
void end_jobs_on_interrupt();

// Columns `utf8` takes on a terminal: two for the wide East Asian characters
// (Hangul syllables, CJK ideographs, full-width forms), none for combining
// jamo and zero-width characters, one otherwise.
size_t display_width(std::string_view utf8);

// The text that replaces the line drawn before, `drawn` columns wide, with
// `line`: a carriage return, the line, and spaces over what is left of the
// old one (no escape codes, which some consoles print as they are). `drawn`
// becomes the new line's width.
std::string redraw_line(std::string_view line, size_t& drawn);

// `line` cut after the last whole character that keeps it within `columns`
// columns (display_width); `line` itself when it fits.
std::string fit_columns(std::string_view line, size_t columns);

// The one line a command redraws in place on its terminal or console, such
// as a progress bar: never wider than the screen (so it never wraps), and
// each drawing leaves nothing of the one before. On a Windows console the
// row is blanked through the console's API, so characters drawn wider or
// narrower than display_width counts them leave nothing behind either.
class StatusLine {
public:
    explicit StatusLine(std::FILE* stream);
    // False when the stream is a pipe or a file: draw() then does nothing.
    bool on_screen() const { return on_screen_; }
    void draw(std::string_view utf8);
    // Leaves the row empty, the cursor at its start (nothing when clear).
    void clear();

private:
    size_t columns() const;  // the screen's width; 0 when unknown
    std::FILE* stream_;
    bool on_screen_ = false;
    bool shown_ = false;
    size_t drawn_ = 0;  // columns of the line on screen (terminals)
};

}  // namespace tavro

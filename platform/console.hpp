// The command line's console: arguments and output in UTF-8 on every
// platform, a progress line redrawn without escape codes, and an interrupted
// program that ends its jobs instead of leaving them behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The program's arguments in UTF-8. On Windows they are read again from the
// system in UTF-16, since argv arrives in the ANSI code page there; elsewhere
// they are argv as it is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Console output in UTF-8 (Windows); nothing elsewhere.
void use_utf8_console();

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

}  // namespace tavro

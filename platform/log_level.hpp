// A log line as a level and a text. The level says what the line is (a step
// started, a setting taken from the files, a warning, ...); the text never
// carries it. Only where a line is shown (the window's log, the command
// line's output, a test's record) is the level written, as the prefix the
// user reads: log_text(LogLevel::Warn, "x") is "[WARN] x".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavro {

enum class LogLevel {
    Plain,  // no prefix: a file's heading, a line continued
    Info,   // [INFO] what a step starts on, what the program found
    Auto,   // [AUTO] a setting taken from the files or the machine
    Ok,     // [OK] a file written, a step done
    Warn,   // [WARN] a problem found; the run goes on (the closing box counts them)
    Error,  // [ERROR] a file or a step failed
    Run,    // [RUN] an outside program started (Osmosis): the window's bar turns busy
    Skip,   // [SKIP] an input left out
    Done,   // [DONE] a merge finished
    Map,    // [MAP] the built-in writer started on a map
};

// The prefix the level is written with, its blank included ("[WARN] "),
// empty for Plain.
std::string_view log_prefix(LogLevel level);

// A line made in one place and logged in another (a file's notes).
struct LogLine {
    LogLevel level = LogLevel::Plain;
    std::string text;
};

// The line as the user reads it: the level's prefix, then the text.
std::string log_text(LogLevel level, std::string_view text);
inline std::string log_text(const LogLine& line) { return log_text(line.level, line.text); }

// Where a step's log lines go; a text may itself contain line breaks.
using LogFn = std::function<void(LogLevel, const std::string&)>;

// Logs `line` through `log`.
inline void log_line(const LogFn& log, const LogLine& line) { log(line.level, line.text); }

}  // namespace tavro

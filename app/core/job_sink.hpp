// The one way a job talks to the outside: six kinds of message, each as a
// JobMessage. The window queues them for its own thread, the command line
// prints them, tests record them.
#pragma once

#include <string>

#include "platform/log_level.hpp"

namespace tavro {

// One message of a job as a value.
struct JobMessage {
    enum class Kind { Log, Status, Progress, Done, Error, Buttons };

    Kind kind = Kind::Log;
    LogLevel level = LogLevel::Plain;  // log: written as the line's prefix by the sink
    std::string text;   // log text (without its prefix), status text, the box message
    std::string title;  // box title
    long long cur = 0;
    long long total = 0;
    bool enabled = false;
    bool warning = false;  // done: shown with the warning icon
};

// What a job calls; every call becomes one JobMessage for take().
class JobSink {
public:
    virtual ~JobSink() = default;
    void emit_log(LogLevel level, const std::string& text);
    void emit_status(const std::string& text);
    void emit_progress(long long cur, long long total);
    void emit_done(const std::string& title, const std::string& message);
    // A closing box that reports failed items: the window shows it with the
    // warning icon; a sink that shows no icons takes it as a done box.
    void emit_done_with_failures(const std::string& title, const std::string& message);
    void emit_error(const std::string& title, const std::string& message);
    void emit_buttons(bool enabled);

protected:
    // Each message, in the order the job sent them, on the job's thread.
    virtual void take(JobMessage m) = 0;
};

// What a finished job tells its caller (the command line's exit code).
struct JobOutcome {
    bool ok = true;
};

}  // namespace tavro

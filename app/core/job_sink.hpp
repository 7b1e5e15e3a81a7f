// The one way a job talks to the outside: six kinds of message. The window
// queues them for its own thread, the command line prints them, tests record
// them.
#pragma once

#include <string>

namespace tavro {

class JobSink {
public:
    virtual ~JobSink() = default;
    virtual void emit_log(const std::string& text) = 0;
    virtual void emit_status(const std::string& text) = 0;
    virtual void emit_progress(long long cur, long long total) = 0;
    virtual void emit_done(const std::string& title, const std::string& message) = 0;
    virtual void emit_error(const std::string& title, const std::string& message) = 0;
    virtual void emit_buttons(bool enabled) = 0;
    // A closing box that reports failed items: the window shows it with the
    // warning icon. A sink that shows no icons takes it as emit_done.
    virtual void emit_done_with_failures(const std::string& title, const std::string& message) {
        emit_done(title, message);
    }
};

// One message of a job as a value, for the sinks that keep them.
struct JobMessage {
    enum class Kind { Log, Status, Progress, Done, Error, Buttons };

    Kind kind = Kind::Log;
    std::string text;   // log and status text, the box message
    std::string title;  // box title
    long long cur = 0;
    long long total = 0;
    bool enabled = false;
    bool warning = false;  // done: shown with the warning icon
};

// A sink that takes every message as a JobMessage: the window's queue and
// the tests' recorder.
class MessageSink : public JobSink {
public:
    void emit_log(const std::string& text) override;
    void emit_status(const std::string& text) override;
    void emit_progress(long long cur, long long total) override;
    void emit_done(const std::string& title, const std::string& message) override;
    void emit_error(const std::string& title, const std::string& message) override;
    void emit_buttons(bool enabled) override;
    void emit_done_with_failures(const std::string& title, const std::string& message) override;

protected:
    virtual void take(JobMessage m) = 0;
};

// What a finished job tells its caller (the command line's exit code).
struct JobOutcome {
    bool ok = true;
};

}  // namespace tavro

/*
 * Packs each emit call into a JobMessage and hands it at once to the subclass's take(), on the
 * caller's thread. Fields a call leaves out keep the defaults of JobMessage.
 */
#include "app/core/job_sink.hpp"

namespace tavro {

using Kind = JobMessage::Kind;

void JobSink::emit_log(LogLevel level, const std::string& text) {
    take({.kind = Kind::Log, .level = level, .text = text});
}

void JobSink::emit_status(const std::string& text) { take({.kind = Kind::Status, .text = text}); }

void JobSink::emit_progress(long long cur, long long total) {
    take({.kind = Kind::Progress, .cur = cur, .total = total});
}

void JobSink::emit_done(const std::string& title, const std::string& message) {
    take({.kind = Kind::Done, .text = message, .title = title});
}

// Differs from emit_done only in `warning`; the kind stays Done, so a sink that ignores the flag
// treats both alike.
void JobSink::emit_done_with_failures(const std::string& title, const std::string& message) {
    take({.kind = Kind::Done, .text = message, .title = title, .warning = true});
}

void JobSink::emit_error(const std::string& title, const std::string& message) {
    take({.kind = Kind::Error, .text = message, .title = title});
}

void JobSink::emit_buttons(bool enabled) { take({.kind = Kind::Buttons, .enabled = enabled}); }

}  // namespace tavro

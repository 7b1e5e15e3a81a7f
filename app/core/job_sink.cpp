#include "app/core/job_sink.hpp"

namespace tavro {

using Kind = JobMessage::Kind;

void MessageSink::emit_log(const std::string& text) { take({.kind = Kind::Log, .text = text}); }

void MessageSink::emit_status(const std::string& text) {
    take({.kind = Kind::Status, .text = text});
}

void MessageSink::emit_progress(long long cur, long long total) {
    take({.kind = Kind::Progress, .cur = cur, .total = total});
}

void MessageSink::emit_done(const std::string& title, const std::string& message) {
    take({.kind = Kind::Done, .text = message, .title = title});
}

void MessageSink::emit_done_with_failures(const std::string& title, const std::string& message) {
    take({.kind = Kind::Done, .text = message, .title = title, .warning = true});
}

void MessageSink::emit_error(const std::string& title, const std::string& message) {
    take({.kind = Kind::Error, .text = message, .title = title});
}

void MessageSink::emit_buttons(bool enabled) { take({.kind = Kind::Buttons, .enabled = enabled}); }

}  // namespace tavro

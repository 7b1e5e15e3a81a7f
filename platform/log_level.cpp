/*
 * Maps each level to its bracketed prefix and joins that to a text, with nothing added between
 * them.
 */
#include "platform/log_level.hpp"

namespace tavro {

// The views point at string literals, so they stay valid after the call returns.
std::string_view log_prefix(LogLevel level) {
    switch (level) {
        case LogLevel::Plain: return {};
        case LogLevel::Info: return "[INFO] ";
        case LogLevel::Auto: return "[AUTO] ";
        case LogLevel::Ok: return "[OK] ";
        case LogLevel::Warn: return "[WARN] ";
        case LogLevel::Error: return "[ERROR] ";
        case LogLevel::Run: return "[RUN] ";
        case LogLevel::Skip: return "[SKIP] ";
        case LogLevel::Done: return "[DONE] ";
        case LogLevel::Map: return "[MAP] ";
    }
    // Reached only by a value outside the enumerators, which gets no prefix.
    return {};
}

std::string log_text(LogLevel level, std::string_view text) {
    const std::string_view prefix = log_prefix(level);
    std::string line;
    line.reserve(prefix.size() + text.size());
    line.append(prefix);
    line.append(text);
    return line;
}

}  // namespace tavro

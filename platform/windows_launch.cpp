/*
 * Builds the text of Windows command lines from argument lists. Ordinary programs get each
 * argument quoted for the C runtime parser; batch files take a separate path, because cmd.exe
 * reads the line before the launcher does.
 */
#include "platform/windows_launch.hpp"

#include "platform/text_rules.hpp"

namespace tavro {

bool is_batch_file(const std::string& program) {
    return ends_with_nocase(program, ".bat") || ends_with_nocase(program, ".cmd");
}

std::string quote_windows_arg(const std::string& arg) {
    // An empty argument must be quoted, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Pending backslashes are doubled and one more escapes the quote: a\"b is written with
            // three backslashes before its quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so they stay literal.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

namespace {

void append_batch_arg(std::string& out, const std::string& arg) {
    for (char c : arg)
        if (c == '\0' || c == '\r' || c == '\n')
            throw Error("실행 인자에 줄바꿈이나 NUL 문자가 있어 안전하게 넘길 수 없습니다: " + arg);
    const bool quote =
        arg.empty() || arg.find_first_of(" \t\"&|<>^%!()[]{}=;,'+`~") != std::string::npos;
    if (quote) out += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            // Backslashes go out at once here, so doubling them later means appending the same
            // number again.
            out += c;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled for the C runtime of the
            // program the launcher runs, as in quote_windows_arg.
            out.append(backslashes, '\\');
            out += "\"\"";
        } else if (c == '%') {
            // "%%cd:~,%" leaves a literal % that cmd.exe cannot expand.
            out += "%%cd:~,%";
        } else {
            out += c;
        }
        backslashes = 0;
    }
    if (quote) {
        out.append(backslashes, '\\');
        out += '"';
    }
}

}  // namespace

std::string batch_command_tail(const std::vector<std::string>& args) {
    // The % replacement needs command extensions, hence /e:ON; /v:OFF keeps ! literal and /d skips
    // AutoRun commands. The quote opened here is closed after the last argument and wraps the
    // whole command for /c.
    std::string line = "/e:ON /v:OFF /d /c \"";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += ' ';
        append_batch_arg(line, args[i]);
    }
    line += '"';
    return line;
}

std::string windows_command_line(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += ' ';
        line += quote_windows_arg(args[i]);
    }
    return line;
}

}  // namespace tavro

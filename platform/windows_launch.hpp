// How a child process is started on Windows, as pure functions of the
// argument list so the rules can be checked on any platform.
#pragma once

#include <string>
#include <vector>

namespace tavro {

// True when `program` is run by the command interpreter (.bat or .cmd).
bool is_batch_file(const std::string& program);

// One argument quoted for the C runtime's command-line parser, so that it
// arrives unchanged in argv.
std::string quote_windows_arg(const std::string& arg);

// The text after `cmd.exe` that runs a .bat/.cmd launcher with `args`
// (launcher first). cmd.exe reads & | < > ^ % and " even inside an argument
// list, so every argument that holds them is quoted, % is neutralised and "
// doubled; an argument that cannot be passed safely (a line break or NUL) is
// refused with an Error.
std::string batch_command_tail(const std::vector<std::string>& args);

// The whole command line for a program that is not a batch file.
std::string windows_command_line(const std::vector<std::string>& args);

}  // namespace tavro

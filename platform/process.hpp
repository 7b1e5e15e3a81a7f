// Running a child process with both output streams captured together, so a
// child that floods one of them never blocks on the other.
#pragma once

#include <string>
#include <vector>

namespace tavro {

struct ProcessResult {
    int exit_code = 0;
    std::string out;
    std::string err;
};

// Starts args[0] with args[1..] (no shell), in the current folder with this
// program's environment and standard input, and waits for it to end.
// Throws Error with the operating system's text when it cannot be started.
ProcessResult run_process(const std::vector<std::string>& args);

}  // namespace tavro

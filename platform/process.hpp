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
// program's environment, and waits for it to end. Standard input is this
// program's on POSIX and NUL on Windows (a window program has none).
// On Windows a .bat/.cmd runs through the command interpreter with the
// escaped command line of windows_launch.hpp, and no console window opens.
// The child never outlives the program: on POSIX it leads a process group of
// its own that end_child_processes() ends, and on Linux the kernel kills it
// when the program dies (SIGKILL, a crash); on Windows it runs in a job
// object that the system ends with the program.
// Throws Error with the operating system's text when it cannot be started.
ProcessResult run_process(const std::vector<std::string>& args);

// Ends every child that run_process started and that still runs, with all it
// started in turn, and refuses to start new ones from then on; the run_process
// calls waiting for them return. For a program that is ending during a job.
void end_child_processes();

}  // namespace tavro

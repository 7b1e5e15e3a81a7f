// What a job must undo when the program ends in the middle of it: the
// temporary files it is writing, an older output it moved aside. The owner
// undoes its own work in the ordinary way; when the program ends first,
// end_running_jobs() does it for them, once.
#pragma once

#include <functional>

namespace tavro {

// Holds `undo` while its owner works. run() or the owner's destructor runs it
// at most once between them and end_running_jobs(); dismiss() drops it when
// the work completed.
class ExitCleanup {
public:
    explicit ExitCleanup(std::function<void()> undo);
    ~ExitCleanup();
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;

    // Runs the undo now unless it already ran; later calls do nothing.
    void run();
    // Forgets the undo without running it.
    void dismiss();

private:
    unsigned long long id_;
};

// For a program that ends while jobs run (the window closed, Ctrl+C): ends
// every child process with what it started, then runs every undo still held.
// Any thread may call it; it blocks the owners' own undo while it works.
void end_running_jobs();

}  // namespace tavro

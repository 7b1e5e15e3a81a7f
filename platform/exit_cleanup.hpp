// What a job must undo when the program ends in the middle of it: the
// temporary files it is writing, an older output it moved aside. The owner
// undoes its own work in the ordinary way; when the program ends first,
// end_running_jobs() does it for them, once.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace tavro {

// Holds `undo` while its owner works. run() or end_running_jobs() runs it, at
// most once between them; dismiss() (also the owner's destructor) drops it
// when the work completed, unless the program has begun to end: then
// end_running_jobs() runs it.
class ExitCleanup {
public:
    explicit ExitCleanup(std::function<void()> undo);
    ~ExitCleanup();
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;

    // Runs the undo now unless it already ran; later calls do nothing.
    void run();
    // Forgets the undo without running it. False when it ran, or when the
    // program is ending (its end runs it): the work is not to be kept.
    bool dismiss();

private:
    unsigned long long id_;
};

// For a program that ends while jobs run (the window closed, Ctrl+C): ends
// every child process with what it started, then runs every undo still held,
// the newest first. Any thread may call it; it blocks the owners' own undo
// while it works. From then on no step of finish_unless_ending() runs.
void end_running_jobs();

// Runs `step`, the last move of a job's work on the user's files (a finished
// file renamed into place, an intermediate removed), or the first one whose
// undo is already held (a temporary file or folder made, an older file moved
// aside), unless the program has begun to end its jobs: end_running_jobs()
// waits for a step under way, and none starts after it, so nothing a job
// does lands after its undo. Returns false when the step did not run. `step`
// must not use ExitCleanup.
bool finish_unless_ending(const std::function<void()>& step);

// Makes a temporary file or folder of a job with its undo held first: puts
// into `undo` the removal (`remove`) of whatever `make` makes, then runs
// `make` under the end lock, so that end_running_jobs() finds it either not
// made or made and noted. `make` returns the path it made, or an empty path
// when it made nothing (its error is its own to report). Returns false when
// the program is ending and `make` did not run.
bool make_with_undo(std::optional<ExitCleanup>& undo,
                    const std::function<std::filesystem::path()>& make,
                    std::function<void(const std::filesystem::path&)> remove);

// The error of a step refused because the program is ending, before the path.
inline constexpr const char* STOPPED_MESSAGE = "프로그램을 끝내는 중이라 멈췄습니다: ";

}  // namespace tavro

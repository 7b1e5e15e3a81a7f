// What a run found in the places of its outputs, kept until the run ends, so
// that a run cut short leaves exactly what existed before it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/exit_cleanup.hpp"
#include "platform/log_level.hpp"
#include "platform/text_rules.hpp"

namespace tavro {

// The name a kept file has beside its own: "X.map" → "X.map.kept-{stamp}".
inline constexpr const char* KEPT_SUFFIX = ".kept-";

// The files one run writes, replaces or removes. keep() is called before the
// run touches them: each file that exists gets a second name beside it
// ("X.map.kept-N": a hard link where the file system has them, a copy
// elsewhere), which holds its earlier content whatever the run puts in its
// place; each that does not exist is noted as the run's own.
// A run that ends in the ordinary way (the failure of some files included)
// lets the kept names go when this object goes. A program that ends during
// the run (end_running_jobs: the window closed with 예, Ctrl+C) puts every
// kept file back in its place and removes the files the run created.
// Kept names left by a run that never ended (a crash, a power cut) are put
// back, with a [WARN] line, by the next run that keeps the same file.
class KeptOutputs {
public:
    KeptOutputs();
    ~KeptOutputs();
    KeptOutputs(const KeptOutputs&) = delete;
    KeptOutputs& operator=(const KeptOutputs&) = delete;

    // Keeps each of `paths` not yet kept by this run (a folder is left
    // alone). Throws Error when a file cannot be kept, and when the program
    // has begun to end its jobs.
    void keep(const std::vector<fs::path>& paths, const LogFn& log);
    // The run ended in the ordinary way: the kept names go now (as they do
    // when this object goes). Later calls do nothing.
    void finish();

    struct State;  // what was kept, shared with the undo

private:
    std::shared_ptr<State> state_;
    std::optional<ExitCleanup> put_back_;
    bool finished_ = false;
};

// Puts back what a run that never ended kept of `path`: the newest kept
// name takes the path's place, the older ones go. Returns the lines to log.
std::vector<LogLine> recover_kept(const fs::path& path);

}  // namespace tavro

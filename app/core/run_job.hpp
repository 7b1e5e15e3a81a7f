// The Run command's worker: converts one shapefile or a folder of them and
// reports through a JobSink. The window and the command line both run it.
#pragma once

#include "app/core/job_sink.hpp"
#include "platform/run_environment.hpp"
#include "conversion/shp_job.hpp"

namespace tavro {

struct RunSettings {
    bool batch_mode = true;
    bool include_subfolders = false;
    std::string folder;    // folder mode, trimmed
    std::string shp_path;  // single-file mode, trimmed
    ShpJobSettings job;
};

// Runs inside run_guarded (app/core/job_guard.hpp): never throws.
JobOutcome run_shp_job(const RunSettings& settings, const RunEnvironment& env,
                       JobSink& sink) noexcept;

}  // namespace tavro

// The two merge commands' workers: merge a folder's OSM files into one OSM
// file, or on into one .map through Osmosis. They talk to the outside only
// through a JobSink, so the window, the command line and the tests run the
// very same code.
#pragma once

#include <vector>

#include "app/core/job_sink.hpp"
#include "conversion/common.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/map_build.hpp"
#include "platform/run_environment.hpp"

namespace tavro {

struct MergeRequest {
    fs::path folder;                        // shown in the start line
    std::vector<fs::path> files;            // the inputs, fixed when the command was given
    fs::path out_path;                      // the merged .osm, or the .map
    double margin_deg = DEFAULT_BBOX_MARGIN_DEG;  // map command: widening of the merged box
    MinZoom min_zoom{};                     // map command: display zoom of outlines and labels
    MapEngine engine = MapEngine::Osmosis;  // map command: who writes the .map
};

// The map command's intermediates, beside the map and named from its base
// name: my.map -> my.osm and my.osm.gz.
struct MapIntermediates {
    fs::path osm;
    fs::path gz;
};
MapIntermediates map_intermediate_paths(const fs::path& map_path);

// `files` without those that name one of `outputs` (the same path, or the
// same existing file under another name). A folder that holds the result of
// an earlier run would otherwise merge that result again.
std::vector<fs::path> exclude_run_outputs(std::vector<fs::path> files,
                                          const std::vector<fs::path>& outputs);

// `files` without each X.osm.gz that has an X.osm of exactly the same name
// beside it (the same data, compressed); those left out go to `dropped`.
std::vector<fs::path> drop_gz_twins(const std::vector<fs::path>& files,
                                    std::vector<fs::path>* dropped = nullptr);

// The gzip twin of an OSM file: merged.osm -> merged.osm.gz.
fs::path gz_twin(const fs::path& osm_path);

// Both jobs run inside run_guarded (app/core/job_guard.hpp): never throw.
// Merges req.files into req.out_path.
JobOutcome run_merge_osm_only_job(const MergeRequest& req, JobSink& sink) noexcept;

// Merges req.files into the map's .osm intermediate, compresses it and has
// Osmosis write req.out_path for the merged box widened by req.margin_deg.
// The intermediates stay on disk.
JobOutcome run_merge_osm_to_map_job(const MergeRequest& req, const RunEnvironment& env,
                                    JobSink& sink) noexcept;

}  // namespace tavro

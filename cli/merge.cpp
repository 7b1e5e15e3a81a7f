// tavro-shp merge and merge-map: every .osm/.osm.gz of a folder (subfolders
// too unless told otherwise) into one OSM file, or into one .map, as the
// window's merge buttons do; the job itself leaves out the files it is
// about to write.
#include <memory>

#include "app/core/merge_jobs.hpp"
#include "app/core/job_guard.hpp"
#include "cli/commands.hpp"
#include "cli/console_sink.hpp"
#include "conversion/bbox.hpp"
#include "merge/osm_merger.hpp"
#include "platform/text_rules.hpp"

namespace tavro {

namespace {

// Returns the exit code: 1 when the folder cannot be listed or holds nothing to merge, otherwise
// what the job's result maps to. `to_map` picks the engine, the default file name and the job
// together, so the three match.
int merge(const std::string& folder_text, const std::string& output, bool to_map, double margin,
          bool subfolders, const MinZoom& min_zoom = {},
          const std::optional<std::string>& engine_given = std::nullopt) {
    const RunEnvironment env = make_run_environment();
    // command_engine() gets this list before there is a sink; its lines are replayed once `sink`
    // exists, ahead of the job's own output.
    std::vector<LogLine> auto_lines;
    // Without a map no engine is looked up, so `engine_given` goes unread and Osmosis only fills
    // the request's field.
    const MapEngine engine =
        to_map ? command_engine(engine_given, env, auto_lines) : MapEngine::Osmosis;
    fs::path folder = path_from_text(folder_text);
    // An empty output falls back to a name inside the folder: `data` gives data/merged.map for a
    // map and data/merged.osm otherwise.
    fs::path out =
        output.empty() ? folder / (to_map ? "merged.map" : "merged.osm") : path_from_text(output);
    std::vector<fs::path> files;
    try {
        files = list_osm_any_files(folder, subfolders);
    } catch (const std::exception& e) {
        say(stderr, e.what());
        return 1;
    }
    if (files.empty()) {
        say(stderr, "[없음] 선택한 폴더에 .osm 또는 .osm.gz 파일이 없습니다.");
        return 1;
    }
    // Filled by position, so the order must follow the fields of MergeRequest. `files` is moved
    // from here and must not be read again.
    MergeRequest req{folder, std::move(files), out, margin, min_zoom, engine};
    ConsoleSink sink;
    for (const auto& line : auto_lines) sink.emit_log(line.level, line.text);
    return exit_code(to_map ? run_merge_osm_to_map_job(req, env, sink)
                            : run_merge_osm_only_job(req, sink));
}

// One set of fields for both commands. CLI11 writes into them through references while it parses,
// so the object must live at least that long.
struct MergeOptions {
    std::string folder, output;
    bool no_subfolders = false;
    // merge-map only
    std::string margin = format_short(DEFAULT_BBOX_MARGIN_DEG), min_zoom = "default";
    std::optional<std::string> engine;
};

CLI::App* add_folder_options(CLI::App& app, const char* name, const char* description,
                             const char* output_help, MergeOptions& o) {
    auto* command = app.add_subcommand(name, description);
    command->add_option("FOLDER", o.folder, "folder of OSM files")->required();
    command->add_option("--output", o.output, output_help);
    return command;
}

}  // namespace

Command add_merge_command(CLI::App& app) {
    // Shared with the callback, whose captured copy keeps the options alive after this function
    // returns; a local struct would leave CLI11 with dangling references.
    auto o = std::make_shared<MergeOptions>();
    auto* command =
        add_folder_options(app, "merge", "Merge a folder's .osm/.osm.gz files into one OSM file",
                           "merged file (default FOLDER/merged.osm)", *o);
    command->add_flag("--no-subfolders", o->no_subfolders, "only the folder's own files");
    return {command, [o](int, char**) {
                return merge(o->folder, o->output, false, 0.0, !o->no_subfolders);
            }};
}

Command add_merge_map_command(CLI::App& app) {
    auto o = std::make_shared<MergeOptions>();
    auto* command = add_folder_options(app, "merge-map", "Merge a folder's OSM files into one .map",
                                       "map file (default FOLDER/merged.map)", *o);
    command->add_option("--margin", o->margin, "bbox margin in degrees")->capture_default_str();
    command->add_flag("--no-subfolders", o->no_subfolders, "only the folder's own files");
    command
        ->add_option("--min-zoom", o->min_zoom,
                     "zoom from which outlines and labels show: auto, 0-21 or default")
        ->check(MIN_ZOOM_CHECK)
        ->capture_default_str();
    add_engine_option(command, o->engine);
    return {command, [o](int, char**) {
                double margin = 0;
                try {
                    // The margin stays text until the command runs; bad text ends in exit code 2,
                    // before the folder is listed.
                    margin = parse_bbox_margin(o->margin);
                } catch (const SettingsError& e) {
                    say(stderr, e.what());
                    return 2;
                }
                // The dereference counts on MIN_ZOOM_CHECK having passed only text that
                // parse_min_zoom() accepts, so the two must change together.
                return merge(o->folder, o->output, true, margin, !o->no_subfolders,
                             *parse_min_zoom(o->min_zoom), o->engine);
            }};
}

}  // namespace tavro

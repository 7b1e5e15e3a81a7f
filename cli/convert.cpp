// tavro-shp convert: a .shp file, or every .shp of a folder, to .map, as the
// window's Run button converts it.
#include <memory>

#include "app/core/job_guard.hpp"
#include "app/core/run_job.hpp"
#include "cli/commands.hpp"
#include "cli/console_sink.hpp"

namespace tavro {

namespace {

// The parser writes straight into these fields. `name_field` points to an option that the parser
// owns, so it is usable only while the parser lives.
struct ConvertOptions {
    RawRunInput raw;
    std::string path;
    bool no_keep = false, timing = false;
    std::optional<std::string> engine;
    CLI::Option* name_field = nullptr;
};

// Takes a copy, so the changes made to `raw` here leave the parsed options alone. The engine is
// settled before settings_for_path because the settings are built from `raw`.
int convert(ConvertOptions o) {
    o.raw.keep_intermediate = !o.no_keep;
    // Counts uses, not text: --name-field "" counts as given and turns the automatic choice off.
    o.raw.name_field_auto = o.name_field->count() == 0;
    const RunEnvironment env = make_run_environment();
    std::vector<LogLine> auto_lines;
    o.raw.engine = map_engine_text(command_engine(o.engine, env, auto_lines));
    RunSettings s;
    if (const int code = settings_for_path(o.raw, o.path, s)) return code;
    ConsoleSink sink(o.timing);
    // These lines had to wait for the sink, which is made only once the settings and the path have
    // passed; a refused run therefore prints no engine line.
    for (const auto& line : auto_lines) sink.emit_log(line.level, line.text);
    return exit_code(run_shp_job(s, env, sink));
}

}  // namespace

Command add_convert_command(CLI::App& app) {
    // Shared, because the options write into it during parsing, after this function has returned;
    // the lambda returned below keeps it alive until the command runs.
    auto o = std::make_shared<ConvertOptions>();
    // Set before the shared options are added, so that --help shows this value as the default.
    o->raw.encoding = AUTO_ENCODING;
    auto* command =
        app.add_subcommand("convert", "Convert a .shp file, or every .shp of a folder, to .map");
    command->add_option("PATH", o->path, ".shp file or folder")->required();
    o->name_field = add_file_setting_options(command, o->raw);
    command->add_option("--margin", o->raw.margin, "bbox margin in degrees")->capture_default_str();
    command->add_flag("--no-keep", o->no_keep, "delete the GeoJSON/OSM/gzip intermediates");
    command->add_flag("--subfolders", o->raw.include_subfolders, "include subfolders (folder mode)");
    command
        ->add_option("--min-zoom", o->raw.min_zoom,
                     "zoom from which outlines and labels show: auto, 0-21 or default "
                     "(the map-writer's own: outlines from 14, labels from 13)")
        ->check(MIN_ZOOM_CHECK)
        ->capture_default_str();
    add_engine_option(command, o->engine);
    command->add_option("--one-map", o->raw.one_map,
                        "write every .shp of the folder into this one .map (native engine)");
    command->add_option("--map-memory", o->raw.map_memory_mb,
                        "MB the built-in writer holds in memory before its data waits on disk "
                        "beside the map (default 256)");
    command->add_flag("--timing", o->timing,
                      "print the seconds since start after each log line (stderr)");
    return {command, [o](int, char**) { return convert(*o); }};
}

}  // namespace tavro

// The command line's commands, one file each, and what more than one of
// them takes: the settings of a run on a path, the engine choice, the
// options that say how a shapefile is read, and drawing into a PNG.
#pragma once

#include <CLI/CLI.hpp>
#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/run_settings.hpp"
#include "mapfile/map_engine.hpp"

namespace tavro {

// A command: its options added to the parser, and what it does once it is
// the one given (the program's exit code). `argc` and `argv` are the
// program's arguments in UTF-8, for the commands that start Qt.
struct Command {
    CLI::App* parser = nullptr;
    std::function<int(int argc, char** argv)> run;
};

// In the order `--help` lists them.
Command add_convert_command(CLI::App& app);
Command add_fields_command(CLI::App& app);
Command add_merge_command(CLI::App& app);
Command add_merge_map_command(CLI::App& app);
Command add_preview_command(CLI::App& app);
Command add_render_command(CLI::App& app);

// The settings of a run on PATH, a file or a folder. Settings that cannot
// make a run are usage errors (2), whatever the path; a path that does not
// exist gives 1. Returns 0 when `s` is ready.
int settings_for_path(const RawRunInput& raw, const std::string& path, RunSettings& s);

// The engine of a command that writes maps, as the window picks it: the one
// given with --engine, else Osmosis where it is found and otherwise the
// built-in writer, which the log tells first as the window's does (its line
// added to `auto_lines`).
MapEngine command_engine(const std::optional<std::string>& given, const RunEnvironment& env,
                         std::vector<LogLine>& auto_lines);

// The options that say how a shapefile is read, shared by `convert` and
// `preview`: --epsg, --encoding, --name-field (returned, to tell whether it
// was given), --center and --skip-null.
CLI::Option* add_file_setting_options(CLI::App* command, RawRunInput& raw);

// --min-zoom: "default", "auto" or a zoom level 0 to 21.
extern const CLI::Validator MIN_ZOOM_CHECK;

// --engine: who writes the .map.
CLI::Option* add_engine_option(CLI::App* command, std::optional<std::string>& engine);

// "WxH" with both sides 16 to 8000 pixels.
bool parse_size(const std::string& text, int& w, int& h);
// The check of a --size option: "WxH" in pixels.
CLI::Validator size_validator();

// Qt's drawing without a screen, with the platform's fonts.
void use_offscreen_drawing();

// `image` into the PNG file `out`, replaced only once complete; on failure
// the error is printed and false returned.
bool save_png(const QImage& image, const std::string& out);

}  // namespace tavro

// tavro-shp preview: the window's preview as a PNG, drawn offscreen, of what
// `convert` would convert first with the same options.
#include <QGuiApplication>
#include <memory>

#include "app/core/preview.hpp"
#include "app/preview/preview_render.hpp"
#include "cli/commands.hpp"
#include "cli/console_sink.hpp"
#include "conversion/transform.hpp"

namespace tavro {

namespace {

// What was taken from the file, and any disagreement, goes to standard
// error as `fields` does.
int preview(int argc, char** argv, const RawRunInput& raw, const std::string& path,
            const std::string& out, int w, int h) {
    RunSettings s;
    if (const int code = settings_for_path(raw, path, s)) return code;
    // Must precede the QGuiApplication, which chooses its platform plugin while it is constructed;
    // a later call would come too late for this run.
    use_offscreen_drawing();
    QGuiApplication qt(argc, argv);
    const std::optional<PreviewRequest> req =
        preview_request_for(s, bundled_proj_data_dir(make_run_environment().RUNTIME_DIR));
    const PreviewData data = load_preview(*req);
    // Notes come out before the message is tested, so they are shown for a failed load too.
    for (const auto& line : data.notes) say(stderr, line.level, line.text);
    if (!data.message.empty()) {
        say(stderr, LogLevel::Error, data.message);
        return 1;
    }
    const QSize size(w, h);
    // The view is fitted to the same size the image gets; with two different sizes the drawing
    // would sit off centre or be cut.
    const QImage image = render_preview(data, fit_view(data, size), size);
    if (!save_png(image, out)) return 1;
    say(stdout, LogLevel::Ok,
        "미리보기 저장: " + out + " (" + path_text(data.shp) + ", EPSG " +
            std::to_string(data.src_epsg) + ", 폴리곤 " + std::to_string(data.centers.size()) +
            ")");
    return 0;
}

struct PreviewOptions {
    RawRunInput raw;
    std::string path, out, size = "1200x900";
    // Kept so that the callback can ask, after parsing, whether the option was given at all.
    CLI::Option* name_field = nullptr;
};

}  // namespace

Command add_preview_command(CLI::App& app) {
    auto o = std::make_shared<PreviewOptions>();
    o->raw.encoding = AUTO_ENCODING;
    auto* command = app.add_subcommand(
        "preview", "Draw what a conversion would contain into a PNG (the window's preview)");
    command->add_option("PATH", o->path, ".shp file or folder (its first .shp)")->required();
    o->name_field = add_file_setting_options(command, o->raw);
    command->add_flag("--subfolders", o->raw.include_subfolders,
                      "for a folder: take the first .shp of its whole tree");
    command->add_option("-o,--output", o->out, "PNG file to write")->required();
    command->add_option("--size", o->size, "picture size WxH in pixels")
        ->check(size_validator())
        ->capture_default_str();
    return {command, [o](int argc, char** argv) {
                // Works on a copy, so the parsed options stay as CLI11 left them.
                RawRunInput raw = o->raw;
                // Counts uses on the command line, not the value, so a name field given explicitly
                // turns the automatic choice off whatever its text.
                raw.name_field_auto = o->name_field->count() == 0;
                int w = 0, h = 0;
                // The option's check has already seen the text, so no result is tested here; the
                // default 1200x900 gives w = 1200 and h = 900.
                parse_size(o->size, w, h);
                return preview(argc, argv, raw, o->path, o->out, w, h);
            }};
}

}  // namespace tavro

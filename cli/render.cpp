// tavro-shp render: a .map drawn into a PNG as the window's map view draws
// it.
#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "app/preview/map_render.hpp"
#include "cli/commands.hpp"
#include "cli/console_sink.hpp"
#include "mapfile/geometry.hpp"

namespace tavro {

namespace {

// "LAT,LON" in degrees.
bool parse_center(const std::string& text, double& lat, double& lon) {
    // `rest` catches trailing text: "37.5,127" fills three values and passes, "37.5,127x" fills
    // four and fails. A NaN fails the range tests, since its comparisons are false. The latitude
    // stops just past ±85.05, where Web Mercator's square map ends.
    char comma = 0, rest = 0;
    return std::sscanf(text.c_str(), "%lf%c%lf%c", &lat, &comma, &lon, &rest) == 3 &&
           comma == ',' && lat >= -85.06 && lat <= 85.06 && lon >= -180 && lon <= 180;
}

// At the given zoom and centre, else where the map opens (the header's
// start, else its whole box). What was taken from the files goes to
// standard output.
int render(int argc, char** argv, const std::string& map_text, const std::string& out, int zoom,
           const std::string& center, int w, int h, const std::string& theme) {
    // Set before the QGuiApplication is constructed, since Qt picks its platform plugin there.
    use_offscreen_drawing();
    QGuiApplication qt(argc, argv);
    try {
        const fs::path map_path = path_from_text(cleaned_path(map_text));
        const MapFileReader map(map_path);
        const MapTheme style = theme_for_map(map_path, theme.empty() ? fs::path() : path_from_text(cleaned_path(theme)));
        say(stdout, LogLevel::Auto, "테마: " + style.name);
        if (!style.left_out.empty()) {
            std::string names;
            for (const std::string& n : style.left_out) names += (names.empty() ? "" : ", ") + n;
            say(stdout, LogLevel::Warn, "테마에서 그리지 않는 요소: " + names);
        }
        MapView view = start_map_view(map, QSize(w, h));
        // zoomed() takes a difference: asking for 14 on a view at 12 passes 2, with the picture's
        // middle as the anchor. A negative zoom means none was given.
        if (zoom >= 0) view = view.zoomed(zoom - view.zoom, QPointF(w / 2.0, h / 2.0));
        // cx and cy are pixels at view.zoom, so the zoom must be final before degrees are turned
        // into them.
        if (!center.empty()) {
            double lat = 0, lon = 0;
            // The option's validator ran this same parse, so the result is not tested; another
            // caller of render() must pass a centre that parses.
            parse_center(center, lat, lon);
            view.cx = lon_to_pixel_x(lon, view.zoom);
            view.cy = lat_to_pixel_y(lat, view.zoom);
        }
        std::string problem;
        std::vector<MapLabel> placed;
        // A drawing failure can come back in `problem` instead of as an exception; it ends the run
        // before a PNG is written.
        const QImage image = render_map_view(map, style, view, &placed, &problem);
        if (!problem.empty()) {
            say(stderr, LogLevel::Error, problem);
            return 1;
        }
        // Reports the view as drawn, converted back from pixels, so it also tells where the map
        // opened when no zoom or centre was given.
        say(stdout, LogLevel::Auto,
            "보기: zoom " + std::to_string(view.zoom) + ", 중심 " +
                format_fixed8(pixel_y_to_lat(view.cy, view.zoom)) + "," +
                format_fixed8(pixel_x_to_lon(view.cx, view.zoom)) + ", 이름 " +
                std::to_string(placed.size()) + "개");
        return save_png(image, out) ? 0 : 1;
    } catch (const std::exception& e) {
        say(stderr, LogLevel::Error, e.what());
        return 1;
    }
}

struct RenderOptions {
    std::string map, out, center, theme, size = "1280x720";
    // Lies outside the 0-21 the option accepts, so it can stand for a zoom not given.
    int zoom = -1;
};

}  // namespace

Command add_render_command(CLI::App& app) {
    auto o = std::make_shared<RenderOptions>();
    auto* command =
        app.add_subcommand("render", "Draw a .map into a PNG as the window's map view shows it");
    command->add_option("MAP", o->map, ".map file")->required();
    command->add_option("-o,--output", o->out, "PNG file to write")->required();
    command->add_option("--zoom", o->zoom, "zoom level 0-21 (default: where the map opens)")
        ->check(CLI::Range(0, 21));
    command
        ->add_option("--center", o->center,
                     "centre LAT,LON in degrees (default: the map's start position, else the "
                     "middle of its box)")
        ->check(CLI::Validator(
            [](std::string& t) {
                // CLI11 reads an empty string as accepted and anything else as the error. The
                // numbers are dropped here, and render() parses the text again.
                double lat, lon;
                return parse_center(t, lat, lon) ? std::string() : std::string("LAT,LON");
            },
            "LAT,LON"));
    command->add_option("--size", o->size, "picture size WxH in pixels")
        ->check(size_validator())
        ->capture_default_str();
    command->add_option("--theme", o->theme,
                        "render theme XML (default: X_theme.xml beside the map, else the "
                        "program's own style)");
    return {command, [o](int argc, char** argv) {
                int w = 0, h = 0;
                parse_size(o->size, w, h);
                return render(argc, argv, o->map, o->out, o->zoom, o->center, w, h, o->theme);
            }};
}

}  // namespace tavro

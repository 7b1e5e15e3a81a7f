// tavro-shp: the command line. It runs the same jobs as the window's buttons,
// so both write the same files and the same log lines.
#include <CLI/CLI.hpp>
#include <QGuiApplication>
#include <QSaveFile>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "app/core/job_guard.hpp"
#include "app/core/merge_jobs.hpp"
#include "app/core/preview.hpp"
#include "app/core/run_job.hpp"
#include "app/core/run_settings.hpp"
#include "app/preview/map_render.hpp"
#include "app/preview/preview_render.hpp"
#include "conversion/crs.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/file_settings.hpp"
#include "conversion/transform.hpp"
#include "mapfile/geometry.hpp"
#include "mapfile/map_engine.hpp"
#include "merge/osm_merger.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace {

using namespace tavro;

// One line to standard output or standard error: Korean reads right on a
// Windows console as in a pipe or a file.
void say(std::FILE* stream, const std::string& line) {
    write_text(stream, line + "\n");
    std::fflush(stream);
}

// Log lines go to standard output exactly as the window shows them; status
// and progress become a one-line bar on a terminal; closing and error boxes
// are printed to standard error.
class ConsoleSink : public JobSink {
public:
    explicit ConsoleSink(bool timing = false) : bar_(stderr), timing_(timing) {
        // On a terminal the bar's elapsed seconds move on while a step
        // (Osmosis, most of all) runs without messages.
        if (bar_.on_screen()) ticker_ = std::thread([this] { tick(); });
    }
    ~ConsoleSink() override {
        if (!ticker_.joinable()) return;
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        wake_.notify_all();
        ticker_.join();
    }
    void emit_log(const std::string& text) override {
        std::lock_guard<std::mutex> g(mu_);
        clear_bar();
        say(stdout, text);
        if (timing_) {
            // Seconds since start, after each line: the stages' split.
            double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            std::fprintf(stderr, "[TIME] %.3f s\n", s);
        }
        draw_bar();
    }
    void emit_status(const std::string& text) override {
        std::lock_guard<std::mutex> g(mu_);
        status_ = text;
        draw_bar();
    }
    void emit_progress(long long cur, long long total) override {
        std::lock_guard<std::mutex> g(mu_);
        total_ = std::max(1LL, total);
        cur_ = std::max(0LL, cur);
        draw_bar();
    }
    void emit_done(const std::string& title, const std::string& message) override {
        box(title, message);
    }
    void emit_error(const std::string& title, const std::string& message) override {
        box(title, message);
    }
    void emit_buttons(bool enabled) override {
        std::lock_guard<std::mutex> g(mu_);
        if (enabled) clear_bar();
    }

private:
    void box(const std::string& title, const std::string& message) {
        std::lock_guard<std::mutex> g(mu_);
        clear_bar();
        say(stderr, "[" + title + "] " + message);
    }
    void draw_bar() {
        if (!bar_.on_screen() || total_ == 0) return;
        constexpr int width = 30;
        int filled = static_cast<int>(width * std::min(cur_, total_) / total_);
        std::string bar(size_t(filled), '#');
        bar.append(size_t(width - filled), '-');
        const long long secs = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count();
        char counts[96];
        std::snprintf(counts, sizeof counts, "] %lld / %lld ", cur_, total_);
        const std::string line = "[" + bar + counts + status_ + " (" + std::to_string(secs) + "s)";
        bar_.draw(line);
        drawn_ = true;
    }
    void clear_bar() {
        bar_.clear();
        drawn_ = false;
    }
    void tick() {
        std::unique_lock<std::mutex> g(mu_);
        while (!wake_.wait_for(g, std::chrono::seconds(1), [this] { return stop_; }))
            if (drawn_) draw_bar();
    }
    std::mutex mu_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool stop_ = false;
    StatusLine bar_;
    bool timing_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
    std::string status_;
    long long cur_ = 0, total_ = 0;
};

// The settings of a run on PATH, a file or a folder. Settings that cannot
// make a run are usage errors (2), whatever the path; a path that does not
// exist gives 1. Returns 0 when `s` is ready.
int settings_for_path(const RawRunInput& raw, const std::string& path, RunSettings& s) {
    try {
        s = make_run_settings(raw);
    } catch (const SettingsError& e) {
        say(stderr, e.what());
        return 2;
    }
    const std::string cleaned = cleaned_path(path);
    const fs::path p = path_from_text(cleaned);
    std::error_code ec;
    if (cleaned.empty() || !fs::exists(p, ec)) {
        say(stderr, "경로가 없습니다: " + path);
        return 1;
    }
    s.batch_mode = is_folder(p);
    (s.batch_mode ? s.folder : s.shp_path) = cleaned;
    if (!s.batch_mode && !s.one_map.empty()) {
        say(stderr, "--one-map은 폴더를 변환할 때만 쓸 수 있습니다.");
        return 2;
    }
    return 0;
}

// The engine of a command that writes maps, as the window picks it: the one
// given with --engine, else Osmosis where it is found and otherwise the
// built-in writer, which the log tells first as the window's does.
MapEngine command_engine(const std::optional<std::string>& given, const RunEnvironment& env,
                         std::vector<std::string>& auto_lines) {
    if (given) return parse_map_engine(*given).value_or(MapEngine::Osmosis);
    const MapEngine engine = default_map_engine(env);
    if (engine == MapEngine::Native) auto_lines.push_back(NATIVE_ENGINE_AUTO_LINE);
    return engine;
}

int convert_command(RawRunInput raw, const std::string& path,
                    const std::optional<std::string>& engine, bool timing) {
    const RunEnvironment env = make_run_environment();
    std::vector<std::string> auto_lines;
    raw.engine = map_engine_text(command_engine(engine, env, auto_lines));
    RunSettings s;
    if (const int code = settings_for_path(raw, path, s)) return code;
    ConsoleSink sink(timing);
    for (const auto& line : auto_lines) sink.emit_log(line);
    return exit_code(run_shp_job(s, env, sink));
}

// Prints each column with the first record's value beside it; what was
// taken from the files, and any disagreement, goes to standard error so
// that standard output stays the list.
int fields_command(const std::string& path, const std::string& encoding) {
    try {
        const fs::path p = path_from_text(cleaned_path(path));
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            say(stderr, "경로가 없습니다: " + path);
            return 1;
        }
        const DbfFields f = dbf_fields_for(p, false, encoding);
        if (f.shp.empty()) {
            say(stderr, "[WARN] 폴더에 SHP가 없습니다.");
            return 1;
        }
        std::vector<std::string> notes = file_notes(
            f.shp, true,
            detected_epsg_lines(f.shp, f.crs, f.crs.match ? f.crs.match->epsg : DEFAULT_EPSG),
            cleaned_encoding(encoding), f.encoding_hint, f.encoding);
        if (!f.suggested.empty()) notes.push_back(auto_name_field_line(f.suggested));
        for (const auto& line : notes) say(stderr, line);
        for (const auto& label : f.labels()) say(stdout, label);
        return 0;
    } catch (const std::exception& e) {
        say(stderr, std::string("DBF 컬럼 읽기 실패:\n") + e.what());
        return 1;
    }
}

// The merge commands: every .osm/.osm.gz of the folder (subfolders too unless
// told otherwise); the job itself leaves out the files it is about to write.
int merge_command(const std::string& folder_text, const std::string& output, bool to_map,
                  double margin, bool subfolders, const MinZoom& min_zoom = {},
                  const std::optional<std::string>& engine_given = std::nullopt) {
    const RunEnvironment env = make_run_environment();
    std::vector<std::string> auto_lines;
    const MapEngine engine =
        to_map ? command_engine(engine_given, env, auto_lines) : MapEngine::Osmosis;
    fs::path folder = path_from_text(folder_text);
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
    MergeRequest req{folder, std::move(files), out, margin, min_zoom, engine};
    ConsoleSink sink;
    for (const auto& line : auto_lines) sink.emit_log(line);
    return exit_code(to_map ? run_merge_osm_to_map_job(req, env, sink)
                            : run_merge_osm_only_job(req, sink));
}

// "WxH" with both sides 16 to 8000 pixels.
bool parse_size(const std::string& text, int& w, int& h) {
    char x = 0, rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) == 3 &&
           (x == 'x' || x == 'X') && w >= 16 && h >= 16 && w <= 8000 && h <= 8000;
}

// Qt's drawing without a screen, with the platform's fonts.
void use_offscreen_drawing() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
    // The offscreen plug-in reads font files from a folder, by default one
    // beside Qt's own libraries that the program does not ship: Windows'
    // fonts (Malgun Gothic) are the ones to draw the names with.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR") && !qEnvironmentVariableIsEmpty("WINDIR"))
        qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
#endif
}

bool save_png(const QImage& image, const std::string& out) {
    QSaveFile file(QString::fromStdString(out));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        say(stderr, "[ERROR] PNG 저장 실패: " + out + " (" + file.errorString().toStdString() + ")");
        return false;
    }
    return true;
}

// The check of a --size option: "WxH" in pixels.
CLI::Validator size_validator() {
    return CLI::Validator(
        [](std::string& t) {
            int w, h;
            return parse_size(t, w, h) ? std::string() : std::string("WxH, 16~8000 px");
        },
        "WxH");
}

// "LAT,LON" in degrees.
bool parse_center(const std::string& text, double& lat, double& lon) {
    char comma = 0, rest = 0;
    return std::sscanf(text.c_str(), "%lf%c%lf%c", &lat, &comma, &lon, &rest) == 3 &&
           comma == ',' && lat >= -85.06 && lat <= 85.06 && lon >= -180 && lon <= 180;
}

// The window's preview as a PNG, drawn offscreen, of what `convert` would
// convert first with the same options; what was taken from the file, and
// any disagreement, goes to standard error as `fields` does.
int preview_command(int argc, char** argv, const RawRunInput& raw, const std::string& path,
                    const std::string& out, int w, int h) {
    RunSettings s;
    if (const int code = settings_for_path(raw, path, s)) return code;
    use_offscreen_drawing();
    QGuiApplication qt(argc, argv);
    const std::optional<PreviewRequest> req =
        preview_request_for(s, bundled_proj_data_dir(make_run_environment().RUNTIME_DIR));
    const PreviewData data = load_preview(*req);
    for (const auto& line : data.notes) say(stderr, line);
    if (!data.message.empty()) {
        say(stderr, "[ERROR] " + data.message);
        return 1;
    }
    const QSize size(w, h);
    const QImage image = render_preview(data, fit_view(data, size), size);
    if (!save_png(image, out)) return 1;
    say(stdout, "[OK] 미리보기 저장: " + out + " (" + path_text(data.shp) + ", EPSG " +
                    std::to_string(data.src_epsg) + ", 폴리곤 " + std::to_string(data.centers.size()) +
                    ")");
    return 0;
}

// A .map drawn as the window's map view draws it, into a PNG: at the given
// zoom and centre, else where the map opens (the header's start, else its
// whole box). What was taken from the files goes to standard output.
int render_command(int argc, char** argv, const std::string& map_text, const std::string& out,
                   int zoom, const std::string& center, int w, int h, const std::string& theme) {
    use_offscreen_drawing();
    QGuiApplication qt(argc, argv);
    try {
        const fs::path map_path = path_from_text(cleaned_path(map_text));
        const MapFileReader map(map_path);
        const MapTheme style = theme_for_map(map_path, theme.empty() ? fs::path() : path_from_text(cleaned_path(theme)));
        say(stdout, "[AUTO] 테마: " + style.name);
        if (!style.left_out.empty()) {
            std::string names;
            for (const std::string& n : style.left_out) names += (names.empty() ? "" : ", ") + n;
            say(stdout, "[WARN] 테마에서 그리지 않는 요소: " + names);
        }
        MapView view = start_map_view(map, QSize(w, h));
        if (zoom >= 0) view = view.zoomed(zoom - view.zoom, QPointF(w / 2.0, h / 2.0));
        if (!center.empty()) {
            double lat = 0, lon = 0;
            parse_center(center, lat, lon);
            view.cx = lon_to_pixel_x(lon, view.zoom);
            view.cy = lat_to_pixel_y(lat, view.zoom);
        }
        std::string problem;
        std::vector<MapLabel> placed;
        const QImage image = render_map_view(map, style, view, &placed, &problem);
        if (!problem.empty()) {
            say(stderr, "[ERROR] " + problem);
            return 1;
        }
        say(stdout, "[AUTO] 보기: zoom " + std::to_string(view.zoom) + ", 중심 " +
                        format_fixed8(pixel_y_to_lat(view.cy, view.zoom)) + "," +
                        format_fixed8(pixel_x_to_lon(view.cx, view.zoom)) + ", 이름 " +
                        std::to_string(placed.size()) + "개");
        return save_png(image, out) ? 0 : 1;
    } catch (const std::exception& e) {
        say(stderr, std::string("[ERROR] ") + e.what());
        return 1;
    }
}

// The options that say how a shapefile is read, shared by `convert` and
// `preview`: --epsg, --encoding, --name-field (returned, to tell whether it
// was given), --center and --skip-null.
CLI::Option* add_file_setting_options(CLI::App* command, RawRunInput& raw) {
    command
        ->add_option("--epsg", raw.epsg,
                     "EPSG code of the coordinates; auto: each file's .prj (named, or matched "
                     "to a Korean system by its parameters), else the range of its "
                     "coordinates (degrees in Korea: 4326, UTM-K metres: 5179), else 5186")
        ->capture_default_str();
    command
        ->add_option("--encoding", raw.encoding,
                     "DBF text encoding (cp949, utf-8); auto: each file's .cpg or .dbf "
                     "header, else cp949")
        ->capture_default_str();
    CLI::Option* name = command->add_option(
        "--name-field", raw.name_field,
        "DBF column that names each polygon (default: each file's likeliest name column; "
        "\"\" for the first column)");
    command->add_option("--center", raw.center_method, "label point: inside or centroid")
        ->check(CLI::IsMember({"inside", "centroid"}))
        ->capture_default_str();
    command->add_flag("--skip-null", raw.skip_null,
                      "leave records with a null shape out (logged with their count) instead "
                      "of failing the file; the preview always draws the other records");
    return name;
}

// --min-zoom: "default", "auto" or a zoom level 0 to 21.
const CLI::Validator MIN_ZOOM_CHECK(
    [](std::string& text) {
        return parse_min_zoom(text) ? std::string() : std::string("auto, default 또는 0~21");
    },
    "auto|N|default");

// --engine: who writes the .map; not given, Osmosis where it is found, else
// the built-in writer.
constexpr const char* ENGINE_HELP =
    "who writes the .map: osmosis (Osmosis with its map-writer, needs Java) or native "
    "(the built-in writer, no Java); default: osmosis where it is found, else native";

CLI::Option* add_engine_option(CLI::App* command, std::optional<std::string>& engine) {
    return command->add_option("--engine", engine, ENGINE_HELP)
        ->check(CLI::IsMember({"osmosis", "native"}));
}

}  // namespace

int main(int argc, char** argv) {
    // Ctrl+C or a closed console ends a running job's Osmosis and removes
    // what the job was writing; set before any thread starts.
    end_jobs_on_interrupt();
    // Arguments in UTF-8 on every platform (Korean paths and column names).
    std::vector<std::string> args = utf8_arguments(argc, argv);
    std::vector<char*> arg_ptrs;
    for (auto& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = arg_ptrs.data();

    CLI::App app{"TAVRO SHP Tool: polygon shapefiles to offline maps, OSM merging"};
    app.require_subcommand(1);

    RawRunInput raw;
    raw.encoding = AUTO_ENCODING;
    std::string convert_path;
    bool no_keep = false, timing = false;
    auto* convert =
        app.add_subcommand("convert", "Convert a .shp file, or every .shp of a folder, to .map");
    convert->add_option("PATH", convert_path, ".shp file or folder")->required();
    auto* name_opt = add_file_setting_options(convert, raw);
    convert->add_option("--margin", raw.margin, "bbox margin in degrees")->capture_default_str();
    convert->add_flag("--no-keep", no_keep, "delete the GeoJSON/OSM/gzip intermediates");
    convert->add_flag("--subfolders", raw.include_subfolders, "include subfolders (folder mode)");
    convert
        ->add_option("--min-zoom", raw.min_zoom,
                     "zoom from which outlines and labels show: auto, 0-21 or default "
                     "(the map-writer's own: outlines from 14, labels from 13)")
        ->check(MIN_ZOOM_CHECK)
        ->capture_default_str();
    std::optional<std::string> convert_engine;
    add_engine_option(convert, convert_engine);
    convert->add_option("--one-map", raw.one_map,
                        "write every .shp of the folder into this one .map (native engine)");
    convert->add_option("--map-memory", raw.map_memory_mb,
                        "MB the built-in writer holds in memory before its data waits on disk "
                        "beside the map (default 256)");
    convert->add_flag("--timing", timing,
                      "print the seconds since start after each log line (stderr)");

    std::string fields_path, fields_encoding = AUTO_ENCODING;
    auto* fields = app.add_subcommand(
        "fields",
        "Print the DBF columns of a .shp (or a folder's first .shp), each with its first value");
    fields->add_option("PATH", fields_path, ".shp file or folder")->required();
    fields
        ->add_option("--encoding", fields_encoding,
                     "DBF text encoding; auto: the file's .cpg or .dbf header, else cp949")
        ->capture_default_str();

    std::string merge_folder, merge_output;
    bool merge_no_sub = false;
    auto* merge =
        app.add_subcommand("merge", "Merge a folder's .osm/.osm.gz files into one OSM file");
    merge->add_option("FOLDER", merge_folder, "folder of OSM files")->required();
    merge->add_option("--output", merge_output, "merged file (default FOLDER/merged.osm)");
    merge->add_flag("--no-subfolders", merge_no_sub, "only the folder's own files");

    std::string map_folder, map_output;
    bool map_no_sub = false;
    std::string map_margin = format_short(DEFAULT_BBOX_MARGIN_DEG);
    auto* merge_map = app.add_subcommand("merge-map", "Merge a folder's OSM files into one .map");
    merge_map->add_option("FOLDER", map_folder, "folder of OSM files")->required();
    merge_map->add_option("--output", map_output, "map file (default FOLDER/merged.map)");
    merge_map->add_option("--margin", map_margin, "bbox margin in degrees")->capture_default_str();
    merge_map->add_flag("--no-subfolders", map_no_sub, "only the folder's own files");
    std::string map_min_zoom = "default";
    merge_map
        ->add_option("--min-zoom", map_min_zoom,
                     "zoom from which outlines and labels show: auto, 0-21 or default")
        ->check(MIN_ZOOM_CHECK)
        ->capture_default_str();
    std::optional<std::string> map_engine;
    add_engine_option(merge_map, map_engine);

    RawRunInput preview_raw;
    preview_raw.encoding = AUTO_ENCODING;
    std::string preview_path, preview_out, preview_size = "1200x900";
    auto* preview = app.add_subcommand(
        "preview", "Draw what a conversion would contain into a PNG (the window's preview)");
    preview->add_option("PATH", preview_path, ".shp file or folder (its first .shp)")->required();
    auto* preview_name = add_file_setting_options(preview, preview_raw);
    preview->add_flag("--subfolders", preview_raw.include_subfolders,
                      "for a folder: take the first .shp of its whole tree");
    preview->add_option("-o,--output", preview_out, "PNG file to write")->required();
    preview->add_option("--size", preview_size, "picture size WxH in pixels")
        ->check(size_validator())
        ->capture_default_str();

    std::string render_map, render_out, render_center, render_theme, render_size = "1280x720";
    int render_zoom = -1;
    auto* render = app.add_subcommand(
        "render", "Draw a .map into a PNG as the window's map view shows it");
    render->add_option("MAP", render_map, ".map file")->required();
    render->add_option("-o,--output", render_out, "PNG file to write")->required();
    render->add_option("--zoom", render_zoom, "zoom level 0-21 (default: where the map opens)")
        ->check(CLI::Range(0, 21));
    render
        ->add_option("--center", render_center,
                     "centre LAT,LON in degrees (default: the map's start position, else the "
                     "middle of its box)")
        ->check(CLI::Validator(
            [](std::string& t) {
                double lat, lon;
                return parse_center(t, lat, lon) ? std::string() : std::string("LAT,LON");
            },
            "LAT,LON"));
    render->add_option("--size", render_size, "picture size WxH in pixels")
        ->check(size_validator())
        ->capture_default_str();
    render->add_option("--theme", render_theme,
                       "render theme XML (default: X_theme.xml beside the map, else the "
                       "program's own style)");

    // CLI11's help and usage errors are printed by the same rule as the rest.
    const auto cli_exit = [&app](const CLI::Error& e) {
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        write_text(stdout, out.str());
        write_text(stderr, err.str());
        return code;
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli_exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return cli_exit(e);
    } catch (const CLI::ParseError& e) {
        cli_exit(e);
        return 2;
    }

    if (*convert) {
        raw.keep_intermediate = !no_keep;
        raw.name_field_auto = name_opt->count() == 0;
        return convert_command(raw, convert_path, convert_engine, timing);
    }
    if (*fields) return fields_command(fields_path, fields_encoding);
    if (*preview) {
        preview_raw.name_field_auto = preview_name->count() == 0;
        int w = 0, h = 0;
        parse_size(preview_size, w, h);
        return preview_command(argc, argv, preview_raw, preview_path, preview_out, w, h);
    }
    if (*render) {
        int w = 0, h = 0;
        parse_size(render_size, w, h);
        return render_command(argc, argv, render_map, render_out, render_zoom, render_center, w, h,
                              render_theme);
    }
    if (*merge) return merge_command(merge_folder, merge_output, false, 0.0, !merge_no_sub);
    if (*merge_map) {
        double margin = 0;
        try {
            margin = parse_bbox_margin(map_margin);
        } catch (const SettingsError& e) {
            say(stderr, e.what());
            return 2;
        }
        return merge_command(map_folder, map_output, true, margin, !map_no_sub,
                             *parse_min_zoom(map_min_zoom), map_engine);
    }
    return 2;
}

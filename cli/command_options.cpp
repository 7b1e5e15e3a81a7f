/*
 * Turns the options that several commands share into checked values, and saves drawn images.
 * Checking comes in two stages: the validators attached here refuse bad text while CLI11 parses,
 * and settings_for_path checks the rest once a command runs, printing the reason and handing back
 * an exit code. The functions that add options bind them to the caller's variables by reference,
 * so those variables must still exist when the command line is parsed.
 */
#include <QSaveFile>
#include <cstdio>

#include "cli/commands.hpp"
#include "cli/console_sink.hpp"
#include "platform/files.hpp"
#include "platform/text_rules.hpp"

namespace tavro {

// `s` is filled before the path is looked at, so after a non-zero return it may hold settings
// without a usable path.
int settings_for_path(const RawRunInput& raw, const std::string& path, RunSettings& s) {
    try {
        s = make_run_settings(raw);
    } catch (const SettingsError& e) {
        say(stderr, e.what());
        return 2;
    }
    const std::string cleaned = cleaned_path(path);
    const fs::path p = path_from_text(cleaned);
    // With an error code, a path that cannot be examined is reported as missing instead of
    // throwing out of this function.
    std::error_code ec;
    if (cleaned.empty() || !fs::exists(p, ec)) {
        say(stderr, "경로가 없습니다: " + path);
        return 1;
    }
    s.batch_mode = is_folder(p);
    (s.batch_mode ? s.folder : s.shp_path) = cleaned;
    // Can be tested only now, since whether the run is a folder run comes from the path and not
    // from the options.
    if (!s.batch_mode && !s.one_map.empty()) {
        say(stderr, "--one-map은 폴더를 변환할 때만 쓸 수 있습니다.");
        return 2;
    }
    return 0;
}

MapEngine command_engine(const std::optional<std::string>& given, const RunEnvironment& env,
                         std::vector<LogLine>& auto_lines) {
    // A given engine adds no log line. Text that does not parse falls back to Osmosis.
    if (given) return parse_map_engine(*given).value_or(MapEngine::Osmosis);
    const MapEngine engine = default_map_engine(env);
    if (engine == MapEngine::Native)
        auto_lines.push_back({LogLevel::Auto, NATIVE_ENGINE_AUTO_LINE});
    return engine;
}

// capture_default_str records what `raw` holds at this moment, so a command wanting another
// default must set it before calling.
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
    // No default is captured here: an empty name is a real choice (the first column), so only the
    // option's count tells it from an option left out.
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

// A CLI11 check returns an empty string to accept the text; anything else is the error shown.
const CLI::Validator MIN_ZOOM_CHECK(
    [](std::string& text) {
        return parse_min_zoom(text) ? std::string() : std::string("auto, default 또는 0~21");
    },
    "auto|N|default");

// Not given, Osmosis where it is found, else the built-in writer.
constexpr const char* ENGINE_HELP =
    "who writes the .map: osmosis (Osmosis with its map-writer, needs Java) or native "
    "(the built-in writer, no Java); default: osmosis where it is found, else native";

CLI::Option* add_engine_option(CLI::App* command, std::optional<std::string>& engine) {
    return command->add_option("--engine", engine, ENGINE_HELP)
        ->check(CLI::IsMember({"osmosis", "native"}));
}

// Exactly three conversions must succeed, so the last %c catches trailing text: "800x600" gives 3
// and passes, "800x600p" gives 4 and "800" gives 1, both refused. `w` and `h` may be overwritten
// even when the result is false.
bool parse_size(const std::string& text, int& w, int& h) {
    char x = 0, rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) == 3 &&
           (x == 'x' || x == 'X') && w >= 16 && h >= 16 && w <= 8000 && h <= 8000;
}

// Only checks: the parsed sides are dropped, and the option keeps its text.
CLI::Validator size_validator() {
    return CLI::Validator(
        [](std::string& t) {
            int w, h;
            return parse_size(t, w, h) ? std::string() : std::string("WxH, 16~8000 px");
        },
        "WxH");
}

// Must run before the Qt application object is made, because Qt picks its platform plug-in then.
// Values already set in the environment win.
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

// QSaveFile writes to a temporary file that commit() moves over `out`; if an earlier step fails,
// the chain stops before it and an existing picture stays as it was.
bool save_png(const QImage& image, const std::string& out) {
    QSaveFile file(QString::fromStdString(out));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        say(stderr, LogLevel::Error,
            "PNG 저장 실패: " + out + " (" + file.errorString().toStdString() + ")");
        return false;
    }
    return true;
}

}  // namespace tavro

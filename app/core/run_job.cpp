#include "app/core/run_job.hpp"

#include <exception>
#include <vector>

#include "app/core/job_guard.hpp"
#include "app/core/run_settings.hpp"
#include "app/core/shp_job.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/render_theme.hpp"
#include "mapfile/map_engine.hpp"
#include "platform/files.hpp"
#include "platform/kept_outputs.hpp"

namespace tavro {

std::string failed_files_line(const std::vector<std::string>& names) {
    constexpr size_t SHOWN = 10;
    std::string line = "실패 파일: ";
    for (size_t i = 0; i < names.size() && i < SHOWN; ++i) line += (i ? ", " : "") + names[i];
    if (names.size() > SHOWN) line += " 외 " + std::to_string(names.size() - SHOWN) + "개";
    return line;
}

std::string one_map_engine_problem(const RunSettings& s) {
    return !s.one_map.empty() && s.job.engine != MapEngine::Native ? ONE_MAP_ENGINE_MESSAGE
                                                                   : std::string();
}

std::string warnings_line(size_t count) {
    return "경고 " + std::to_string(count) + "건: 로그를 확인하세요";
}

std::string one_map_line(const fs::path& map, long long files) {
    return "지도 1개로: " + path_text(map) + " (" + std::to_string(files) + "개 파일)";
}

namespace {

// The job's log, counting the warnings that pass.
struct CountingLog {
    JobSink& sink;
    size_t warnings = 0;
    void operator()(LogLevel level, const std::string& text) {
        if (level == LogLevel::Warn) ++warnings;
        sink.emit_log(level, text);
    }
};

// Every file a conversion of `shp` may write, replace or remove.
std::vector<fs::path> output_files(const fs::path& shp) {
    const ShpOutputs o = shp_outputs(shp);
    return {o.lines_geojson, o.centers_geojson, o.osm, o.osm_gz,
            o.map, o.tag_mapping, o.render_theme};
}

// The one map of a folder, its tag mapping and its theme.
std::vector<fs::path> one_map_files(const fs::path& map) {
    return {map, tag_mapping_path(map), render_theme_path(map)};
}

// The display zoom of one file of one map under `auto`: the zoom a map of
// that file alone would show from, logged with the file's name.
int file_level(const fs::path& shp, const OneMapFile& file, double margin, const LogFn& log) {
    const BBox own = expand_bbox(file.data_box, margin);
    const int zoom =
        auto_zoom_of(file.sizes, (own.min_lat + own.max_lat) / 2).value_or(AUTO_ZOOM_HIGH);
    log_line(log, file_zoom_log_line(zoom, file_name(shp)));
    return zoom;
}

// The map of every file that went in: the union of their boxes widened by
// the margin; under `auto` each file from its own zoom (`levels`), else one
// display zoom for all. Progress counts the map's tiles.
void write_one_map(const RunSettings& s, const fs::path& map, OneMapBuilder& builder,
                   const std::optional<BBox>& union_box, const std::vector<int>& levels,
                   long long files, const LogFn& log, JobSink& sink) {
    sink.emit_log(LogLevel::Plain, "\n=== " + one_map_line(map, files) + " ===");
    if (files == 0 || !union_box) throw Error("지도에 넣을 SHP 파일이 없습니다: 모든 파일이 실패했습니다");
    sink.emit_status(file_name(map));
    MapFinish finish;
    finish.map = map;
    finish.box = expand_bbox(*union_box, s.job.bbox_margin_deg);
    finish.keep_mapping = s.job.keep_intermediate;
    finish_map(
        finish, log, {},
        [&] {
            return s.job.min_zoom.kind == MinZoom::Kind::Auto
                       ? prepare_level_mapping(levels, map)
                       : prepare_tag_mapping(
                             s.job.min_zoom, map,
                             []() -> std::optional<double> { return std::nullopt; },
                             (finish.box.min_lat + finish.box.max_lat) / 2, log);
        },
        [&](PreparedZoom& zoom) {
            sink.emit_progress(0, 1);
            builder.write(finish.box, zoom, log, [&sink](uint64_t done, uint64_t total) {
                sink.emit_progress((long long)done, (long long)total);
            });
        });
}

JobOutcome run_folder(const RunSettings& s, const RunEnvironment& env, JobSink& sink) {
    fs::path folder = path_from_text(s.folder);
    if (const std::string problem = folder_input_problem(folder); !problem.empty()) {
        sink.emit_error("확인", problem);
        return {false};
    }
    if (const std::string problem = one_map_engine_problem(s); !problem.empty()) {
        sink.emit_error("확인", problem);
        return {false};
    }
    auto files = list_shp_files(folder, s.include_subfolders);
    if (files.empty()) {
        sink.emit_error("확인", no_shp_in_folder_text(folder));
        return {false};
    }
    // The one map's place is checked before any file is converted.
    if (!s.one_map.empty()) {
        const std::string problem = output_file_problem(path_from_text(s.one_map), "MAP 파일");
        if (!problem.empty()) throw Error(problem);
    }
    const long long total = static_cast<long long>(files.size());
    sink.emit_progress(0, total);
    sink.emit_status("(SHP 처리 시작)");
    sink.emit_log(LogLevel::Info,
                  "일괄 처리 시작: " + s.folder + " (files=" + std::to_string(total) + ")");
    long long ok = 0, fail = 0;
    std::vector<std::string> failed;
    CountingLog counter{sink};
    LogFn log = [&counter](LogLevel level, const std::string& text) { counter(level, text); };
    const bool one = !s.one_map.empty();
    const fs::path one_map_path = path_from_text(s.one_map);
    // What the run finds in its outputs' places stays until it ends: a run
    // cut short by the end of the program leaves only that.
    KeptOutputs kept;
    std::optional<OneMapBuilder> builder;
    std::optional<BBox> union_box;
    // Under `auto` each file of one map shows from its own zoom.
    const bool levels = s.job.min_zoom.kind == MinZoom::Kind::Auto;
    std::vector<int> zooms;
    if (one) {
        kept.keep(one_map_files(one_map_path), log);
        builder.emplace(one_map_path, s.map_memory_bytes, levels);
    }
    for (long long i = 1; i <= total; ++i) {
        const fs::path& shp = files[size_t(i - 1)];
        sink.emit_status(file_name(shp));
        sink.emit_progress(i - 1, total);
        sink.emit_log(LogLevel::Plain, "\n=== [" + std::to_string(i) + "/" + std::to_string(total) +
                                           "] " + path_text(shp) + " ===");
        try {
            kept.keep(output_files(shp), log);
            if (one) {
                builder->start_file();
                const OneMapFile file = add_to_one_map(shp, s.job, env, log, *builder, levels);
                if (levels) {
                    const int zoom = file_level(shp, file, s.job.bbox_margin_deg, log);
                    builder->set_file_level(zoom);
                    zooms.push_back(zoom);
                }
                union_box = union_box ? join_bbox(*union_box, file.data_box) : file.data_box;
            } else {
                process_one_shp(shp, s.job, env, log, {}, s.map_memory_bytes);
            }
            ++ok;
        } catch (...) {
            if (one) builder->drop_file();
            ++fail;
            failed.push_back(file_name(shp));
            sink.emit_log(LogLevel::Error, error_text(std::current_exception()));
        }
        sink.emit_progress(i, total);
    }
    if (one) write_one_map(s, one_map_path, *builder, union_box, zooms, ok, log, sink);
    // Complete before the closing box shows.
    kept.finish();
    sink.emit_status("(완료)");
    std::string summary = "일괄 처리 완료!\n성공: " + std::to_string(ok) +
                          "\n실패: " + std::to_string(fail) + "\n폴더: " + s.folder;
    if (one) summary += "\n" + one_map_line(one_map_path, ok);
    if (!failed.empty()) summary += "\n" + failed_files_line(failed);
    if (counter.warnings > 0) summary += "\n" + warnings_line(counter.warnings);
    if (failed.empty() && counter.warnings == 0)
        sink.emit_done("완료", summary);
    else
        sink.emit_done_with_failures(failed.empty() ? "완료" : PARTLY_FAILED_TITLE, summary);
    return {fail == 0};
}

JobOutcome run_single(const RunSettings& s, const RunEnvironment& env, JobSink& sink) {
    fs::path shp = path_from_text(s.shp_path);
    if (s.shp_path.empty()) {
        sink.emit_error("확인", "입력 SHP 파일을 선택하세요.");
        return {false};
    }
    // A path that names nothing is told as such, not as no choice at all.
    if (!path_exists(shp)) {
        sink.emit_error("확인", shapefile_input_problem(shp));
        return {false};
    }
    sink.emit_status(file_name(shp));
    sink.emit_progress(0, 1);
    sink.emit_log(LogLevel::Info, "단일 처리 시작: " + s.shp_path);
    CountingLog counter{sink};
    const LogFn log = [&counter](LogLevel level, const std::string& text) { counter(level, text); };
    try {
        KeptOutputs kept;
        kept.keep(output_files(shp), log);
        // The built-in writer's tiles move the bar while the map is written.
        process_one_shp(
            shp, s.job, env, log,
            [&sink](uint64_t done, uint64_t total) {
                sink.emit_progress((long long)done, (long long)total);
            },
            s.map_memory_bytes);
        kept.finish();
    } catch (...) {
        // The reason stays in the log after its box is closed, as in a
        // folder run.
        sink.emit_log(LogLevel::Error, error_text(std::current_exception()));
        throw;
    }
    sink.emit_progress(1, 1);
    sink.emit_status("(완료)");
    // A bare file name given on the command line lies in the current folder.
    std::error_code ec;
    const fs::path folder =
        shp.has_parent_path() ? shp.parent_path() : fs::current_path(ec);
    const std::string summary = "완료!\n출력 폴더: " + path_text(folder);
    if (counter.warnings == 0)
        sink.emit_done("완료", summary);
    else
        sink.emit_done_with_failures("완료", summary + "\n" + warnings_line(counter.warnings));
    return {true};
}

}  // namespace

JobOutcome run_shp_job(const RunSettings& settings, const RunEnvironment& env,
                       JobSink& sink) noexcept {
    return run_guarded(sink, [&] {
        if (!settings.batch_mode) return run_single(settings, env, sink);
        RunSettings s = settings;
        s.job.name_field_per_file = true;
        return run_folder(s, env, sink);
    });
}

}  // namespace tavro

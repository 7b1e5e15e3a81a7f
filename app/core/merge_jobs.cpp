#include "app/core/merge_jobs.hpp"

#include "app/core/job_guard.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <system_error>

#include "conversion/bbox.hpp"
#include "conversion/crs.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/map_build.hpp"
#include "conversion/render_theme.hpp"
#include "mapfile/map_engine.hpp"
#include "merge/osm_merger.hpp"
#include "platform/files.hpp"
#include "platform/kept_outputs.hpp"

namespace tavro {

MapIntermediates map_intermediate_paths(const fs::path& map_path) {
    const std::string base = base_name(map_path);
    const fs::path folder = map_path.parent_path();
    return {folder / path_from_text(base + ".osm"), folder / path_from_text(base + ".osm.gz")};
}

namespace {

// True when `a` and `b` name the same file: the same file on disk (links,
// letter case on Windows), or the same path once made absolute and tidied.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    std::error_code eca, ecb;
    fs::path ca = fs::weakly_canonical(a, eca);
    fs::path cb = fs::weakly_canonical(b, ecb);
    return !eca && !ecb && ca == cb;
}

}  // namespace

std::vector<fs::path> exclude_run_outputs(std::vector<fs::path> files,
                                          const std::vector<fs::path>& outputs) {
    auto is_output = [&](const fs::path& f) {
        return std::any_of(outputs.begin(), outputs.end(),
                           [&](const fs::path& o) { return same_file(f, o); });
    };
    files.erase(std::remove_if(files.begin(), files.end(), is_output), files.end());
    return files;
}

fs::path gz_twin(const fs::path& osm_path) { return path_from_text(path_text(osm_path) + ".gz"); }

std::vector<fs::path> drop_gz_twins(const std::vector<fs::path>& files,
                                    std::vector<fs::path>* dropped) {
    std::set<std::string> plain;
    for (const auto& f : files)
        if (!ends_with_nocase(path_text(f), ".gz")) plain.insert(path_text(f));
    std::vector<fs::path> kept;
    for (const auto& f : files) {
        const std::string text = path_text(f);
        const bool twin = ends_with_nocase(text, ".gz") &&
                          plain.count(text.substr(0, text.size() - 3)) != 0;
        if (!twin)
            kept.push_back(f);
        else if (dropped)
            dropped->push_back(f);
    }
    return kept;
}

namespace {

// The inputs a merge takes: the listing without this run's outputs (and the
// merged file's .gz twin) and without the .gz twins of listed .osm files.
// Logs each file it leaves out.
std::vector<fs::path> merge_inputs(const std::vector<fs::path>& listed,
                                   const std::vector<fs::path>& outputs, JobSink& sink,
                                   const std::string& start_line) {
    const std::vector<fs::path> not_outputs = exclude_run_outputs(listed, outputs);
    std::vector<fs::path> twins;
    const std::vector<fs::path> files = drop_gz_twins(not_outputs, &twins);
    sink.emit_log(LogLevel::Info, start_line + " (files=" + std::to_string(files.size()) + ")");
    for (const auto& f : listed)
        if (std::find(not_outputs.begin(), not_outputs.end(), f) == not_outputs.end())
            sink.emit_log(LogLevel::Skip,
                          "이번 실행의 출력 파일이라 병합에서 제외: " + path_text(f));
    for (const auto& f : twins)
        sink.emit_log(LogLevel::Skip, "같은 이름의 .osm이 있어 제외: " + path_text(f));
    return files;
}

}  // namespace

namespace {

// Stops the job, before any work, when a file cannot be written where asked.
void check_output_files(const std::vector<std::pair<fs::path, std::string_view>>& outputs) {
    for (const auto& [path, what] : outputs) {
        const std::string problem = output_file_problem(path, what);
        if (!problem.empty()) throw Error(problem);
    }
}

}  // namespace

JobOutcome run_merge_osm_only_job(const MergeRequest& req, JobSink& sink) noexcept {
    return run_guarded(sink, [&] {
        check_output_files({{req.out_path, "OSM 파일"}});
        const std::vector<fs::path> files =
            merge_inputs(req.files, {req.out_path, gz_twin(req.out_path)}, sink,
                         "OSM 병합 시작: " + path_text(req.folder));
        const long long n = static_cast<long long>(files.size());
        sink.emit_progress(0, n);
        sink.emit_status("(OSM 병합 중)");

        LogFn log = [&](LogLevel level, const std::string& text) { sink.emit_log(level, text); };
        // A merge cut short by the end of the program leaves the earlier file.
        KeptOutputs kept;
        kept.keep({req.out_path}, log);
        ProgressFn progress = [&](long long cur, long long total, const std::string& name) {
            sink.emit_status("병합: " + name);
            sink.emit_progress(cur, total);
        };
        BBox box = merge_osm_files_return_bbox(files, req.out_path, log, progress);
        sink.emit_log(LogLevel::Info, "bbox(raw) = " + bbox_text(box));

        kept.finish();
        sink.emit_status("(완료)");
        sink.emit_done("완료", "병합 완료!\n" + path_text(req.out_path));
        return JobOutcome{};
    });
}

JobOutcome run_merge_osm_to_map_job(const MergeRequest& req, const RunEnvironment& env,
                                    JobSink& sink) noexcept {
    return run_guarded(sink, [&] {
        const MapIntermediates mid = map_intermediate_paths(req.out_path);
        // The map first: its name is the one the user gave.
        std::vector<std::pair<fs::path, std::string_view>> outputs = {{req.out_path, "MAP 파일"},
                                                                      {mid.osm, "OSM 파일"}};
        if (req.engine != MapEngine::Native) outputs.emplace_back(mid.gz, "OSM.GZ 파일");
        check_output_files(outputs);
        const std::vector<fs::path> files =
            merge_inputs(req.files, {req.out_path, mid.osm, mid.gz}, sink,
                         "OSM→MAP 시작: " + path_text(req.folder));
        const long long n = static_cast<long long>(files.size());
        // The bar counts the files the start line counts; gzip and the map
        // step show in the status (the built-in writer counts its tiles).
        sink.emit_progress(0, n);

        LogFn log = [&](LogLevel level, const std::string& text) { sink.emit_log(level, text); };
        // A merge cut short by the end of the program leaves what its
        // outputs' places held before it.
        KeptOutputs kept;
        kept.keep({mid.osm, mid.gz, req.out_path, tag_mapping_path(req.out_path),
                   render_theme_path(req.out_path)},
                  log);
        ProgressFn progress = [&](long long cur, long long, const std::string& name) {
            sink.emit_status("병합: " + name);
            sink.emit_progress(cur, n);
        };
        BBox raw = merge_osm_files_return_bbox(files, mid.osm, log, progress);
        // A box no map can hold stops the job before gzip and either engine.
        const BBox box = expand_bbox(raw, req.margin_deg);
        check_map_box(box);

        // The built-in writer reads the merged document itself: no gzip copy.
        const bool native = req.engine == MapEngine::Native;
        if (!native) {
            sink.emit_status("gzip 생성");
            gzip_file(mid.osm, mid.gz);
            sink.emit_log(LogLevel::Ok, "OSM.GZ 생성: " + path_text(mid.gz));
        }

        // Like the .osm and .osm.gz, a tag-mapping file stays beside the map.
        // The built-in writer measures the ways for "auto" as it reads them.
        MapFinish finish;
        finish.map = req.out_path;
        finish.box = box;
        finish.box_line = "bbox(expanded) = ";
        finish_map(
            finish, log, {},
            [&] {
                if (native) return PreparedZoom{};
                return prepare_tag_mapping(
                    req.min_zoom, req.out_path, [&] { return median_way_size_m(mid.osm); },
                    (box.min_lat + box.max_lat) / 2, log);
            },
            [&](PreparedZoom& zoom) {
                if (native) {
                    sink.emit_status("MAP 생성(내장)");
                    zoom = write_native_map_of_document(
                        mid.osm, req.out_path, box, req.min_zoom, log,
                        [&sink](uint64_t done, uint64_t total) {
                            sink.emit_progress((long long)done, (long long)total);
                        });
                } else {
                    sink.emit_status("MAP 생성(osmosis)");
                    write_map(req.engine, env, {mid.osm, mid.gz}, req.out_path, box, zoom, log);
                }
            });

        kept.finish();
        sink.emit_progress(n, n);
        sink.emit_status("(완료)");
        sink.emit_done("완료", "완료!\n" + path_text(req.out_path) + "\n\n(중간파일)\n" +
                                   path_text(mid.osm) + (native ? "" : "\n" + path_text(mid.gz)));
        return JobOutcome{};
    });
}

}  // namespace tavro

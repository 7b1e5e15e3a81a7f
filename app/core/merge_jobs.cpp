#include "app/core/merge_jobs.hpp"

#include "app/core/job_guard.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

#include "conversion/geojson.hpp"
#include "conversion/map_build.hpp"
#include "merge/osm_merger.hpp"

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

namespace {

// Logs each input that exclude_run_outputs() left out.
void log_excluded(const std::vector<fs::path>& files, const std::vector<fs::path>& kept,
                  JobSink& sink) {
    for (const auto& f : files)
        if (std::find(kept.begin(), kept.end(), f) == kept.end())
            sink.emit_log("[SKIP] 이번 실행의 출력 파일이라 병합에서 제외: " + path_text(f));
}

}  // namespace

JobOutcome run_merge_osm_only_job(const MergeRequest& req, JobSink& sink) noexcept {
    return run_guarded(sink, [&] {
        const std::vector<fs::path> files = exclude_run_outputs(req.files, {req.out_path});
        const long long n = static_cast<long long>(files.size());
        sink.emit_log("[INFO] OSM 병합 시작: " + path_text(req.folder) +
                      " (files=" + std::to_string(n) + ")");
        log_excluded(req.files, files, sink);
        sink.emit_progress(0, n);
        sink.emit_status("(OSM 병합 중)");

        LogFn log = [&](const std::string& line) { sink.emit_log(line); };
        ProgressFn progress = [&](long long cur, long long total, const std::string& name) {
            sink.emit_status("병합: " + name);
            sink.emit_progress(cur, total);
        };
        BBox box = merge_osm_files_return_bbox(files, req.out_path, log, progress);
        sink.emit_log("[INFO] bbox(raw) = " + bbox_text(box));

        sink.emit_status("(완료)");
        sink.emit_done("완료", "병합 완료!\n" + path_text(req.out_path));
        return JobOutcome{};
    });
}

JobOutcome run_merge_osm_to_map_job(const MergeRequest& req, const RunEnvironment& env,
                                    JobSink& sink) noexcept {
    return run_guarded(sink, [&] {
        const MapIntermediates mid = map_intermediate_paths(req.out_path);
        const std::vector<fs::path> outputs = {req.out_path, mid.osm, mid.gz};
        const std::vector<fs::path> files = exclude_run_outputs(req.files, outputs);
        const long long n = static_cast<long long>(files.size());
        const long long total_steps = n + 2;
        sink.emit_log("[INFO] OSM→MAP 시작: " + path_text(req.folder) +
                      " (files=" + std::to_string(n) + ")");
        log_excluded(req.files, files, sink);
        sink.emit_progress(0, total_steps);

        // The bar runs from 0 to n of n + 2 while merging; gzip and Osmosis
        // take the last two steps.
        LogFn log = [&](const std::string& line) { sink.emit_log(line); };
        ProgressFn progress = [&](long long cur, long long, const std::string& name) {
            sink.emit_status("병합: " + name);
            sink.emit_progress(cur, total_steps);
        };
        BBox raw = merge_osm_files_return_bbox(files, mid.osm, log, progress);

        sink.emit_status("gzip 생성");
        gzip_file(mid.osm, mid.gz);
        sink.emit_log("[OK] OSM.GZ 생성: " + path_text(mid.gz));
        sink.emit_progress(n + 1, total_steps);

        BBox box = expand_bbox(raw, req.margin_deg);
        sink.emit_log("[INFO] bbox(expanded) = " + bbox_text(box));

        sink.emit_status("MAP 생성(osmosis)");
        run_mapsforge(env, mid.gz, req.out_path, box, log);

        sink.emit_progress(total_steps, total_steps);
        sink.emit_status("(완료)");
        sink.emit_done("완료", "완료!\n" + path_text(req.out_path) + "\n\n(중간파일)\n" +
                                   path_text(mid.osm) + "\n" + path_text(mid.gz));
        return JobOutcome{};
    });
}

}  // namespace tavro

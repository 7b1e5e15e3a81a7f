// The Run command's worker: converts one shapefile or a folder of them and
// reports through a JobSink. The window and the command line both run it.
#pragma once

#include "app/core/job_sink.hpp"
#include "conversion/file_settings.hpp"
#include "mapfile/map_spill.hpp"
#include "platform/run_environment.hpp"

namespace tavro {

struct RunSettings {
    bool batch_mode = true;
    bool include_subfolders = false;
    std::string folder;    // folder mode, trimmed
    std::string shp_path;  // single-file mode, trimmed
    // Folder mode: every file into this one map (built-in engine); empty:
    // a map beside each file.
    std::string one_map;
    // What the built-in writer holds in memory before its data waits on disk.
    uint64_t map_memory_bytes = DEFAULT_MAP_MEMORY_BYTES;
    ShpJobSettings job;
};

// One map of a folder is made by the built-in writer only: the settings
// check and the run itself both ask one_map_engine_problem(), which gives
// this text for another engine and nothing otherwise.
inline constexpr const char* ONE_MAP_ENGINE_MESSAGE =
    "지도 1개로는 내장 작성기(--engine native)로만 만들 수 있습니다.";
std::string one_map_engine_problem(const RunSettings& settings);

// The closing box's title of a folder run in which a file failed (shown
// with the warning icon).
inline constexpr const char* PARTLY_FAILED_TITLE = "완료(일부 실패)";

// The closing box's line for a folder run with failures: "실패 파일: a.shp,
// b.shp", the first ten names, then " 외 {n}개" for the rest.
std::string failed_files_line(const std::vector<std::string>& names);

// "지도 1개로: D:/a/merged.map (12개 파일)": the closing box's line of a
// one-map run, with how many files went in.
std::string one_map_line(const fs::path& map, long long files);

// The closing box's line after a run that logged warnings, which then
// shows the warning icon: "경고 3건: 로그를 확인하세요".
std::string warnings_line(size_t count);

// The Run command's worker body: in folder mode lists the folder's
// shapefiles and calls process_one_shp for each, logging a file's failure
// and going on; in single-file mode converts the one file. Sends every
// message through `sink`, in the order the window shows them. Runs inside
// run_guarded (app/core/job_guard.hpp), so it never throws: a failure
// outside the per-file protection ends as status "(오류)" and an error box.
// Called on a worker thread by the window and by the command line.
JobOutcome run_shp_job(const RunSettings& settings, const RunEnvironment& env,
                       JobSink& sink) noexcept;

}  // namespace tavro

#include "app/core/run_job.hpp"

#include <exception>
#include <vector>

#include "app/core/job_guard.hpp"
#include "mapfile/map_engine.hpp"
#include "platform/files.hpp"

namespace tavro {

std::string failed_files_line(const std::vector<std::string>& names) {
    constexpr size_t SHOWN = 10;
    std::string line = "실패 파일: ";
    for (size_t i = 0; i < names.size() && i < SHOWN; ++i) line += (i ? ", " : "") + names[i];
    if (names.size() > SHOWN) line += " 외 " + std::to_string(names.size() - SHOWN) + "개";
    return line;
}

std::string warnings_line(size_t count) {
    return "경고 " + std::to_string(count) + "건: 로그를 확인하세요";
}

namespace {

// The job's log, counting the [WARN] lines that pass.
struct CountingLog {
    JobSink& sink;
    size_t warnings = 0;
    void operator()(const std::string& line) {
        if (line.rfind("[WARN] ", 0) == 0) ++warnings;
        sink.emit_log(line);
    }
};

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

JobOutcome run_folder(const RunSettings& s, const RunEnvironment& env, JobSink& sink) {
    fs::path folder = path_from_text(s.folder);
    if (s.folder.empty() || !is_dir(folder)) {
        sink.emit_error("확인", "입력 폴더를 선택하세요.");
        return {false};
    }
    auto files = list_shp_files(folder, s.include_subfolders);
    if (files.empty()) {
        sink.emit_error("확인", "선택한 폴더에 SHP 파일이 없습니다.");
        return {false};
    }
    const long long total = static_cast<long long>(files.size());
    sink.emit_progress(0, total);
    sink.emit_status("(SHP 처리 시작)");
    sink.emit_log("[INFO] 일괄 처리 시작: " + s.folder + " (files=" + std::to_string(total) + ")");
    long long ok = 0, fail = 0;
    std::vector<std::string> failed;
    CountingLog counter{sink};
    LogFn log = [&counter](const std::string& line) { counter(line); };
    for (long long i = 1; i <= total; ++i) {
        const fs::path& shp = files[size_t(i - 1)];
        sink.emit_status(file_name(shp));
        sink.emit_progress(i - 1, total);
        sink.emit_log("\n=== [" + std::to_string(i) + "/" + std::to_string(total) + "] " +
                      path_text(shp) + " ===");
        try {
            process_one_shp(shp, s.job, env, log, map_writer_for(s.job.engine, env));
            ++ok;
        } catch (...) {
            ++fail;
            failed.push_back(file_name(shp));
            sink.emit_log("[ERROR] " + error_text(std::current_exception()));
        }
        sink.emit_progress(i, total);
    }
    sink.emit_status("(완료)");
    std::string summary = "일괄 처리 완료!\n성공: " + std::to_string(ok) +
                          "\n실패: " + std::to_string(fail) + "\n폴더: " + s.folder;
    if (!failed.empty()) summary += "\n" + failed_files_line(failed);
    if (counter.warnings > 0) summary += "\n" + warnings_line(counter.warnings);
    if (failed.empty() && counter.warnings == 0)
        sink.emit_done("완료", summary);
    else
        sink.emit_done_with_failures("완료", summary);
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
    sink.emit_log("[INFO] 단일 처리 시작: " + s.shp_path);
    CountingLog counter{sink};
    process_one_shp(
        shp, s.job, env, [&counter](const std::string& line) { counter(line); },
        map_writer_for(s.job.engine, env));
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
        return settings.batch_mode ? run_folder(settings, env, sink)
                                   : run_single(settings, env, sink);
    });
}

}  // namespace tavro

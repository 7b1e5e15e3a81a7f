#include "conversion/map_build.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"
#include "platform/gzip_writer.hpp"
#include "platform/process.hpp"
#include "platform/text_encoding.hpp"

namespace tavro {

void gzip_file(const fs::path& in, const fs::path& out) {
    std::FILE* src = open_file(in, "rb");
    if (!src) throw Error(io_error_text(in, errno));
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{src};
    GzipWriter gz(out);
    std::string buf(1 << 20, '\0');
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), src)) > 0) gz.write({buf.data(), n});
    if (std::ferror(src)) throw Error(io_error_text(in, EIO));
    gz.close();
}

std::vector<std::string> mapsforge_arguments(const fs::path& launcher, const fs::path& osm_gz_path,
                                             const fs::path& out_map_path, const BBox& b,
                                             const fs::path& tag_conf_file) {
    std::vector<std::string> args = {path_text(launcher),
                                     "--read-xml",
                                     "file=" + path_text(osm_gz_path),
                                     "--mapfile-writer",
                                     "file=" + path_text(out_map_path),
                                     "bbox=" + bbox_numbers(b, ",")};
    if (!tag_conf_file.empty()) args.push_back("tag-conf-file=" + path_text(tag_conf_file));
    return args;
}

namespace {

constexpr std::string_view MAP_MAGIC = "mapsforge binary OSM";

}  // namespace

bool has_map_magic(const fs::path& p) {
    std::FILE* f = open_file(p, "rb");
    if (!f) return false;
    char head[32];
    size_t n = std::fread(head, 1, MAP_MAGIC.size(), f);
    std::fclose(f);
    return n == MAP_MAGIC.size() && std::string_view(head, n) == MAP_MAGIC;
}

namespace {

constexpr std::string_view OLDER_MAP_SUFFIX = ".old-";

// Maps set aside ("X.map.old-N") by a run that was killed before it could
// put them back: the newest becomes the map again (what is there now came
// from the run cut short), the others go.
void recover_stale_older_maps(const fs::path& map, const LogFn& log_fn) {
    const std::string prefix = path_text(map.filename()) + std::string(OLDER_MAP_SUFFIX);
    std::vector<std::pair<unsigned long long, fs::path>> stale;
    std::error_code ec;
    for (fs::directory_iterator it(map.parent_path().empty() ? "." : map.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string stamp = name.substr(prefix.size());
        if (stamp.size() > 18 ||
            stamp.find_first_not_of("0123456789") != std::string::npos)
            continue;
        stale.emplace_back(std::stoull(stamp), map.parent_path() / it->path().filename());
    }
    if (stale.empty()) return;
    std::sort(stale.begin(), stale.end());
    const fs::path newest = stale.back().second;
    stale.pop_back();
    fs::remove(map, ec);
    fs::rename(newest, map, ec);
    if (ec) throw Error(io_error_text(newest, ec));
    log_fn(LogLevel::Warn, "중단된 이전 실행이 남긴 지도를 되돌렸습니다: " + path_text(newest) +
                               " → " + path_text(map));
    for (const auto& [stamp, path] : stale) {
        fs::remove(path, ec);
        log_fn(LogLevel::Warn, "중단된 이전 실행이 남긴 파일을 지웠습니다: " + path_text(path));
    }
}

}  // namespace

OlderMapGuard::OlderMapGuard(const fs::path& map, const LogFn& log_fn) : map_(map) {
    std::error_code ec;
    if (fs::is_directory(map_, ec))
        throw Error("MAP 파일 경로가 폴더입니다. 파일 이름을 지정하세요: " + path_text(map_));
    recover_stale_older_maps(map_, log_fn);
    // The undo is held before the older map is moved aside, and the move is
    // made under the program's end lock: end_running_jobs() finds the older
    // map either in its place, untouched, or aside and noted.
    struct Older {
        bool settled = false;  // whether the place was looked at (and emptied)
        fs::path aside;        // where the older map went; empty: there was none
    };
    auto older = std::make_shared<Older>();
    put_back_.emplace([map = map_, older] {
        if (!older->settled) return;
        std::error_code e;
        if (older->aside.empty()) {
            // Nothing to keep: whatever a failed run leaves there goes.
            if (!fs::is_directory(map, e)) fs::remove(map, e);
            return;
        }
        fs::remove(map, e);
        fs::rename(older->aside, map, e);
    });
    std::error_code move_ec;
    const bool started = finish_unless_ending([&] {
        std::error_code e;
        if (!fs::exists(map_, e)) {
            older->settled = true;
            return;
        }
        fs::path aside = map_;
        aside += std::string(OLDER_MAP_SUFFIX) + std::to_string(std::time(nullptr));
        fs::rename(map_, aside, move_ec);
        if (move_ec) return;
        older->aside = aside;
        older->settled = true;
    });
    if (!started) throw Error(STOPPED_MESSAGE + path_text(map_));
    if (move_ec) throw Error(io_error_text(map_, move_ec));
    aside_ = older->aside;
}

OlderMapGuard::~OlderMapGuard() {
    if (put_back_) put_back_->run();
}

void OlderMapGuard::keep_new() {
    if (!put_back_) return;
    // When the program is ending, its end puts the older map back.
    const bool keep = put_back_->dismiss();
    put_back_.reset();
    if (!keep) return;
    std::error_code ec;
    if (!aside_.empty()) fs::remove(aside_, ec);
}

std::string osmosis_exception_line(std::string_view output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string line = trim(output.substr(start, end - start));
        start = end + 1;
        if (line.rfind("Exception in thread ", 0) == 0) return line;
        // A throwable's class name, e.g. "java.lang.StackOverflowError: ...".
        const std::string name = line.substr(0, line.find(':'));
        if (name.find('.') == std::string::npos || name.find(' ') != std::string::npos) continue;
        if (ends_with_nocase(name, "Exception") || ends_with_nocase(name, "Error")) return line;
    }
    return {};
}

std::vector<std::string> osmosis_command(const RunEnvironment& env, const fs::path& osm_gz_path,
                                         const fs::path& out_map_path, const BBox& bbox,
                                         const fs::path& tag_conf_file) {
    std::error_code ec;
    if (env.OSMOSIS_BAT.empty() || !fs::exists(env.OSMOSIS_BAT, ec)) {
        fs::path expected = launcher_path(env.TOOLS_DIR);
        std::string detected = env.OSMOSIS_BAT.empty() ? "(NOT FOUND)" : path_text(env.OSMOSIS_BAT);
        throw Error("osmosis를 찾을 수 없습니다.\n- 현재 탐지: " + detected +
                    "\n- 기대 위치 예: " + path_text(expected) + "\n" + OSMOSIS_ALTERNATIVE_LINE);
    }
    return mapsforge_arguments(env.OSMOSIS_BAT, osm_gz_path, out_map_path, bbox, tag_conf_file);
}

std::string run_mapsforge(const std::vector<std::string>& args, const fs::path& out_map_path,
                          const LogFn& log_fn) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    log_fn(LogLevel::Run, line);

    ProcessResult r = run_process(args);
    std::string out = normalize_newlines(decode_utf8_lossy(r.out));
    std::string err = normalize_newlines(decode_utf8_lossy(r.err));
    if (r.exit_code != 0) throw Error("mapsforge 생성 실패:\n" + (err.empty() ? out : err));

    // The map-writer can report a failed write and still exit with 0: trust
    // only a file this run wrote that starts with the format's magic bytes.
    const bool reported_error =
        out.find("SEVERE") != std::string::npos || err.find("SEVERE") != std::string::npos;
    if (reported_error || !has_map_magic(out_map_path)) {
        std::string diag = err.empty() ? out : err;
        throw Error(
            "mapsforge 생성 실패:\nosmosis가 종료 코드 0으로 끝났지만 MAP 파일이 올바르게 "
            "만들어지지 않았습니다: " +
            path_text(out_map_path) + "\n" + diag);
    }
    // The map-writer logs some failures and goes on, leaving out what failed
    // (a way whose simplification overflowed the stack).
    std::string exception = osmosis_exception_line(err);
    if (exception.empty()) exception = osmosis_exception_line(out);
    return exception;
}

std::string osmosis_exception_warning(const std::string& exception) {
    return "osmosis가 예외를 기록하고 계속했습니다. 지도에서 일부가 빠졌을 수 있습니다: " +
           exception + "\n" + OSMOSIS_ALTERNATIVE_LINE;
}

}  // namespace tavro

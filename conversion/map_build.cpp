#include "conversion/map_build.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>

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
                                             const fs::path& out_map_path, const BBox& b) {
    return {path_text(launcher),
            "--read-xml",
            "file=" + path_text(osm_gz_path),
            "--mapfile-writer",
            "file=" + path_text(out_map_path),
            "bbox=" + bbox_numbers(b, ",")};
}

namespace {

std::string normalize_newlines(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

constexpr std::string_view MAP_MAGIC = "mapsforge binary OSM";

bool has_map_magic(const fs::path& p) {
    std::FILE* f = open_file(p, "rb");
    if (!f) return false;
    char head[32];
    size_t n = std::fread(head, 1, MAP_MAGIC.size(), f);
    std::fclose(f);
    return n == MAP_MAGIC.size() && std::string_view(head, n) == MAP_MAGIC;
}

// An older map moved aside while Osmosis writes a new one, and put back
// unless the new one turns out complete.
class OlderMapGuard {
public:
    explicit OlderMapGuard(const fs::path& map) : map_(map) {
        std::error_code ec;
        if (!fs::exists(map_, ec)) return;
        aside_ = map_;
        aside_ += ".old-" + std::to_string(std::time(nullptr));
        fs::rename(map_, aside_, ec);
        if (ec) throw Error(ec.message() + ": " + path_text(map_));
    }
    ~OlderMapGuard() {
        if (aside_.empty()) return;
        std::error_code ec;
        if (kept_) {
            fs::remove(aside_, ec);
        } else {
            fs::remove(map_, ec);
            fs::rename(aside_, map_, ec);
        }
    }
    void keep_new() { kept_ = true; }

private:
    fs::path map_, aside_;
    bool kept_ = false;
};

}  // namespace

void run_mapsforge(const RunEnvironment& env, const fs::path& osm_gz_path,
                   const fs::path& out_map_path, const BBox& bbox, const LogFn& log_fn) {
    std::error_code ec;
    if (env.OSMOSIS_BAT.empty() || !fs::exists(env.OSMOSIS_BAT, ec)) {
        fs::path expected = env.TOOLS_DIR / "osmosis" / "bin" / osmosis_launcher_name();
        std::string detected = env.OSMOSIS_BAT.empty() ? "(NOT FOUND)" : path_text(env.OSMOSIS_BAT);
        throw Error("osmosis를 찾을 수 없습니다.\n- 현재 탐지: " + detected +
                    "\n- 기대 위치 예: " + path_text(expected));
    }
    auto args = mapsforge_arguments(env.OSMOSIS_BAT, osm_gz_path, out_map_path, bbox);
    std::string line = "[RUN]";
    for (const auto& a : args) line += " " + a;
    log_fn(line);

    OlderMapGuard older(out_map_path);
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
    older.keep_new();
    log_fn("[OK] MAP 생성: " + path_text(out_map_path));
}

}  // namespace tavro

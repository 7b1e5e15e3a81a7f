#include "conversion/map_build.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>
#include <ctime>
#include <system_error>

#include "conversion/files.hpp"
#include "conversion/process.hpp"
#include "conversion/text_encoding.hpp"

namespace tavro {

namespace {

// The name stored in the gzip header: Latin-1 bytes, or empty when the name
// has a character outside ISO 8859-1.
std::string latin1_header_name(const fs::path& out) {
    std::string name = file_name(out);
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
        name.resize(name.size() - 3);
    std::string latin1;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = name[i];
        if (c == 0) return {};
        if (c < 0x80) {
            latin1 += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < name.size()) {
            latin1 += char(((c & 0x03) << 6) | (static_cast<unsigned char>(name[++i]) & 0x3F));
        } else {
            return {};
        }
    }
    return latin1;
}

}  // namespace

namespace {

constexpr size_t GZ_BLOCK = 1 << 20;  // input bytes per independently compressed block
constexpr size_t GZ_DICT = 32768;     // deflate's window: each block primes with its predecessor's tail

// Compresses one block as raw deflate data primed with `dict`. Blocks before
// the last end on a byte boundary (sync flush) so they can be concatenated.
std::string deflate_block(const char* data, size_t n, const char* dict, size_t dict_len, bool last) {
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("zlib: deflateInit2 failed");
    if (dict_len) deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict), uInt(dict_len));
    std::string out(deflateBound(&zs, uLong(n)) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = uInt(n);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    if (!ok) throw Error("zlib: compression failed");
    return out;
}

void put_le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

}  // namespace

void gzip_file(const fs::path& in, const fs::path& out) {
    std::FILE* src = open_file(in, "rb");
    if (!src) throw Error(io_error_text(in, errno));
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{src};
    AtomicFile dst(out);

    // RFC 1952 header: deflate, optional name, time, maximum compression, unknown OS.
    std::string name = latin1_header_name(out);
    std::string head = "\x1f\x8b\x08";
    head += char(name.empty() ? 0 : 0x08);
    put_le32(head, static_cast<uint32_t>(std::time(nullptr)));
    head += '\x02';
    head += '\xff';
    if (!name.empty()) head += name + '\0';
    dst.write(head);

    // Blocks are compressed side by side, a batch at a time, and written in order.
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::string> blocks(workers, std::string(GZ_BLOCK, '\0'));
    std::vector<size_t> lens(workers);
    std::vector<std::string> packed(workers);
    std::string dict;
    uLong crc = crc32(0, nullptr, 0);
    uint64_t total = 0;
    bool finished = false;
    while (!finished) {
        size_t count = 0;
        for (; count < workers; ++count) {
            lens[count] = std::fread(blocks[count].data(), 1, GZ_BLOCK, src);
            if (std::ferror(src)) throw Error(io_error_text(in, EIO));
            if (lens[count] == 0) break;
            if (lens[count] < GZ_BLOCK) {
                ++count;
                break;
            }
        }
        // The stream ends with the batch that reached the end of the file.
        finished = std::feof(src) || count == 0;
        if (count == 0) {
            lens[0] = 0;
            count = 1;
        }
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> errors(count);
        for (size_t i = 0; i < count; ++i) {
            auto job = [&, i] {
                try {
                    const std::string* prev = i == 0 ? &dict : &blocks[i - 1];
                    size_t prev_len = i == 0 ? dict.size() : lens[i - 1];
                    size_t dl = std::min(prev_len, GZ_DICT);
                    packed[i] = deflate_block(blocks[i].data(), lens[i], prev->data() + prev_len - dl, dl,
                                              finished && i + 1 == count);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            };
            if (i + 1 == count)
                job();
            else
                threads.emplace_back(job);
        }
        for (size_t i = 0; i < count; ++i) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(blocks[i].data()), uInt(lens[i]));
            total += lens[i];
        }
        for (auto& t : threads) t.join();
        for (auto& e : errors)
            if (e) std::rethrow_exception(e);
        for (size_t i = 0; i < count; ++i) dst.write(packed[i]);
        size_t last = count - 1;
        size_t keep = std::min(lens[last], GZ_DICT);
        if (keep < GZ_DICT && last > 0) {
            // A short last block: take the rest of the window from the one before.
            size_t more = std::min(lens[last - 1], GZ_DICT - keep);
            dict.assign(blocks[last - 1].data() + lens[last - 1] - more, more);
            dict.append(blocks[last].data(), keep);
        } else if (keep < GZ_DICT) {
            dict.append(blocks[last].data(), keep);
            if (dict.size() > GZ_DICT) dict.erase(0, dict.size() - GZ_DICT);
        } else {
            dict.assign(blocks[last].data() + lens[last] - keep, keep);
        }
    }
    std::string trailer;
    put_le32(trailer, static_cast<uint32_t>(crc));
    put_le32(trailer, static_cast<uint32_t>(total & 0xFFFFFFFFu));
    dst.write(trailer);
    dst.commit();
}

std::vector<std::string> mapsforge_arguments(const fs::path& launcher, const fs::path& osm_gz_path,
                                             const fs::path& out_map_path, const BBox& b) {
    std::string bbox = "bbox=";
    append_short(bbox, b.min_lat);
    bbox += ',';
    append_short(bbox, b.min_lon);
    bbox += ',';
    append_short(bbox, b.max_lat);
    bbox += ',';
    append_short(bbox, b.max_lon);
    return {path_text(launcher),
            "--read-xml",
            "file=" + path_text(osm_gz_path),
            "--mapfile-writer",
            "file=" + path_text(out_map_path),
            bbox};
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

struct FileStamp {
    bool exists = false;
    fs::file_time_type mtime{};
};

FileStamp stamp_of(const fs::path& p) {
    std::error_code ec;
    FileStamp s;
    s.mtime = fs::last_write_time(p, ec);
    s.exists = !ec;
    return s;
}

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

    FileStamp before = stamp_of(out_map_path);
    ProcessResult r = run_process(args);
    std::string out = normalize_newlines(decode_utf8_lossy(r.out));
    std::string err = normalize_newlines(decode_utf8_lossy(r.err));
    if (r.exit_code != 0) throw Error("mapsforge 생성 실패:\n" + (err.empty() ? out : err));

    // The map-writer can report a failed write and still exit with 0: trust
    // only a file this run wrote that starts with the format's magic bytes.
    FileStamp after = stamp_of(out_map_path);
    bool fresh = after.exists && (!before.exists || after.mtime != before.mtime);
    if (!fresh || !has_map_magic(out_map_path)) {
        std::string diag = err.empty() ? out : err;
        throw Error("mapsforge 생성 실패:\nosmosis가 종료 코드 0으로 끝났지만 MAP 파일이 올바르게 "
                    "만들어지지 않았습니다: " +
                    path_text(out_map_path) + "\n" + diag);
    }
    log_fn("[OK] MAP 생성: " + path_text(out_map_path));
}

}  // namespace tavro

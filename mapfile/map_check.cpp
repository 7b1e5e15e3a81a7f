#include "mapfile/map_check.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "mapfile/geometry.hpp"
#include "mapfile/map_data.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

constexpr std::string_view MAGIC = "mapsforge binary OSM";
// The reader's limits on the header.
constexpr uint32_t MIN_HEADER = 70, MAX_HEADER = 1000000;
constexpr uint64_t OFFSET_BITS = 0x7fffffffffULL;

// Big-endian fields and variable-length numbers out of a byte string, as the
// reader takes them; reading past the end sets `bad`.
struct Bytes {
    std::string_view b;
    size_t at = 0;
    bool bad = false;

    uint64_t num(int n) {
        if (b.size() - at < size_t(n)) {
            bad = true;
            at = b.size();
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(b[at++]);
        return v;
    }
    int32_t i32() { return int32_t(uint32_t(num(4))); }
    uint64_t vbe() {
        uint64_t v = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            const uint64_t c = num(1);
            if (bad) return 0;
            v |= (c & 0x7f) << shift;
            if (!(c & 0x80)) return v;
        }
        bad = true;
        return 0;
    }
    std::string_view str() {
        const uint64_t n = vbe();
        if (bad || b.size() - at < n) {
            bad = true;
            return {};
        }
        std::string_view s = b.substr(at, size_t(n));
        at += size_t(n);
        return s;
    }
};

struct SubFile {
    int base = 0, min = 0, max = 0;
    uint64_t start = 0, size = 0;
};

std::string read_at(std::FILE* f, uint64_t offset, size_t n) {
    std::string s(n, '\0');
    if (!seek_file(f, offset)) return {};
    s.resize(std::fread(s.data(), 1, n, f));
    return s;
}

// The tile index of one sub-file: every offset within the sub-file, the
// first just past the index, none smaller than the one before.
std::string index_problem(std::FILE* f, const SubFile& sf, const BBox& box) {
    const long x0 = lon_to_tile_x(box.min_lon, sf.base), x1 = lon_to_tile_x(box.max_lon, sf.base);
    const long y0 = lat_to_tile_y(box.max_lat, sf.base), y1 = lat_to_tile_y(box.min_lat, sf.base);
    const uint64_t tiles = uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
    const uint64_t index_size = 5 * tiles;
    const std::string where = "zoom " + std::to_string(sf.base);
    if (index_size > sf.size) return "타일 색인이 잘림, " + where;
    if (!seek_file(f, sf.start)) return "타일 색인을 읽을 수 없음, " + where;
    std::vector<char> buf(size_t(5 * std::min<uint64_t>(tiles, 1 << 18)));
    uint64_t prev = 0;
    for (uint64_t left = tiles, k = 0; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, buf.size() / 5));
        if (std::fread(buf.data(), 5, n, f) != n) return "타일 색인을 읽을 수 없음, " + where;
        for (size_t i = 0; i < n; ++i, ++k) {
            uint64_t v = 0;
            for (int j = 0; j < 5; ++j) v = v << 8 | uint8_t(buf[5 * i + size_t(j)]);
            v &= OFFSET_BITS;
            if ((k == 0 && v != index_size) || v < prev || v > sf.size)
                return "타일 색인의 " + std::to_string(k) + "번째 위치가 잘못됨, " + where;
            prev = v;
        }
        left -= n;
    }
    return {};
}

}  // namespace

std::string map_file_problem(const fs::path& map, const BBox& bbox) {
    std::FILE* f = open_file(map, "rb");
    if (!f) return "열 수 없음";
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    std::error_code ec;
    const uint64_t file_size = fs::file_size(map, ec);
    if (ec) return "크기를 알 수 없음";

    const std::string head = read_at(f, 0, MAGIC.size() + 4);
    if (head.size() < MAGIC.size() + 4 || std::string_view(head).substr(0, MAGIC.size()) != MAGIC)
        return "MAP 파일 표시가 없음";
    Bytes hb{head, MAGIC.size()};
    const uint32_t header_size = uint32_t(hb.num(4));
    if (header_size < MIN_HEADER || header_size > MAX_HEADER) return "머리글 크기가 잘못됨";
    const std::string header = read_at(f, head.size(), header_size);
    if (header.size() != header_size) return "머리글이 잘림";

    Bytes h{header};
    const uint64_t version = h.num(4);
    if (version < 3 || version > 5) return "형식 버전이 잘못됨";
    if (h.num(8) != file_size) return "머리글의 파일 크기가 실제와 다름";
    h.num(8);  // date
    const int32_t box[4] = {h.i32(), h.i32(), h.i32(), h.i32()};
    const int32_t meant[4] = {to_micro(bbox.min_lat), to_micro(bbox.min_lon),
                              to_micro(bbox.max_lat), to_micro(bbox.max_lon)};
    for (int i = 0; i < 4; ++i) {
        const int32_t limit = i % 2 == 0 ? 90000000 : 180000000;
        if (box[i] < -limit || box[i] > limit) return "머리글의 범위가 위경도를 벗어남";
        if (box[i] != meant[i]) return "머리글의 범위가 쓰려던 범위와 다름";
    }
    if (box[0] > box[2] || box[1] > box[3]) return "머리글의 범위가 뒤집힘";
    if (h.num(2) != 256) return "타일 크기가 잘못됨";
    if (h.str() != "Mercator") return "투영법이 잘못됨";
    const uint64_t flags = h.num(1);
    if (flags & 0x40) {
        h.i32();
        h.i32();
    }
    if (flags & 0x20) h.num(1);
    if (flags & 0x10) h.str();
    if (flags & 0x08) h.str();
    if (flags & 0x04) h.str();
    for (int kind = 0; kind < 2; ++kind)
        for (uint64_t n = h.num(2); n > 0 && !h.bad; --n) h.str();
    const uint64_t count = h.num(1);
    if (count == 0) return "줌 구간이 없음";
    std::vector<SubFile> subs;
    for (uint64_t i = 0; i < count && !h.bad; ++i) {
        SubFile s;
        s.base = int(h.num(1));
        s.min = int(h.num(1));
        s.max = int(h.num(1));
        s.start = h.num(8);
        s.size = h.num(8);
        subs.push_back(s);
    }
    if (h.bad) return "머리글이 잘림";
    const uint64_t data_start = head.size() + header_size;
    for (const SubFile& s : subs) {
        if (s.min > s.base || s.base > s.max || s.max > 22)
            return "줌 구간이 잘못됨: " + std::to_string(s.base);
        if (s.start < data_start || s.size > file_size || s.start > file_size - s.size)
            return "줌 구간의 위치가 파일 밖임: " + std::to_string(s.base);
    }
    const BBox grid_box{box[0] / 1e6, box[1] / 1e6, box[2] / 1e6, box[3] / 1e6};
    for (const SubFile& s : subs) {
        std::string problem = index_problem(f, s, grid_box);
        if (!problem.empty()) return problem;
    }
    return {};
}

}  // namespace tavro

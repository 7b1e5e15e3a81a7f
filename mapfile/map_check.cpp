#include "mapfile/map_check.hpp"

#include <algorithm>
#include <array>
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

// What the header says that the tiles are read by.
struct MapHead {
    bool debug = false;
    // Per tag id, the kind of value a tile carries with it ('b', 'h', 'i',
    // 'f', 's'), or 0 for a tag whose value is in the header.
    std::vector<char> poi_values, way_values;
};

// The value kinds of the tags of a header that carries values in its
// tiles: a tag "key=%x" has its value, of kind x, after the element's tag ids.
std::vector<char> value_kinds(const std::vector<std::string_view>& tags, bool with_values) {
    std::vector<char> kinds(tags.size(), 0);
    if (!with_values) return kinds;
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t eq = tags[i].find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view v = tags[i].substr(eq + 1);
        if (v.size() == 2 && v[0] == '%' &&
            std::string_view("bhifs").find(v[1]) != std::string_view::npos)
            kinds[i] = v[1];
    }
    return kinds;
}

std::string read_at(std::FILE* f, uint64_t offset, size_t n) {
    std::string s(n, '\0');
    if (!seek_file(f, offset)) return {};
    s.resize(std::fread(s.data(), 1, n, f));
    return s;
}

// The most nodes, and coordinate blocks, the reader takes in one block.
constexpr int64_t MAX_BLOCK = 32767;
constexpr size_t SIGNATURE = 32;

// A tile's bytes as the reader takes them: numbers no wider than its 32-bit
// ones, nothing past `end`. A read that fails sets `bad`.
struct TileBytes {
    const char* p;
    const char* end;
    bool bad = false;

    size_t left() const { return size_t(end - p); }
    bool skip(uint64_t n) {
        if (left() < n) {
            bad = true;
            p = end;
            return false;
        }
        p += n;
        return true;
    }
    unsigned u8() {
        if (p == end) {
            bad = true;
            return 0;
        }
        return uint8_t(*p++);
    }
    int64_t vbe_u() {
        uint64_t v = 0;
        for (int shift = 0; shift < 35 && p != end; shift += 7) {
            const unsigned c = uint8_t(*p++);
            v |= uint64_t(c & 0x7f) << shift;
            if (!(c & 0x80)) {
                if (v > uint64_t(INT32_MAX)) break;
                return int64_t(v);
            }
        }
        bad = true;
        return -1;
    }
    void vbe_s() {
        for (int shift = 0; shift < 35 && p != end; shift += 7) {
            const unsigned c = uint8_t(*p++);
            if (!(c & 0x80)) {
                if (shift == 28 && (c & 0x38)) break;  // wider than 32 bits
                return;
            }
        }
        bad = true;
    }
    void str() {
        const int64_t n = vbe_u();
        if (!bad) skip(uint64_t(n));
    }
    bool signature(std::string_view start) {
        if (left() < SIGNATURE || std::string_view(p, start.size()) != start) return false;
        p += SIGNATURE;
        return true;
    }
};

// An element's tag ids, each below the header's count, then the values of
// those that carry one in the tile.
const char* tags_problem(TileBytes& r, unsigned count, const std::vector<char>& kinds) {
    std::array<uint32_t, 16> ids{};
    for (unsigned i = 0; i < count; ++i) {
        const int64_t id = r.vbe_u();
        if (r.bad) return nullptr;
        if (uint64_t(id) >= kinds.size()) return "태그 번호가 잘못됨";
        ids[i] = uint32_t(id);
    }
    for (unsigned i = 0; i < count; ++i) {
        const char kind = kinds[ids[i]];
        if (kind == 's')
            r.str();
        else if (kind)
            r.skip(kind == 'b' ? 1 : kind == 'h' ? 2 : 4);  // byte, short, int or float
    }
    return nullptr;
}

// The first problem of one tile of a sub-file of `rows` zoom levels, read
// as the reader reads it: points, then ways, each within the tile's bytes
// and each way within the size it gives.
MapProblem tile_problem(std::string_view bytes, const MapHead& head, int rows, long x, long y) {
    TileBytes r{bytes.data(), bytes.data() + bytes.size()};
    if (head.debug &&
        !r.signature("###TileStart" + std::to_string(x) + "," + std::to_string(y) + "###"))
        return {"타일 표시가 없음"};
    uint64_t pois = 0, ways = 0;
    for (int i = 0; i < rows; ++i) {
        pois += uint64_t(r.vbe_u());
        ways += uint64_t(r.vbe_u());
    }
    const int64_t first_way = r.vbe_u();
    if (r.bad) return {"타일의 줌 표가 잘림"};
    if (uint64_t(first_way) > r.left()) return {"타일의 첫 선 위치가 타일 밖임"};
    const char* way_start = r.p + first_way;

    // The points stay before the first way.
    TileBytes pr{r.p, way_start};
    for (uint64_t i = 0; i < pois; ++i) {
        if (head.debug && !pr.signature("***POIStart")) return {"점 표시가 없음"};
        pr.vbe_s();
        pr.vbe_s();
        if (const char* t = tags_problem(pr, pr.u8() & 0x0f, head.poi_values))
            return {std::string("점의 ") + t};
        const unsigned flags = pr.u8();
        if (flags & 0x80) pr.str();
        if (flags & 0x40) pr.str();
        if (flags & 0x20) pr.vbe_s();
        if (pr.bad) return {"점이 잘리거나 선 자리에 걸침"};
    }

    r.p = way_start;
    for (uint64_t i = 0; i < ways; ++i) {
        if (head.debug && !r.signature("---WayStart")) return {"선 표시가 없음"};
        const int64_t size = r.vbe_u();
        if (r.bad || uint64_t(size) > r.left()) return {"선의 크기가 타일을 넘음"};
        TileBytes w{r.p, r.p + size};
        r.p += size;
        w.skip(2);  // the sub-tile bitmap
        if (const char* t = tags_problem(w, w.u8() & 0x0f, head.way_values))
            return {std::string("선의 ") + t};
        const unsigned flags = w.u8();
        if (flags & 0x80) w.str();
        if (flags & 0x40) w.str();
        if (flags & 0x20) w.str();
        if (flags & 0x10) {
            w.vbe_s();
            w.vbe_s();
        }
        const int64_t blocks = flags & 0x08 ? w.vbe_u() : 1;
        if (!w.bad && blocks < 1) return {"선의 데이터 블록 수가 잘못됨"};
        for (int64_t b = 0; b < blocks && !w.bad; ++b) {
            const int64_t parts = w.vbe_u();
            if (!w.bad && (parts < 1 || parts > MAX_BLOCK))
                return {"선의 좌표 블록 수가 잘못됨: " + std::to_string(parts)};
            for (int64_t c = 0; c < parts && !w.bad; ++c) {
                const int64_t nodes = w.vbe_u();
                if (w.bad) break;
                if (nodes < 2 || nodes > MAX_BLOCK)
                    return {"선 한 줄의 점 수가 잘못됨: " + std::to_string(nodes) + "개 (2~" +
                                std::to_string(MAX_BLOCK) + "개)",
                            nodes > MAX_BLOCK};
                for (int64_t n = 0; n < 2 * nodes && !w.bad; ++n) w.vbe_s();
            }
        }
        if (w.bad) return {"선의 내용이 제 크기를 넘음"};
        if (w.p != w.end) return {"선의 크기가 내용과 다름"};
    }
    return {};
}

// The tile index of one sub-file: every offset within the sub-file, the
// first just past the index, none smaller than the one before; with `data`,
// each tile read from it in turn.
MapProblem index_problem(std::FILE* f, std::FILE* data, const SubFile& sf, const BBox& box,
                         const MapHead& head) {
    const long x0 = lon_to_tile_x(box.min_lon, sf.base), x1 = lon_to_tile_x(box.max_lon, sf.base);
    const long y0 = lat_to_tile_y(box.max_lat, sf.base), y1 = lat_to_tile_y(box.min_lat, sf.base);
    const uint64_t width = uint64_t(x1 - x0 + 1);
    const uint64_t tiles = width * uint64_t(y1 - y0 + 1);
    const uint64_t signature = head.debug ? 16 : 0;
    const uint64_t index_size = signature + 5 * tiles;
    const std::string where = "zoom " + std::to_string(sf.base);
    if (index_size > sf.size) return {"타일 색인이 잘림, " + where};
    if (head.debug && read_at(f, sf.start, 16) != "+++IndexStart+++")
        return {"타일 색인 표시가 없음, " + where};
    if (!seek_file(f, sf.start + signature)) return {"타일 색인을 읽을 수 없음, " + where};
    if (data && !seek_file(data, sf.start + index_size)) return {"타일을 읽을 수 없음, " + where};
    std::vector<char> buf(size_t(5 * std::min<uint64_t>(tiles, 1 << 18)));
    std::string tile;
    // Tile k - 1 ends where tile k starts; the last where the sub-file ends.
    auto walk = [&](uint64_t k, uint64_t begin, uint64_t end) -> MapProblem {
        if (!data || end == begin) return {};
        tile.resize(size_t(end - begin));
        if (std::fread(tile.data(), 1, tile.size(), data) != tile.size())
            return {"타일을 읽을 수 없음, " + where};
        const long x = x0 + long(k % width), y = y0 + long(k / width);
        MapProblem p = tile_problem(tile, head, sf.max - sf.min + 1, x, y);
        if (!p.text.empty())
            p.text += ", " + where + " 타일 " + std::to_string(x) + "," + std::to_string(y);
        return p;
    };
    uint64_t prev = 0;
    for (uint64_t left = tiles, k = 0; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, buf.size() / 5));
        if (std::fread(buf.data(), 5, n, f) != n) return {"타일 색인을 읽을 수 없음, " + where};
        for (size_t i = 0; i < n; ++i, ++k) {
            uint64_t v = 0;
            for (int j = 0; j < 5; ++j) v = v << 8 | uint8_t(buf[5 * i + size_t(j)]);
            v &= OFFSET_BITS;
            if ((k == 0 && v != index_size) || v < prev || v > sf.size)
                return {"타일 색인의 " + std::to_string(k) + "번째 위치가 잘못됨, " + where};
            if (k > 0) {
                MapProblem p = walk(k - 1, prev, v);
                if (!p.text.empty()) return p;
            }
            prev = v;
        }
        left -= n;
    }
    return walk(tiles - 1, prev, sf.size);
}

struct Closer {
    std::FILE* f;
    ~Closer() {
        if (f) std::fclose(f);
    }
};

// The header's start as the reader takes it: the magic, the header's size
// and the header itself, read up to its box.
struct HeaderStart {
    std::string problem;  // empty when it reads
    std::string header;   // the header's bytes, after the magic and its size
    size_t data_start = 0;
    uint64_t version = 0, file_size = 0;
    int32_t box[4] = {};  // micro-degrees: min lat, min lon, max lat, max lon
    size_t after_box = 0;  // where in `header` the field after the box starts
};

HeaderStart read_header_start(std::FILE* f) {
    HeaderStart hs;
    const std::string head = read_at(f, 0, MAGIC.size() + 4);
    if (head.size() < MAGIC.size() + 4 || std::string_view(head).substr(0, MAGIC.size()) != MAGIC) {
        hs.problem = "MAP 파일 표시가 없음";
        return hs;
    }
    Bytes hb{head, MAGIC.size()};
    const uint32_t header_size = uint32_t(hb.num(4));
    if (header_size < MIN_HEADER || header_size > MAX_HEADER) {
        hs.problem = "머리글 크기가 잘못됨";
        return hs;
    }
    hs.header = read_at(f, head.size(), header_size);
    if (hs.header.size() != header_size) {
        hs.problem = "머리글이 잘림";
        return hs;
    }
    hs.data_start = head.size() + header_size;
    Bytes h{hs.header};
    hs.version = h.num(4);
    hs.file_size = h.num(8);
    h.num(8);  // date
    for (int32_t& v : hs.box) v = h.i32();
    hs.after_box = h.at;
    return hs;
}

}  // namespace

std::optional<BBox> map_file_box(const fs::path& map) {
    Closer closer{open_file(map, "rb")};
    if (!closer.f) return std::nullopt;
    const HeaderStart hs = read_header_start(closer.f);
    if (!hs.problem.empty() || hs.version < 3 || hs.version > 5) return std::nullopt;
    const int32_t* b = hs.box;
    if (b[0] < -90000000 || b[2] > 90000000 || b[1] < -180000000 || b[3] > 180000000 ||
        b[0] > b[2] || b[1] > b[3])
        return std::nullopt;
    return BBox{b[0] / 1e6, b[1] / 1e6, b[2] / 1e6, b[3] / 1e6};
}

MapProblem check_map_file(const fs::path& map, const BBox& bbox, MapWalk walk) {
    Closer closer{open_file(map, "rb")};
    std::FILE* f = closer.f;
    if (!f) return {"열 수 없음"};
    std::error_code ec;
    const uint64_t file_size = fs::file_size(map, ec);
    if (ec) return {"크기를 알 수 없음"};

    const HeaderStart hs = read_header_start(f);
    if (!hs.problem.empty()) return {hs.problem};
    Bytes h{hs.header, hs.after_box};
    if (hs.version < 3 || hs.version > 5) return {"형식 버전이 잘못됨"};
    if (hs.file_size != file_size) return {"머리글의 파일 크기가 실제와 다름"};
    const uint64_t version = hs.version;
    const int32_t* box = hs.box;
    const int32_t meant[4] = {to_micro(bbox.min_lat), to_micro(bbox.min_lon),
                              to_micro(bbox.max_lat), to_micro(bbox.max_lon)};
    for (int i = 0; i < 4; ++i) {
        const int32_t limit = i % 2 == 0 ? 90000000 : 180000000;
        if (box[i] < -limit || box[i] > limit) return {"머리글의 범위가 위경도를 벗어남"};
        if (box[i] != meant[i]) return {"머리글의 범위가 쓰려던 범위와 다름"};
    }
    if (box[0] > box[2] || box[1] > box[3]) return {"머리글의 범위가 뒤집힘"};
    if (h.num(2) != 256) return {"타일 크기가 잘못됨"};
    if (h.str() != "Mercator") return {"투영법이 잘못됨"};
    const uint64_t flags = h.num(1);
    if (flags & 0x40) {
        h.i32();
        h.i32();
    }
    if (flags & 0x20) h.num(1);
    if (flags & 0x10) h.str();
    if (flags & 0x08) h.str();
    if (flags & 0x04) h.str();
    std::vector<std::string_view> tags[2];
    for (auto& kind : tags)
        for (uint64_t n = h.num(2); n > 0 && !h.bad; --n) kind.push_back(h.str());
    MapHead mh;
    mh.debug = flags & 0x80;
    // Version 5 carries the values of tags like "ele=%i" in the tiles.
    mh.poi_values = value_kinds(tags[0], version >= 5);
    mh.way_values = value_kinds(tags[1], version >= 5);
    const uint64_t count = h.num(1);
    if (count == 0) return {"줌 구간이 없음"};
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
    if (h.bad) return {"머리글이 잘림"};
    const uint64_t data_start = hs.data_start;
    for (const SubFile& s : subs) {
        if (s.min > s.base || s.base > s.max || s.max > 22)
            return {"줌 구간이 잘못됨: " + std::to_string(s.base)};
        if (s.start < data_start || s.size > file_size || s.start > file_size - s.size)
            return {"줌 구간의 위치가 파일 밖임: " + std::to_string(s.base)};
    }
    const BBox grid_box{box[0] / 1e6, box[1] / 1e6, box[2] / 1e6, box[3] / 1e6};
    // The tiles are read on a stream of their own, in order, beside the index.
    std::FILE* data = walk == MapWalk::Tiles ? open_file(map, "rb") : nullptr;
    if (walk == MapWalk::Tiles && !data) return {"열 수 없음"};
    Closer data_closer{data};
    if (data) std::setvbuf(data, nullptr, _IOFBF, 1 << 20);
    for (const SubFile& s : subs) {
        MapProblem problem = index_problem(f, data, s, grid_box, mh);
        if (!problem.text.empty()) return problem;
    }
    return {};
}

std::string map_file_problem(const fs::path& map, const BBox& bbox, MapWalk walk) {
    return check_map_file(map, bbox, walk).text;
}

}  // namespace tavro

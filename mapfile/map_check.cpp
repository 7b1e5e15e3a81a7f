#include "mapfile/map_check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>
#include <vector>

#include "mapfile/geometry.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_format.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

// What the header says that the tiles are read by.
struct MapHead {
    bool debug = false;
    // Per tag id, the kind of value a tile carries with it ('b', 'h', 'i',
    // 'f', 's'), or 0 for a tag whose value is in the header.
    std::vector<char> poi_values, way_values;
};

std::string read_at(std::FILE* f, uint64_t offset, size_t n) {
    std::string s(n, '\0');
    if (!seek_file(f, offset)) return {};
    s.resize(std::fread(s.data(), 1, n, f));
    return s;
}

// An element's tag ids, each below the header's count, then the values of
// those that carry one in the tile.
const char* tags_problem(MapBytes& r, unsigned count, const std::vector<char>& kinds) {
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
    MapBytes r(bytes);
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
    MapBytes pr(r.p, way_start);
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
        MapBytes w(r.p, r.p + size);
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
            if (!w.bad && (parts < 1 || parts > int64_t(MAP_MAX_BLOCK)))
                return {"선의 좌표 블록 수가 잘못됨: " + std::to_string(parts)};
            for (int64_t c = 0; c < parts && !w.bad; ++c) {
                const int64_t nodes = w.vbe_u();
                if (w.bad) break;
                if (nodes < 2 || nodes > int64_t(MAP_MAX_BLOCK))
                    return {"선 한 줄의 점 수가 잘못됨: " + std::to_string(nodes) + "개 (2~" +
                                std::to_string(MAP_MAX_BLOCK) + "개)",
                            nodes > int64_t(MAP_MAX_BLOCK)};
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
MapProblem index_problem(std::FILE* f, std::FILE* data, const MapSubFile& sf, const BBox& box,
                         const MapHead& head) {
    const long x0 = lon_to_tile_x(box.min_lon, sf.base), x1 = lon_to_tile_x(box.max_lon, sf.base);
    const long y0 = lat_to_tile_y(box.max_lat, sf.base), y1 = lat_to_tile_y(box.min_lat, sf.base);
    const uint64_t width = uint64_t(x1 - x0 + 1);
    const uint64_t tiles = width * uint64_t(y1 - y0 + 1);
    const uint64_t signature = head.debug ? MAP_INDEX_SIGNATURE.size() : 0;
    const uint64_t index_size = signature + MAP_INDEX_ENTRY * tiles;
    const std::string where = "zoom " + std::to_string(sf.base);
    if (index_size > sf.size) return {"타일 색인이 잘림, " + where};
    if (head.debug && read_at(f, sf.start, MAP_INDEX_SIGNATURE.size()) != MAP_INDEX_SIGNATURE)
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
            v &= MAP_TILE_OFFSET_BITS;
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

// The header as the reader takes it; `problem` says why it cannot be read.
MapHeader read_header(std::FILE* f, std::string& problem) {
    const std::string head = read_at(f, 0, MAP_MAGIC.size() + 4);
    const std::optional<uint32_t> header_size = map_header_size(head);
    if (!header_size) {
        problem = "MAP 파일 표시가 없음";
        return {};
    }
    if (*header_size < MAP_MIN_HEADER || *header_size > MAP_MAX_HEADER) {
        problem = "머리글 크기가 잘못됨";
        return {};
    }
    const std::string header = read_at(f, head.size(), *header_size);
    if (header.size() != *header_size) {
        problem = "머리글이 잘림";
        return {};
    }
    return decode_map_header(header, *header_size);
}

}  // namespace

std::optional<BBox> map_file_box(const fs::path& map) {
    Closer closer{open_file(map, "rb")};
    if (!closer.f) return std::nullopt;
    std::string problem;
    const MapHeader h = read_header(closer.f, problem);
    if (!problem.empty() || h.version < 3 || h.version > 5) return std::nullopt;
    const int32_t* b = h.box;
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

    std::string header_problem;
    const MapHeader h = read_header(f, header_problem);
    if (!header_problem.empty()) return {header_problem};
    const int32_t meant[4] = {to_micro(bbox.min_lat), to_micro(bbox.min_lon),
                              to_micro(bbox.max_lat), to_micro(bbox.max_lon)};
    if (std::string problem = map_header_problem(h, file_size, meant); !problem.empty())
        return {problem};
    const int32_t* box = h.box;
    MapHead mh;
    mh.debug = h.flags & MAP_HAS_DEBUG;
    // Version 5 carries the values of tags like "ele=%i" in the tiles.
    mh.poi_values = map_value_kinds(h.poi_tags, h.version);
    mh.way_values = map_value_kinds(h.way_tags, h.version);
    const std::vector<MapSubFile>& subs = h.sub_files;
    const BBox grid_box{box[0] / 1e6, box[1] / 1e6, box[2] / 1e6, box[3] / 1e6};
    // The tiles are read on a stream of their own, in order, beside the index.
    std::FILE* data = walk == MapWalk::Tiles ? open_file(map, "rb") : nullptr;
    if (walk == MapWalk::Tiles && !data) return {"열 수 없음"};
    Closer data_closer{data};
    if (data) std::setvbuf(data, nullptr, _IOFBF, 1 << 20);
    for (const MapSubFile& s : subs) {
        MapProblem problem = index_problem(f, data, s, grid_box, mh);
        if (!problem.text.empty()) return problem;
    }
    return {};
}

std::string map_file_problem(const fs::path& map, const BBox& bbox, MapWalk walk) {
    return check_map_file(map, bbox, walk).text;
}

}  // namespace tavro

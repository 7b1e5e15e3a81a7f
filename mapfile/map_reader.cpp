/*
 * Opens a map file by checking and decoding its header, then answers requests for single tiles by
 * reading just the bytes they need. read_tile picks the sub-file for the zoom, turns the tile into
 * one or more base tiles, fetches their bytes through tile_bytes and has decode_tile append points
 * and ways to one MapTileData. Above the base zoom the result is narrowed, ways by a bitmap and
 * points by position; below it several base tiles are added up. The header and tag tables stay
 * fixed after construction, while the file position is shared between calls, so mu_ guards it.
 */
#include "mapfile/map_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "conversion/osm_positions.hpp"
#include "mapfile/geometry.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

// A zoom this many base tiles (or more) below its sub-file's base is not read.
constexpr uint64_t MAX_BASE_TILES = 4096;

[[noreturn]] void damaged(const fs::path& p, const std::string& where, const std::string& what) {
    throw Error("MAP 파일이 손상되었습니다: " + path_text(p) + " (" + where + ": " + what + ")");
}

// Splits at the first '=': "a=b=c" gives key "a" and value "b=c". Without one, the whole text is
// the key and the value is empty.
std::pair<std::string, std::string> split_tag(const std::string& tag) {
    const size_t eq = tag.find('=');
    if (eq == std::string::npos) return {tag, {}};
    return {tag.substr(0, eq), tag.substr(eq + 1)};
}

// A name in several languages ("default\rlang\bname…") read as its default.
std::string default_name(std::string_view s) { return std::string(s.substr(0, s.find('\r'))); }

// An element's tag ids, then the values version 5 keeps in the tile.
bool read_tags(MapBytes& r, unsigned count,
               const std::vector<std::pair<std::string, std::string>>& names,
               const std::vector<char>& kinds, MapTags& out) {
    // The callers mask count with MAP_TAG_COUNT_BITS; this array must stay at least as long as the
    // largest value that mask lets through.
    uint32_t ids[16];
    for (unsigned i = 0; i < count; ++i) {
        const int64_t id = r.vbe_u();
        // The id indexes both names and kinds, which must have the same length, so one past the
        // table is refused before it is stored.
        if (r.bad || uint64_t(id) >= names.size()) return false;
        ids[i] = uint32_t(id);
    }
    // All ids come first and the values follow in the same order, hence a second loop. With ids 3
    // and 7 where just 7 has kind 's', nothing is read for 3 and one string for 7.
    for (unsigned i = 0; i < count; ++i) {
        const auto& [key, value] = names[ids[i]];
        switch (kinds[ids[i]]) {
            case 's':
                out.push_back({key, std::string(r.str())});
                break;
            case 'b':
                // The narrowing cast gives the stored byte its sign: 0xFE becomes "-2". The two
                // wider integer kinds work the same way.
                out.push_back({key, std::to_string(int8_t(r.u8()))});
                break;
            case 'h':
                out.push_back({key, std::to_string(int16_t(r.num(2)))});
                break;
            case 'i':
                out.push_back({key, std::to_string(int32_t(r.num(4)))});
                break;
            case 'f': {
                const uint32_t bits = uint32_t(r.num(4));
                float f;
                std::memcpy(&f, &bits, 4);
                out.push_back({key, format_short(f)});
                break;
            }
            default:
                out.push_back({key, value});
        }
    }
    // A value cut short is noticed here, after the loop, so on false `out` may already hold tags
    // and the caller must not use them.
    return !r.bad;
}

}  // namespace

MapFileReader::MapFileReader(const fs::path& path) : path_(path) {
    auto fail = [&](const std::string& problem) {
        throw Error("MAP 파일을 열 수 없습니다: " + path_text(path) + " (" + problem + ")");
    };
    std::error_code ec;
    if (fs::is_directory(path, ec)) fail("폴더임");
    const uint64_t size = fs::file_size(path, ec);
    if (ec) fail("파일이 없음");
    file_ = open_file(path, "rb");
    if (!file_) fail("읽을 수 없음");
    std::string first(MAP_MAGIC.size() + 4, '\0');
    // Shrunk to the count really read, so a short file is seen as short and not as padded with
    // zeros.
    first.resize(std::fread(first.data(), 1, first.size(), file_));
    const std::optional<uint32_t> header_size = map_header_size(first);
    try {
        if (!header_size) fail("MAP 파일 표시가 없음");
        // The length comes from the file itself, so it is bounded before it sizes a buffer.
        if (*header_size < MAP_MIN_HEADER || *header_size > MAP_MAX_HEADER)
            fail("머리글 크기가 잘못됨");
        std::string header(*header_size, '\0');
        header.resize(std::fread(header.data(), 1, header.size(), file_));
        if (header.size() != *header_size) fail("머리글이 잘림");
        header_ = decode_map_header(header, *header_size);
        if (const std::string p = map_header_problem(header_, size); !p.empty()) fail(p);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
    // Split once and kept in the header's order, because tiles refer to tags by their position in
    // these lists.
    for (const std::string& t : header_.poi_tags) poi_tags_.push_back(split_tag(t));
    for (const std::string& t : header_.way_tags) way_tags_.push_back(split_tag(t));
    poi_values_ = map_value_kinds(header_.poi_tags, header_.version);
    way_values_ = map_value_kinds(header_.way_tags, header_.version);
}

MapFileReader::~MapFileReader() {
    if (file_) std::fclose(file_);
}

BBox MapFileReader::box() const {
    const int32_t* b = header_.box;
    return {b[0] / 1e6, b[1] / 1e6, b[2] / 1e6, b[3] / 1e6};
}

int MapFileReader::min_zoom() const {
    int z = 22;
    for (const MapSubFile& s : header_.sub_files) z = std::min(z, s.min);
    return z;
}

int MapFileReader::max_zoom() const {
    // With no sub-files this gives 0 and min_zoom gives 22, a range that holds no zoom.
    int z = 0;
    for (const MapSubFile& s : header_.sub_files) z = std::max(z, s.max);
    return z;
}

const MapSubFile& MapFileReader::sub_file_for(int zoom) const {
    // front() below needs at least one sub-file; read_tile checks that before calling. The result
    // refers into header_ and lives as long as the reader.
    const auto& subs = header_.sub_files;
    for (const MapSubFile& s : subs)
        if (zoom >= s.min && zoom <= s.max) return s;
    // Out of every interval: the nearest one.
    const MapSubFile* best = &subs.front();
    for (const MapSubFile& s : subs) {
        // As no interval holds the zoom, both distances are positive. With 5-9 and 12-16, zoom 10
        // is 1 from the first and 2 from the second, so the first wins; on a tie the earlier
        // sub-file stays.
        const int d = zoom > s.max ? zoom - s.max : s.min - zoom;
        const int bd = zoom > best->max ? zoom - best->max : best->min - zoom;
        if (d < bd) best = &s;
    }
    return *best;
}

// Tile rows count from north to south, so the first row comes from the greatest latitude. Both
// corners belong to the grid.
MapFileReader::Grid MapFileReader::grid_of(const MapSubFile& s) const {
    const BBox b = box();
    return {lon_to_tile_x(b.min_lon, s.base), lat_to_tile_y(b.max_lat, s.base),
            lon_to_tile_x(b.max_lon, s.base), lat_to_tile_y(b.min_lat, s.base)};
}

std::string MapFileReader::tile_bytes(const MapSubFile& s, long x, long y) const {
    const Grid g = grid_of(s);
    if (x < g.x0 || x > g.x1 || y < g.y0 || y > g.y1) return {};
    const uint64_t width = uint64_t(g.x1 - g.x0 + 1);
    const uint64_t tiles = width * uint64_t(g.y1 - g.y0 + 1);
    // Index entries run row by row from the northwest corner: in a grid 3 tiles wide, column 1 of
    // row 2 (both from 0) is entry 2 * 3 + 1 = 7.
    const uint64_t k = uint64_t(y - g.y0) * width + uint64_t(x - g.x0);
    // A debug map has a signature ahead of the index, which shifts the entries by its length.
    const uint64_t signature = header_.flags & MAP_HAS_DEBUG ? MAP_INDEX_SIGNATURE.size() : 0;
    const std::string where =
        "zoom " + std::to_string(s.base) + " 타일 " + std::to_string(x) + "," + std::to_string(y);
    if (signature + MAP_INDEX_ENTRY * tiles > s.size) damaged(path_, where, "타일 색인이 잘림");
    const bool last = k + 1 == tiles;
    char entry[2 * MAP_INDEX_ENTRY];
    // No tile length is stored: a tile ends where the next entry says the next one begins. The
    // last tile has no next entry and ends with the sub-file.
    const size_t want = last ? MAP_INDEX_ENTRY : 2 * MAP_INDEX_ENTRY;
    std::string bytes;
    // Seek and read must stay under one lock, since another thread's seek in between would move
    // the shared file position.
    std::lock_guard<std::mutex> lock(mu_);
    if (!seek_file(file_, s.start + signature + MAP_INDEX_ENTRY * k) ||
        std::fread(entry, 1, want, file_) != want)
        damaged(path_, where, "타일 색인을 읽을 수 없음");
    auto offset = [&](int i) {
        uint64_t v = 0;
        // The entry is big-endian; the mask afterwards drops the bits that are not part of the
        // offset.
        for (int j = 0; j < MAP_INDEX_ENTRY; ++j)
            v = v << 8 | uint8_t(entry[i * MAP_INDEX_ENTRY + j]);
        return v & MAP_TILE_OFFSET_BITS;
    };
    const uint64_t begin = offset(0), end = last ? s.size : offset(1);
    // Checked before the subtraction below, which would wrap to a huge size if the end came before
    // the beginning.
    if (begin > end || end > s.size) damaged(path_, where, "타일 색인의 위치가 잘못됨");
    if (begin == end) return {};
    bytes.resize(size_t(end - begin));
    if (!seek_file(file_, s.start + begin) ||
        std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        damaged(path_, where, "타일을 읽을 수 없음");
    return bytes;
}

void MapFileReader::decode_tile(const MapSubFile& s, int zoom, long x, long y, unsigned way_mask,
                                const std::string& bytes, MapTileData& out) const {
    const std::string where =
        "zoom " + std::to_string(s.base) + " 타일 " + std::to_string(x) + "," + std::to_string(y);
    const bool debug = header_.flags & MAP_HAS_DEBUG;
    MapBytes r(bytes);
    if (debug && !r.signature("###TileStart")) damaged(path_, where, "타일 표시가 없음");
    const int rows = s.max - s.min + 1;
    // The table counts elements per zoom, and they are stored in that order, so the sum up to this
    // row says how many leading ones to decode. For zooms 12-14 at zoom 13, shown is 1 and rows 0
    // and 1 are added.
    const int shown = std::clamp(zoom, s.min, s.max) - s.min;
    uint64_t pois = 0, ways = 0;
    for (int i = 0; i < rows; ++i) {
        // Rows past the shown one are still read, to bring the reader to the number after the
        // table.
        const int64_t p = r.vbe_u(), w = r.vbe_u();
        if (i <= shown) {
            pois += uint64_t(std::max<int64_t>(p, 0));
            ways += uint64_t(std::max<int64_t>(w, 0));
        }
    }
    const int64_t first_way = r.vbe_u();
    if (r.bad) damaged(path_, where, "타일의 줌 표가 잘림");
    if (uint64_t(first_way) > r.left()) damaged(path_, where, "타일의 첫 선 위치가 타일 밖임");
    // The stored offset counts from the byte right after itself, where the points begin.
    const char* way_start = r.p + first_way;
    const int32_t lat0 = to_micro(tile_y_to_lat(y, s.base));
    const int32_t lon0 = to_micro(tile_x_to_lon(x, s.base));
    auto at = [](int32_t origin, int64_t delta) {
        return int32_t(std::clamp<int64_t>(origin + delta, INT32_MIN, INT32_MAX));
    };

    // The points' reader ends where the ways begin, so a point that runs too far sets `bad` and
    // does not consume way data.
    MapBytes pr(r.p, way_start);
    for (uint64_t i = 0; i < pois; ++i) {
        if (debug && !pr.signature("***POIStart")) damaged(path_, where, "점 표시가 없음");
        TilePoint p;
        p.pos.lat = at(lat0, pr.vbe_s());
        p.pos.lon = at(lon0, pr.vbe_s());
        const unsigned special = pr.u8();
        p.layer = int(special >> 4) - MAP_LAYER_OFFSET;
        if (!read_tags(pr, special & MAP_TAG_COUNT_BITS, poi_tags_, poi_values_, p.tags))
            damaged(path_, where, "점의 태그가 잘못됨");
        const unsigned flags = pr.u8();
        // The optional fields carry no marks of their own; the flags tell which are there, and
        // they must be read in this order.
        if (flags & MAP_POI_NAME) p.tags.push_back({"name", default_name(pr.str())});
        if (flags & MAP_POI_HOUSE_NUMBER)
            p.tags.push_back({"addr:housenumber", std::string(pr.str())});
        if (flags & MAP_POI_ELEVATION) p.tags.push_back({"ele", std::to_string(pr.vbe_s())});
        if (pr.bad) damaged(path_, where, "점이 잘리거나 선 자리에 걸침");
        out.points.push_back(std::move(p));
    }

    // Jumps over points of higher zooms, which were counted in the table but not decoded.
    r.p = way_start;
    for (uint64_t i = 0; i < ways; ++i) {
        if (debug && !r.signature("---WayStart")) damaged(path_, where, "선 표시가 없음");
        const int64_t size = r.vbe_u();
        if (r.bad || uint64_t(size) > r.left()) damaged(path_, where, "선의 크기가 타일을 넘음");
        MapBytes w(r.p, r.p + size);
        // Moved on before the way is decoded, so one skipped by its bitmap, or not read to its
        // end, still leaves the reader at the next way.
        r.p += size;
        const unsigned bitmap = unsigned(w.num(2));
        // A mask of 0 switches the filter off and lets every way through.
        if (way_mask && !(bitmap & way_mask)) continue;
        TileWay way;
        const unsigned special = w.u8();
        way.layer = int(special >> 4) - MAP_LAYER_OFFSET;
        if (!read_tags(w, special & MAP_TAG_COUNT_BITS, way_tags_, way_values_, way.tags))
            damaged(path_, where, "선의 태그가 잘못됨");
        const unsigned flags = w.u8();
        if (flags & MAP_WAY_NAME) way.tags.push_back({"name", default_name(w.str())});
        if (flags & MAP_WAY_HOUSE_NUMBER)
            way.tags.push_back({"addr:housenumber", std::string(w.str())});
        if (flags & MAP_WAY_REF) way.tags.push_back({"ref", std::string(w.str())});
        int64_t label_lat = 0, label_lon = 0;
        if (flags & MAP_WAY_LABEL) {
            label_lat = w.vbe_s();
            label_lon = w.vbe_s();
        }
        const int64_t blocks = flags & MAP_WAY_BLOCKS ? w.vbe_u() : 1;
        if (!w.bad && blocks < 1) damaged(path_, where, "선의 데이터 블록 수가 잘못됨");
        const bool double_delta = flags & MAP_WAY_DOUBLE_DELTA;
        for (int64_t b = 0; b < blocks && !w.bad; ++b) {
            // Each data block becomes a way of its own, with copies of the shared layer and tags.
            TileWay block;
            block.layer = way.layer;
            block.tags = way.tags;
            const int64_t parts = w.vbe_u();
            if (!w.bad && (parts < 1 || parts > int64_t(MAP_MAX_BLOCK)))
                damaged(path_, where, "선의 좌표 블록 수가 잘못됨");
            for (int64_t c = 0; c < parts && !w.bad; ++c) {
                const int64_t nodes = w.vbe_u();
                if (w.bad) break;
                // The count is bounded before it reserves memory, and a line needs two points.
                if (nodes < 2 || nodes > int64_t(MAP_MAX_BLOCK))
                    damaged(path_, where, "선 한 줄의 점 수가 잘못됨");
                std::vector<MapPos> line;
                line.reserve(size_t(nodes));
                int64_t lat = lat0, lon = lon0, step_lat = 0, step_lon = 0;
                for (int64_t n = 0; n < nodes && !w.bad; ++n) {
                    const int64_t dla = w.vbe_s(), dlo = w.vbe_s();
                    // With double deltas the numbers change the step, not the position. Offsets
                    // 10, 5, 1 from the corner give 10, 15, 21; as single deltas they give 10, 15,
                    // 16. The first point is an offset from the tile's corner in both.
                    if (double_delta && n > 0) {
                        step_lat += dla;
                        step_lon += dlo;
                        lat += step_lat;
                        lon += step_lon;
                    } else {
                        lat += dla;
                        lon += dlo;
                        if (n > 0) {
                            step_lat = dla;
                            step_lon = dlo;
                        }
                    }
                    lat = std::clamp<int64_t>(lat, INT32_MIN, INT32_MAX);
                    lon = std::clamp<int64_t>(lon, INT32_MIN, INT32_MAX);
                    line.push_back({int32_t(lat), int32_t(lon)});
                }
                block.lines.push_back(std::move(line));
            }
            // The label is stored relative to the first point of the first line, so it can be
            // placed once that line is known, and it goes to the first block alone.
            if (b == 0 && (flags & MAP_WAY_LABEL) && !block.lines.empty())
                block.label = MapPos{at(block.lines[0][0].lat, label_lat),
                                     at(block.lines[0][0].lon, label_lon)};
            if (!w.bad) out.ways.push_back(std::move(block));
        }
        if (w.bad) damaged(path_, where, "선의 내용이 제 크기를 넘음");
    }
}

MapTileData MapFileReader::read_tile(int zoom, long x, long y) const {
    MapTileData out;
    // The limit of 30 also keeps `side` within a 32-bit long.
    if (header_.sub_files.empty() || zoom < 0 || zoom > 30) return out;
    const long side = long(1) << zoom;
    if (x < 0 || y < 0 || x >= side || y >= side) return out;
    const MapSubFile& s = sub_file_for(zoom);
    if (zoom >= s.base) {
        const int d = zoom - s.base;
        const long bx = x >> d, by = y >> d;
        // The sub-tiles (two zooms below the base) that the tile covers.
        unsigned mask = 0;
        if (d > 0) {
            // Bit 0x8000 is the northwest sub-tile of a 4 by 4 square, counted row by row. One
            // zoom above the base, a tile covers 2 by 2 of them: the northeast one has sx 2 and sy
            // 0, giving 0x3300. Deeper tiles lie in a single sub-tile, found by shifting x and y
            // back to its zoom.
            const int shift = std::max(0, d - MAP_SUB_TILE_ZOOMS);
            const long span = d >= MAP_SUB_TILE_ZOOMS ? 1 : 2;
            const long sx = d >= MAP_SUB_TILE_ZOOMS ? (x >> shift) - 4 * bx : (x - 2 * bx) * 2;
            const long sy = d >= MAP_SUB_TILE_ZOOMS ? (y >> shift) - 4 * by : (y - 2 * by) * 2;
            for (long j = 0; j < span; ++j)
                for (long i = 0; i < span; ++i) mask |= 0x8000u >> ((sy + j) * 4 + sx + i);
        }
        const std::string bytes = tile_bytes(s, bx, by);
        if (!bytes.empty()) decode_tile(s, zoom, bx, by, mask, bytes, out);
        if (d > 0) {
            // Of the base tile's points, those in this tile.
            const int32_t north = to_micro(tile_y_to_lat(y, zoom));
            const int32_t south = to_micro(tile_y_to_lat(y + 1, zoom));
            const int32_t west = to_micro(tile_x_to_lon(x, zoom));
            const int32_t east = to_micro(tile_x_to_lon(x + 1, zoom));
            std::erase_if(out.points, [&](const TilePoint& p) {
                // The borders count as inside, so a point exactly on one shows up in both
                // neighbouring tiles.
                return p.pos.lat < south || p.pos.lat > north || p.pos.lon < west ||
                       p.pos.lon > east;
            });
        }
        return out;
    }
    const int d = s.base - zoom;
    const Grid g = grid_of(s);
    // Two zooms below the base, x = 5 covers base columns 20 to 23; the range is then cut to the
    // grid, so tiles outside the map cost nothing.
    const long x0 = std::max(g.x0, x << d), x1 = std::min(g.x1, ((x + 1) << d) - 1);
    const long y0 = std::max(g.y0, y << d), y1 = std::min(g.y1, ((y + 1) << d) - 1);
    if (x0 > x1 || y0 > y1) return out;
    // Counted after the cut to the grid, so a small map can be read at zooms where a large one is
    // not.
    if (uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1) > MAX_BASE_TILES) {
        out.too_many_tiles = true;
        return out;
    }
    for (long by = y0; by <= y1; ++by)
        for (long bx = x0; bx <= x1; ++bx) {
            const std::string bytes = tile_bytes(s, bx, by);
            if (!bytes.empty()) decode_tile(s, zoom, bx, by, 0, bytes, out);
        }
    return out;
}

}  // namespace tavro

// A map file read as a viewer reads it: the header, its zoom intervals and
// tile indexes once, then any one tile on demand, at any zoom, from the
// sub-file that holds that zoom (a map of many gigabytes opens at once; no
// more than a tile is read at a time). Maps of any writer (format versions 3
// to 5, debug maps too) are read. A damaged map gives an Error naming the
// file, never a crash: every read stays inside the bytes it was given.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "mapfile/map_format.hpp"

namespace tavro {

struct MapTag {
    std::string key, value;
};
using MapTags = std::vector<MapTag>;

// A position in micro-degrees.
struct MapPos {
    int32_t lat, lon;
};

struct TilePoint {
    MapPos pos;
    int layer = 0;  // -5..10
    MapTags tags;   // with name, addr:housenumber and ele as the map holds them
};

// One data block of a way: its outer line or ring, then any inner rings.
struct TileWay {
    int layer = 0;
    MapTags tags;  // with name, addr:housenumber and ref
    std::optional<MapPos> label;
    std::vector<std::vector<MapPos>> lines;
};

// What a map holds for one tile at one zoom: for a zoom below the sub-file's
// base, every base tile it covers; above it, the base tile's points that lie in
// the tile and the ways its sub-tile bitmap puts in the tile.
struct MapTileData {
    std::vector<TilePoint> points;
    std::vector<TileWay> ways;
    bool too_many_tiles = false;  // a zoom so far below the base that it was not read
};

class MapFileReader {
public:
    // Reads the header; throws Error "MAP 파일을 열 수 없습니다: {file} ({problem})".
    explicit MapFileReader(const fs::path& path);
    ~MapFileReader();
    MapFileReader(const MapFileReader&) = delete;
    MapFileReader& operator=(const MapFileReader&) = delete;

    const fs::path& path() const { return path_; }
    const MapHeader& header() const { return header_; }
    BBox box() const;
    // The zooms the map's sub-files hold, lowest and highest.
    int min_zoom() const;
    int max_zoom() const;

    // The points and ways of tile x, y at `zoom`; thread-safe. Throws Error
    // "MAP 파일이 손상되었습니다: {file} (zoom Z 타일 X,Y: {problem})".
    MapTileData read_tile(int zoom, long x, long y) const;

private:
    struct Grid {
        long x0, y0, x1, y1;
    };
    const MapSubFile& sub_file_for(int zoom) const;
    Grid grid_of(const MapSubFile& s) const;
    // The bytes of base tile (x, y) of `s`; empty for a tile out of the grid.
    std::string tile_bytes(const MapSubFile& s, long x, long y) const;
    void decode_tile(const MapSubFile& s, int zoom, long x, long y, unsigned way_mask,
                     const std::string& bytes, MapTileData& out) const;

    fs::path path_;
    MapHeader header_;
    std::vector<std::pair<std::string, std::string>> poi_tags_, way_tags_;
    std::vector<char> poi_values_, way_values_;
    mutable std::mutex mu_;
    std::FILE* file_ = nullptr;
};

}  // namespace tavro

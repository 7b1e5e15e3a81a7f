// The mapsforge binary map file (format version 3): the header, then per
// zoom interval a sub-file with its tile index and the tiles of its base
// zoom, each with its points and ways.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "conversion/common.hpp"
#include "mapfile/map_data.hpp"

namespace tavro {

struct ZoomInterval {
    int base, min, max;
};
// The map-writer's default configuration.
inline constexpr ZoomInterval MAP_ZOOM_INTERVALS[] = {{5, 0, 7}, {10, 8, 11}, {14, 12, 21}};
inline constexpr int MAP_FILE_VERSION = 3;
// Ways are kept in every tile they come within this many metres of.
inline constexpr double MAP_TILE_BUFFER_M = 20;
// Sub-files of a base zoom below 12 hold their ways simplified: each piece
// cut to a tile keeps the points more than 2.5 pixels of the interval's
// highest zoom off its simplified line (the map-writer's default factor, in
// degrees at the piece's northernmost latitude), and every point without
// which it would cross itself.
inline constexpr int MAP_SIMPLIFY_BELOW_ZOOM = 12;
inline constexpr double MAP_SIMPLIFY_PX = 2.5;

class MapSpill;

// Tiles written so far of all the map's tiles.
using TileProgress = std::function<void(uint64_t done, uint64_t total)>;

// Writes `data` as the map of `bbox` to `out` (replaced only once complete),
// reporting its tiles to `progress`. With a `spill` that holds points and
// ways, the map is written from those and `data` gives only the tags and
// kinds (it holds no elements of its own then). Throws Error on a write
// failure.
void write_map_file(const MapData& data, const BBox& bbox, const fs::path& out,
                    const TileProgress& progress = {}, MapSpill* spill = nullptr);

}  // namespace tavro

// Encoding a tile: the bytes of one tile of a sub-file from its points and
// its ways' pieces, with the format's helpers (mapfile/map_format).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mapfile/map_data.hpp"
#include "mapfile/map_writer.hpp"
#include "mapfile/tile_choice.hpp"
#include "mapfile/way_pieces.hpp"

namespace tavro {

// The codes the header gives the tags: tag id -> its written position.
struct TagCodes {
    std::vector<uint32_t> poi, way;
};

// Appends to `b` tile x, y (at the base zoom of `zi`) holding the points
// `pois` and the ways `ways` of `d` (items of that tile, in order), the ways
// cut by `cut`; nothing when none of them is left in the tile.
void encode_tile(const MapData& d, const TagCodes& codes, const ZoomInterval& zi, long x, long y,
                 const TileItem* pois, const TileItem* pois_end, const TileItem* ways,
                 const TileItem* ways_end, TilePieces& cut, std::string& b);

}  // namespace tavro

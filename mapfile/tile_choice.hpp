// Choosing tiles: which tiles of a sub-file's grid each point and way of the
// map data goes into, as a sorted list of items (tile, zoom row, element)
// that the tiles are then written from, one after another.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "conversion/common.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_writer.hpp"

namespace tavro {

// A sub-file's tiles at its base zoom, numbered row by row from x0, y0.
struct TileGrid {
    long x0, y0, x1, y1;
    long width() const { return x1 - x0 + 1; }
    uint64_t count() const { return uint64_t(width()) * uint64_t(y1 - y0 + 1); }
    uint64_t number(long x, long y) const {
        return uint64_t(y - y0) * uint64_t(width()) + uint64_t(x - x0);
    }
    long x_of(uint64_t t) const { return x0 + long(t % uint64_t(width())); }
    long y_of(uint64_t t) const { return y0 + long(t / uint64_t(width())); }
};

// The tiles at `zoom` of a box in degrees (its corners stored as
// micro-degrees, as the reader derives the grid).
TileGrid grid_for(const BBox& micro_box, int zoom);

// Tiles written at once: rows y0..y1, and of them columns x0..x1 (all of
// the grid's columns when the window has more than one row).
struct Window {
    long x0, x1, y0, y1;
};

// An element's zoom row in a sub-file: 0 for the interval's lowest zoom.
inline int row_of(int zoom, const ZoomInterval& zi) { return std::max(zoom, zi.min) - zi.min; }

// An element in a tile, packed to sort as tile, zoom row, element: the
// tile number in the top 28 bits (a base zoom of 14 has 2^28 tiles), the
// row in the next 4, the element's index in the low 32.
using TileItem = uint64_t;
inline TileItem tile_item(uint64_t tile, int row, uint32_t index) {
    return tile << 36 | uint64_t(row) << 32 | index;
}
inline uint64_t item_tile(TileItem i) { return i >> 36; }
inline size_t item_row(TileItem i) { return size_t(i >> 32 & 0xf); }
inline uint32_t item_index(TileItem i) { return uint32_t(i); }

// The end of the run of items from `from` that lie in `tile`.
inline size_t tile_items_end(const std::vector<TileItem>& items, size_t from, uint64_t tile) {
    while (from < items.size() && item_tile(items[from]) == tile) ++from;
    return from;
}

// The points and ways of the tiles of a window, each list in the order the
// tiles hold them.
struct TileItems {
    std::vector<TileItem> pois, ways;
};

// Chooses the tiles of `win` (in `grid`, at the base zoom of `zi`) that each
// point and way of `d` shown in `zi` goes into. A point goes into its tile;
// a way into every tile within the margin of a segment of it, and an area
// also into the tiles it covers.
TileItems choose_tiles(const MapData& d, const ZoomInterval& zi, const TileGrid& grid,
                       const Window& win);

// Whether a point of `kind` (shown from `zoom`) at lat, lon, or a way of a
// kind shown from `zoom` with this box, all in micro-degrees, reaches `win`
// in `zi`: what a window needs to be read for it.
bool poi_reaches(const ZoomInterval& zi, const Window& win, int zoom, int32_t lat, int32_t lon);
bool way_reaches(const ZoomInterval& zi, const Window& win, int zoom, int32_t min_lat,
                 int32_t min_lon, int32_t max_lat, int32_t max_lon);

}  // namespace tavro

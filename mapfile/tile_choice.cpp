#include "mapfile/tile_choice.hpp"

#include <algorithm>
#include <cmath>

#include "mapfile/geometry.hpp"
#include "mapfile/way_pieces.hpp"

namespace tavro {

namespace {

// The tiles at `zoom` a way with this box in micro-degrees is kept in, its
// margin included (not yet cut to a grid).
struct TileSpan {
    long x0, x1, y0, y1;
};
TileSpan way_tile_span(int32_t min_lat, int32_t min_lon, int32_t max_lat, int32_t max_lon,
                       int zoom) {
    const double dlat = MAP_TILE_BUFFER_M / 111319.49;
    const double dlon =
        dlat / std::max(0.01, std::cos(max_lat / 1e6 * 3.14159265358979323846 / 180));
    return {lon_to_tile_x(min_lon / 1e6 - dlon, zoom), lon_to_tile_x(max_lon / 1e6 + dlon, zoom),
            lat_to_tile_y(max_lat / 1e6 + dlat, zoom), lat_to_tile_y(min_lat / 1e6 - dlat, zoom)};
}

// Ways whose box spans at most this many tiles go into all of them.
constexpr uint64_t FEW_TILES = 64;

}  // namespace

TileGrid grid_for(const BBox& micro_box, int zoom) {
    return {lon_to_tile_x(micro_box.min_lon, zoom), lat_to_tile_y(micro_box.max_lat, zoom),
            lon_to_tile_x(micro_box.max_lon, zoom), lat_to_tile_y(micro_box.min_lat, zoom)};
}

bool poi_reaches(const ZoomInterval& zi, const Window& win, int zoom, int32_t lat, int32_t lon) {
    if (zoom > zi.max) return false;
    const long x = lon_to_tile_x(lon / 1e6, zi.base);
    const long y = lat_to_tile_y(lat / 1e6, zi.base);
    return x >= win.x0 && x <= win.x1 && y >= win.y0 && y <= win.y1;
}

bool way_reaches(const ZoomInterval& zi, const Window& win, int zoom, int32_t min_lat,
                 int32_t min_lon, int32_t max_lat, int32_t max_lon) {
    if (zoom > zi.max) return false;
    const TileSpan s = way_tile_span(min_lat, min_lon, max_lat, max_lon, zi.base);
    return s.x0 <= win.x1 && s.x1 >= win.x0 && s.y0 <= win.y1 && s.y1 >= win.y0;
}

TileItems choose_tiles(const MapData& d, const ZoomInterval& zi, const TileGrid& grid,
                       const Window& win) {
    TileItems items;
    std::vector<TileItem>& pois = items.pois;
    for (uint32_t i = 0; i < d.pois.size(); ++i) {
        const MapPoi& p = d.pois[i];
        const int zoom = d.poi_kinds[p.kind].zoom;
        if (!poi_reaches(zi, win, zoom, p.lat, p.lon)) continue;
        const long x = lon_to_tile_x(p.lon / 1e6, zi.base);
        const long y = lat_to_tile_y(p.lat / 1e6, zi.base);
        pois.push_back(tile_item(grid.number(x, y), row_of(zoom, zi), i));
    }
    std::sort(pois.begin(), pois.end());
    // Within a tile and zoom row, points go in the order of a hash table
    // of the tile's points by node id (16 buckets, doubled whenever more
    // than three quarters are taken), then in the order they came.
    for (size_t a = 0; a < pois.size();) {
        const size_t b = tile_items_end(pois, a, item_tile(pois[a]));
        uint32_t buckets = 16;
        while (b - a > buckets / 4 * 3) buckets *= 2;
        std::stable_sort(pois.begin() + long(a), pois.begin() + long(b),
                         [&](TileItem x, TileItem y) {
                             if (item_row(x) != item_row(y)) return item_row(x) < item_row(y);
                             return (d.pois[item_index(x)].id_hash & (buckets - 1)) <
                                    (d.pois[item_index(y)].id_hash & (buckets - 1));
                         });
        a = b;
    }
    std::vector<TileItem>& ways = items.ways;
    for (uint32_t i = 0; i < d.ways.size(); ++i) {
        const MapWay& w = d.ways[i];
        const int zoom = d.way_kinds[w.kind].zoom;
        if (zoom > zi.max) continue;
        int32_t min_lat = INT32_MAX, min_lon = INT32_MAX, max_lat = INT32_MIN, max_lon = INT32_MIN;
        for (uint64_t k = 0; k < w.count; ++k) {
            int32_t lat, lon;
            way_position(d, w, k, lat, lon);
            min_lat = std::min(min_lat, lat);
            max_lat = std::max(max_lat, lat);
            min_lon = std::min(min_lon, lon);
            max_lon = std::max(max_lon, lon);
        }
        const TileSpan s = way_tile_span(min_lat, min_lon, max_lat, max_lon, zi.base);
        const long x0 = std::max(win.x0, s.x0), x1 = std::min(win.x1, s.x1);
        const long y0 = std::max(win.y0, s.y0), y1 = std::min(win.y1, s.y1);
        if (x0 > x1 || y0 > y1) continue;
        // A way over a few tiles goes into each tile of its box; one over
        // more into the tiles it reaches (a stray vertex far away makes a
        // box of half the world and a line of a few thousand tiles).
        if (uint64_t(s.x1 - s.x0 + 1) * uint64_t(s.y1 - s.y0 + 1) <= FEW_TILES) {
            for (long y = y0; y <= y1; ++y)
                for (long x = x0; x <= x1; ++x)
                    ways.push_back(tile_item(grid.number(x, y), row_of(zoom, zi), i));
            continue;
        }
        for (uint64_t t : way_tiles(way_points(d, w), zi.base, d.way_kinds[w.kind].area)) {
            const long x = long(t & 0xffffffff), y = long(t >> 32);
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                ways.push_back(tile_item(grid.number(x, y), row_of(zoom, zi), i));
        }
    }
    std::sort(ways.begin(), ways.end());
    return items;
}

}  // namespace tavro

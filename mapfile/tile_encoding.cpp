/*
 * Turns the sorted point and way items of one tile into that tile's bytes. encode_tile fills
 * separate buffers for points and ways and counts both per zoom row, because the counts and the
 * points' size come first in the output. Each way is cut to the tile, matched against its sixteen
 * sub-tiles and written in the shorter of two coordinate encodings. Positions start from the
 * tile's top-left corner in micro-degrees.
 */
#include "mapfile/tile_encoding.hpp"

#include <algorithm>

#include "mapfile/geometry.hpp"
#include "mapfile/map_format.hpp"

namespace tavro {

namespace {

// The special byte (layer and tag count) and the tags' codes.
void put_special(std::string& b, const ElementKind& k, const std::vector<uint32_t>& code) {
    // The layer is clamped so that it cannot be negative once the offset is added. It sits above
    // the low four bits, which hold the tag count, so a kind with more than 15 tags would run into
    // the layer.
    put_u8(b, unsigned((std::clamp(k.layer, -MAP_LAYER_OFFSET, 10) + MAP_LAYER_OFFSET) << 4) |
                  unsigned(k.tags.size()));
    for (uint32_t t : k.tags) put_vbe_u(b, code[t]);
}

// Each piece as one way data block of one coordinate block (no inner
// rings): its first node from the tile's corner, the others from the node
// before, or with `double_delta` the change from the difference before.
void put_blocks(const Pieces& pieces, int32_t lat0, int32_t lon0, bool double_delta,
                std::string& b) {
    for (const auto& piece : pieces) {
        put_vbe_u(b, 1);
        put_vbe_u(b, piece.size());
        int64_t prev_lat = lat0, prev_lon = lon0, step_lat = 0, step_lon = 0;
        for (size_t k = 0; k < piece.size(); ++k) {
            const int64_t la = to_micro(piece[k].lat), lo = to_micro(piece[k].lon);
            const int64_t dla = la - prev_lat, dlo = lo - prev_lon;
            // The first node leaves the steps at 0, so the second node reads the same in both
            // encodings. Latitudes 100, 110 and 121 above the corner give 100, 10, 11 as single
            // differences and 100, 10, 1 as double ones.
            if (double_delta && k > 0) {
                put_vbe_s(b, dla - step_lat);
                put_vbe_s(b, dlo - step_lon);
            } else {
                put_vbe_s(b, dla);
                put_vbe_s(b, dlo);
            }
            if (k > 0) {
                step_lat = dla;
                step_lon = dlo;
            }
            prev_lat = la;
            prev_lon = lo;
        }
    }
}

// The sub-tiles (4×4, two zooms below the tile) the pieces reach, the
// top-left one in the highest bit; an area also reaches those whose middle
// it holds.
unsigned sub_tile_bitmap(const Pieces& pieces, bool area, const Rect (&subs)[16]) {
    unsigned bitmap = 0;
    for (int s = 0; s < 16; ++s) {
        const Rect& sub = subs[s];
        bool meets = false;
        for (const auto& piece : pieces)
            if (line_meets(piece, sub)) meets = true;
        // An area can surround a sub-tile without its outline touching it. Testing the first piece
        // is enough, as an area comes from in_tile as a single ring; the list must not be empty.
        if (!meets && area)
            meets = ring_contains(pieces[0], (sub.min_lat + sub.max_lat) / 2,
                                  (sub.min_lon + sub.max_lon) / 2);
        // Sub-tile 0 sets 0x8000; sub-tile 5, in the second row and second column, sets 0x0400.
        if (meets) bitmap |= 0x8000u >> s;
    }
    return bitmap;
}

}  // namespace

void encode_tile(const MapData& d, const TagCodes& codes, const ZoomInterval& zi, long x, long y,
                 const TileItem* pois, const TileItem* pois_end, const TileItem* ways,
                 const TileItem* ways_end, TilePieces& cut, std::string& b) {
    if (pois == pois_end && ways == ways_end) return;
    const int32_t lat0 = to_micro(tile_y_to_lat(y, zi.base));
    const int32_t lon0 = to_micro(tile_x_to_lon(x, zi.base));
    const int rows = zi.max - zi.min + 1;
    // The row packed in an item indexes these directly, so it must be below `rows`.
    std::vector<uint64_t> poi_rows(size_t(rows), 0), way_rows(size_t(rows), 0);

    std::string poi_bytes;
    for (const TileItem* i = pois; i != pois_end; ++i) {
        const MapPoi& p = d.pois[item_index(*i)];
        ++poi_rows[item_row(*i)];
        put_vbe_s(poi_bytes, int64_t(p.lat) - lat0);
        put_vbe_s(poi_bytes, int64_t(p.lon) - lon0);
        put_special(poi_bytes, d.poi_kinds[p.kind], codes.poi);
        const PoiExtra& e = extra_of(d, p);
        unsigned flags = (p.name.len() ? MAP_POI_NAME : 0) |
                         (e.house_number.len() ? MAP_POI_HOUSE_NUMBER : 0) |
                         (e.has_elevation ? MAP_POI_ELEVATION : 0);
        put_u8(poi_bytes, flags);
        if (p.name.len()) put_string(poi_bytes, text_of(d, p.name));
        if (e.house_number.len()) put_string(poi_bytes, text_of(d, e.house_number));
        if (e.has_elevation) put_vbe_s(poi_bytes, e.elevation);
    }

    Rect subs[16];
    // The sub-tiles run row by row: for tile 10, 20, number 6 is column 42, row 81. They depend on
    // the tile alone, so all its ways share them.
    for (int s = 0; s < 16; ++s)
        subs[s] = tile_rect(4 * x + s % 4, 4 * y + s / 4, zi.base + MAP_SUB_TILE_ZOOMS,
                            MAP_TILE_BUFFER_M);
    std::string way_bytes, way, single, twice;
    for (const TileItem* i = ways; i != ways_end; ++i) {
        const uint32_t index = item_index(*i);
        const MapWay& w = d.ways[index];
        const ElementKind& kind = d.way_kinds[w.kind];
        const Pieces pieces = cut.in_tile(index, x, y);
        if (pieces.empty()) continue;
        const unsigned bitmap = sub_tile_bitmap(pieces, kind.area, subs);
        if (!bitmap) continue;
        // Counted only after both skips, so that the counts match the ways written. Items come
        // sorted by row, so the counts are enough to tell which zoom a way belongs to.
        ++way_rows[item_row(*i)];
        way.clear();
        put_u16(way, bitmap);
        put_special(way, kind, codes.way);
        // Coordinates as differences to the previous node, or as the
        // change of that difference, whichever is shorter.
        single.clear();
        twice.clear();
        put_blocks(pieces, lat0, lon0, false, single);
        put_blocks(pieces, lat0, lon0, true, twice);
        const bool double_delta = twice.size() < single.size();
        const WayExtra& e = extra_of(d, w);
        unsigned flags = (e.name.len() ? MAP_WAY_NAME : 0) |
                         (e.house_number.len() ? MAP_WAY_HOUSE_NUMBER : 0) |
                         (e.ref.len() ? MAP_WAY_REF : 0) | (kind.labeled ? MAP_WAY_LABEL : 0) |
                         (pieces.size() > 1 ? MAP_WAY_BLOCKS : 0) |
                         (double_delta ? MAP_WAY_DOUBLE_DELTA : 0);
        put_u8(way, flags);
        if (e.name.len()) put_string(way, text_of(d, e.name));
        if (e.house_number.len()) put_string(way, text_of(d, e.house_number));
        if (e.ref.len()) put_string(way, text_of(d, e.ref));
        // in_tile has just loaded this way, so asking for its points does not read them again, and
        // `pieces` holds copies of its own.
        if (kind.labeled) {
            // The whole area's label point, from the piece's first node.
            const Point label = interior_point(cut.points(index));
            put_vbe_s(way, int64_t(to_micro(label.lat)) - to_micro(pieces[0][0].lat));
            put_vbe_s(way, int64_t(to_micro(label.lon)) - to_micro(pieces[0][0].lon));
        }
        if (pieces.size() > 1) put_vbe_u(way, pieces.size());
        way += double_delta ? twice : single;
        // The size stands before the way's bytes, which is why each way is first built in a buffer
        // of its own.
        put_vbe_u(way_bytes, way.size());
        way_bytes += way;
    }
    // Cutting may have dropped every way chosen for the tile; then not even the row counts are
    // written.
    if (poi_bytes.empty() && way_bytes.empty()) return;
    for (int r = 0; r < rows; ++r) {
        put_vbe_u(b, poi_rows[size_t(r)]);
        put_vbe_u(b, way_rows[size_t(r)]);
    }
    put_vbe_u(b, poi_bytes.size());
    b += poi_bytes;
    b += way_bytes;
}

}  // namespace tavro

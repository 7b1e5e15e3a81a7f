#include "mapfile/map_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "mapfile/geometry.hpp"
#include "mapfile/map_format.hpp"
#include "mapfile/map_spill.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

struct TileGrid {
    long x0, y0, x1, y1;
    long width() const { return x1 - x0 + 1; }
    uint64_t count() const { return uint64_t(width()) * uint64_t(y1 - y0 + 1); }
};

TileGrid grid_for(const BBox& micro_box, int zoom) {
    return {lon_to_tile_x(micro_box.min_lon, zoom), lat_to_tile_y(micro_box.max_lat, zoom),
            lon_to_tile_x(micro_box.max_lon, zoom), lat_to_tile_y(micro_box.min_lat, zoom)};
}

std::string_view text(const MapData& d, const TextRef& t) { return text_of(d, t); }

// Tag ids ordered as written: the most used first, ties by their text.
std::vector<uint32_t> tag_order(const std::vector<std::string>& names,
                                const std::vector<uint64_t>& uses) {
    std::vector<uint32_t> order(names.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return uses[a] != uses[b] ? uses[a] > uses[b] : names[a] < names[b];
    });
    return order;
}

struct Layout {
    std::vector<uint32_t> poi_order, way_order;  // written position -> tag id
    std::vector<uint32_t> poi_code, way_code;    // tag id -> written position
    std::vector<int> poi_zoom, way_zoom;         // kind -> its zoom
};

Layout tag_layout(const MapData& d, const MapSpill* spill) {
    std::vector<uint64_t> poi_uses(d.poi_tags.size()), way_uses(d.way_tags.size());
    for (const MapPoi& p : d.pois)
        for (uint32_t t : d.poi_kinds[p.kind].tags) ++poi_uses[t];
    for (const MapWay& w : d.ways)
        for (uint32_t t : d.way_kinds[w.kind].tags) ++way_uses[t];
    if (spill) {
        for (size_t k = 0; k < spill->poi_kind_uses().size(); ++k)
            for (uint32_t t : d.poi_kinds[k].tags) poi_uses[t] += spill->poi_kind_uses()[k];
        for (size_t k = 0; k < spill->way_kind_uses().size(); ++k)
            for (uint32_t t : d.way_kinds[k].tags) way_uses[t] += spill->way_kind_uses()[k];
    }
    Layout l;
    l.poi_order = tag_order(d.poi_tags, poi_uses);
    l.way_order = tag_order(d.way_tags, way_uses);
    l.poi_code.resize(l.poi_order.size());
    l.way_code.resize(l.way_order.size());
    for (uint32_t i = 0; i < l.poi_order.size(); ++i) l.poi_code[l.poi_order[i]] = i;
    for (uint32_t i = 0; i < l.way_order.size(); ++i) l.way_code[l.way_order[i]] = i;
    for (const ElementKind& k : d.poi_kinds) l.poi_zoom.push_back(k.zoom);
    for (const ElementKind& k : d.way_kinds) l.way_zoom.push_back(k.zoom);
    return l;
}

// The tiles at `zoom` a way with this box in micro-degrees is kept in, its
// buffer included (not yet cut to a grid).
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

// Tiles written at once: rows y0..y1, and of them columns x0..x1 (all of
// the grid's columns when the window has more than one row).
struct Window {
    long x0, x1, y0, y1;
};

int row_of(int zoom, const ZoomInterval& zi) { return std::max(zoom, zi.min) - zi.min; }

void put_special(std::string& b, const ElementKind& k, const std::vector<uint32_t>& code) {
    put_u8(b, unsigned((std::clamp(k.layer, -MAP_LAYER_OFFSET, 10) + MAP_LAYER_OFFSET) << 4) |
                  unsigned(k.tags.size()));
    for (uint32_t t : k.tags) put_vbe_u(b, code[t]);
}

class SubFileWriter {
public:
    SubFileWriter(const Layout& l, const BBox& micro_box, const ZoomInterval& zi)
        : l_(l), zi_(zi), grid_(grid_for(micro_box, zi.base)) {}

    uint64_t tiles() const { return grid_.count(); }
    const TileGrid& grid() const { return grid_; }
    Window whole() const { return {grid_.x0, grid_.x1, grid_.y0, grid_.y1}; }

    // Starts the sub-file at the end of `file`: its index is written as
    // zeros first and filled in by end().
    void begin(AtomicFile& file) {
        const long last = long((int64_t(1) << zi_.base) - 1);
        if (!(grid_.x0 >= 0 && grid_.x0 <= grid_.x1 && grid_.x1 <= last && grid_.y0 >= 0 &&
              grid_.y0 <= grid_.y1 && grid_.y1 <= last))
            throw Error("MAP 파일의 타일 범위가 올바르지 않습니다: zoom " +
                        std::to_string(zi_.base));
        const uint64_t index_size = MAP_INDEX_ENTRY * tiles();
        // Room for the index is left first (a hole where the file system
        // allows), and the index is filled in as the tiles are written, a
        // piece at a time: a world's index is large, and mostly empty.
        index_at_ = file.size();
        file.limit_size(index_at_ + index_size,
                        "MAP 파일이 예상한 크기를 넘어 중단했습니다: " + path_text(file.target()));
        file.truncate(index_at_ + index_size);
        index_.clear();
        offset_ = index_size;
    }

    // Writes the tiles of `w`, the next ones in the index's order, from the
    // points and ways of `part`; returns how many.
    uint64_t pass(AtomicFile& file, const MapData& part, const Window& w) {
        d_ = &part;
        collect(w);
        file.limit_size(file.size() + tiles_bound(),
                        "MAP 파일이 예상한 크기를 넘어 중단했습니다: " + path_text(file.target()));
        const uint64_t first = tile_number(w.x0, w.y0), last = tile_number(w.x1, w.y1);
        size_t pi = 0, wi = 0;
        std::string tile, out;
        for (uint64_t t = first; t <= last; ++t) {
            put_u40(index_, offset_);
            if (index_.size() >= (1 << 20)) {
                file.write_at(index_at_, index_);
                index_at_ += index_.size();
                index_.clear();
            }
            const size_t pe = next_of(poi_items_, pi, t), we = next_of(way_items_, wi, t);
            tile.clear();
            encode_tile(t, pi, pe, wi, we, tile);
            pi = pe;
            wi = we;
            out += tile;
            offset_ += tile.size();
            // A tile's offset in the index has 39 bits (the 40th marks water).
            if (offset_ > MAP_TILE_OFFSET_BITS)
                throw Error("지도가 너무 큽니다: 확대 수준 " + std::to_string(zi_.base) +
                            "의 부분이 512 GB를 넘습니다");
            if (out.size() >= (1 << 20)) {
                file.write(out);
                out.clear();
            }
        }
        file.write(out);
        poi_items_ = {};
        way_items_ = {};
        d_ = nullptr;
        return last - first + 1;
    }

    // Fills in the rest of the sub-file's index; returns the sub-file's size.
    uint64_t end(AtomicFile& file) {
        file.write_at(index_at_, index_);
        index_ = {};
        return offset_;
    }

    bool poi_in(const Window& w, uint32_t kind, int32_t lat, int32_t lon) const {
        if (l_.poi_zoom[kind] > zi_.max) return false;
        const long x = lon_to_tile_x(lat_lon_deg(lon), zi_.base);
        const long y = lat_to_tile_y(lat_lon_deg(lat), zi_.base);
        return x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1;
    }
    bool way_in(const Window& w, uint32_t kind, int32_t min_lat, int32_t min_lon,
                int32_t max_lat, int32_t max_lon) const {
        if (l_.way_zoom[kind] > zi_.max) return false;
        const TileSpan s = way_tile_span(min_lat, min_lon, max_lat, max_lon, zi_.base);
        return s.x0 <= w.x1 && s.x1 >= w.x0 && s.y0 <= w.y1 && s.y1 >= w.y0;
    }

private:
    static double lat_lon_deg(int32_t micro) { return micro / 1e6; }

    // An element in a tile, packed to sort as tile, zoom row, element: the
    // tile number in the top 28 bits (a base zoom of 14 has 2^28 tiles), the
    // row in the next 4, the element's index in the low 32.
    using Item = uint64_t;
    static Item item(uint64_t tile, int row, uint32_t index) {
        return tile << 36 | uint64_t(row) << 32 | index;
    }
    static uint64_t tile_of(Item i) { return i >> 36; }
    static size_t item_row(Item i) { return size_t(i >> 32 & 0xf); }
    static uint32_t index_of(Item i) { return uint32_t(i); }

    // Ways whose box spans at most this many tiles go into all of them.
    static constexpr uint64_t FEW_TILES = 64;

    static size_t next_of(const std::vector<Item>& items, size_t from, uint64_t tile) {
        while (from < items.size() && tile_of(items[from]) == tile) ++from;
        return from;
    }

    // The most the tiles can take: each element at most once per tile it
    // was put in, its pieces cut to the tile at most eight points per point
    // of its own (ten bytes a point), and each tile's zoom table.
    uint64_t tiles_bound() const {
        const uint64_t rows = uint64_t(zi_.max - zi_.min + 1);
        uint64_t bound = 0;
        const MapData& d = *d_;
        auto texts = [&](std::initializer_list<TextRef> refs) {
            uint64_t n = 0;
            for (TextRef t : refs) n += t.len() ? 10 + text(d, t).size() : 0;
            return n;
        };
        for (Item i : poi_items_) {
            const MapPoi& p = d.pois[index_of(i)];
            bound += 40 + 5 * d.poi_kinds[p.kind].tags.size() +
                     texts({p.name, extra_of(d, p).house_number});
        }
        for (Item i : way_items_) {
            const MapWay& w = d.ways[index_of(i)];
            const WayExtra& e = extra_of(d, w);
            bound += 64 + 5 * d.way_kinds[w.kind].tags.size() +
                     texts({e.name, e.house_number, e.ref}) + 100 * (uint64_t(w.count) + 2);
        }
        return bound + (poi_items_.size() + way_items_.size()) * (20 * rows + 10);
    }

    uint64_t tile_number(long x, long y) const {
        return uint64_t(y - grid_.y0) * uint64_t(grid_.width()) + uint64_t(x - grid_.x0);
    }

    void collect(const Window& win) {
        const MapData& d = *d_;
        for (uint32_t i = 0; i < d.pois.size(); ++i) {
            const MapPoi& p = d.pois[i];
            const int zoom = d.poi_kinds[p.kind].zoom;
            if (zoom > zi_.max) continue;
            const long x = lon_to_tile_x(p.lon / 1e6, zi_.base);
            const long y = lat_to_tile_y(p.lat / 1e6, zi_.base);
            if (x < win.x0 || x > win.x1 || y < win.y0 || y > win.y1) continue;
            poi_items_.push_back(item(tile_number(x, y), row_of(zoom, zi_), i));
        }
        std::sort(poi_items_.begin(), poi_items_.end());
        // Within a tile and zoom row, points go in the order of a hash table
        // of the tile's points by node id (16 buckets, doubled whenever more
        // than three quarters are taken), then in the order they came.
        for (size_t a = 0; a < poi_items_.size();) {
            const size_t b = next_of(poi_items_, a, tile_of(poi_items_[a]));
            uint32_t buckets = 16;
            while (b - a > buckets / 4 * 3) buckets *= 2;
            std::stable_sort(poi_items_.begin() + a, poi_items_.begin() + b,
                             [&](Item x, Item y) {
                                 if (item_row(x) != item_row(y)) return item_row(x) < item_row(y);
                                 return (d.pois[index_of(x)].id_hash & (buckets - 1)) <
                                        (d.pois[index_of(y)].id_hash & (buckets - 1));
                             });
            a = b;
        }
        for (uint32_t i = 0; i < d.ways.size(); ++i) {
            const MapWay& w = d.ways[i];
            const int zoom = d.way_kinds[w.kind].zoom;
            if (zoom > zi_.max) continue;
            int32_t min_lat = INT32_MAX, min_lon = INT32_MAX, max_lat = INT32_MIN,
                    max_lon = INT32_MIN;
            for (uint64_t k = 0; k < w.count; ++k) {
                int32_t lat, lon;
                way_position(d, w, k, lat, lon);
                min_lat = std::min(min_lat, lat);
                max_lat = std::max(max_lat, lat);
                min_lon = std::min(min_lon, lon);
                max_lon = std::max(max_lon, lon);
            }
            const TileSpan s = way_tile_span(min_lat, min_lon, max_lat, max_lon, zi_.base);
            const long x0 = std::max(win.x0, s.x0), x1 = std::min(win.x1, s.x1);
            const long y0 = std::max(win.y0, s.y0), y1 = std::min(win.y1, s.y1);
            if (x0 > x1 || y0 > y1) continue;
            // A way over a few tiles goes into each tile of its box; one over
            // more into the tiles it reaches (a stray vertex far away makes a
            // box of half the world and a line of a few thousand tiles).
            if (uint64_t(s.x1 - s.x0 + 1) * uint64_t(s.y1 - s.y0 + 1) <= FEW_TILES) {
                for (long y = y0; y <= y1; ++y)
                    for (long x = x0; x <= x1; ++x)
                        way_items_.push_back(item(tile_number(x, y), row_of(zoom, zi_), i));
                continue;
            }
            for (uint64_t t : way_tiles(way_points(w), zi_.base, d.way_kinds[w.kind].area)) {
                const long x = long(t & 0xffffffff), y = long(t >> 32);
                if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                    way_items_.push_back(item(tile_number(x, y), row_of(zoom, zi_), i));
            }
        }
        std::sort(way_items_.begin(), way_items_.end());
    }

    std::vector<Point> way_points(const MapWay& w) const {
        std::vector<Point> pts;
        pts.reserve(w.count);
        for (uint64_t k = 0; k < w.count; ++k) {
            int32_t lat, lon;
            way_position(*d_, w, k, lat, lon);
            pts.push_back({lat / 1e6, lon / 1e6});
        }
        return pts;
    }

    // Below zoom 12 each piece cut to the tile is simplified on its own, by
    // a pixel of the interval's highest zoom.
    void simplify_pieces(std::vector<std::vector<Point>>& pieces) const {
        if (zi_.base >= MAP_SIMPLIFY_BELOW_ZOOM) return;
        for (auto& piece : pieces)
            piece = simplify(piece, simplify_tolerance_deg(piece, zi_.max, MAP_SIMPLIFY_PX));
    }

    // Pieces as the format holds them: a node on the same micro-degree as
    // the one before is left out, and a piece of more nodes than a block
    // holds is cut into several (a line, each following on where the one
    // before ends) or thinned until it fits (a ring, which cannot be cut).
    static void fit_pieces(std::vector<std::vector<Point>>& pieces, bool area) {
        std::vector<std::vector<Point>> out;
        for (const auto& piece : pieces) {
            std::vector<Point> kept;
            kept.reserve(piece.size());
            int32_t last_lat = 0, last_lon = 0;
            for (const Point& p : piece) {
                const int32_t la = to_micro(p.lat), lo = to_micro(p.lon);
                if (!kept.empty() && la == last_lat && lo == last_lon) continue;
                kept.push_back(p);
                last_lat = la;
                last_lon = lo;
            }
            if (kept.size() < (area ? 4u : 2u)) continue;
            if (kept.size() <= MAP_MAX_BLOCK) {
                out.push_back(std::move(kept));
            } else if (area) {
                kept.back() = kept.front();
                std::vector<Point> thin = simplify_to_fit(kept, MAP_MAX_BLOCK);
                // A ring so tangled that keeping it uncrossed keeps too many
                // points: every n-th of them.
                if (thin.size() > MAP_MAX_BLOCK) {
                    const size_t step = (kept.size() + MAP_MAX_BLOCK - 3) / (MAP_MAX_BLOCK - 2);
                    thin.clear();
                    for (size_t k = 0; k + 1 < kept.size(); k += step) thin.push_back(kept[k]);
                    thin.push_back(kept.front());
                }
                out.push_back(std::move(thin));
            } else {
                for (size_t s = 0; s + 1 < kept.size(); s += MAP_MAX_BLOCK - 1)
                    out.emplace_back(kept.begin() + long(s),
                                     kept.begin() + long(std::min(s + MAP_MAX_BLOCK, kept.size())));
            }
        }
        pieces.swap(out);
    }

    // Each piece as one way data block of one coordinate block (no inner
    // rings): its first node from the tile's corner, the others from the
    // node before, or with `double_delta` the change from the difference
    // before.
    static void put_blocks(const std::vector<std::vector<Point>>& pieces, int32_t lat0,
                           int32_t lon0, bool double_delta, std::string& b) {
        for (const auto& piece : pieces) {
            put_vbe_u(b, 1);
            put_vbe_u(b, piece.size());
            int64_t prev_lat = lat0, prev_lon = lon0, step_lat = 0, step_lon = 0;
            for (size_t k = 0; k < piece.size(); ++k) {
                const int64_t la = to_micro(piece[k].lat), lo = to_micro(piece[k].lon);
                const int64_t dla = la - prev_lat, dlo = lo - prev_lon;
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

    void encode_tile(uint64_t t, size_t p0, size_t p1, size_t w0, size_t w1, std::string& b) {
        if (p0 == p1 && w0 == w1) return;
        const long x = grid_.x0 + long(t % uint64_t(grid_.width()));
        const long y = grid_.y0 + long(t / uint64_t(grid_.width()));
        const int32_t lat0 = to_micro(tile_y_to_lat(y, zi_.base));
        const int32_t lon0 = to_micro(tile_x_to_lon(x, zi_.base));
        const int rows = zi_.max - zi_.min + 1;
        std::vector<uint64_t> poi_rows(size_t(rows), 0), way_rows(size_t(rows), 0);

        std::string pois;
        for (size_t i = p0; i < p1; ++i) {
            const MapPoi& p = d_->pois[index_of(poi_items_[i])];
            ++poi_rows[item_row(poi_items_[i])];
            put_vbe_s(pois, int64_t(p.lat) - lat0);
            put_vbe_s(pois, int64_t(p.lon) - lon0);
            put_special(pois, d_->poi_kinds[p.kind], l_.poi_code);
            const PoiExtra& e = extra_of(*d_, p);
            unsigned flags = (p.name.len() ? MAP_POI_NAME : 0) |
                             (e.house_number.len() ? MAP_POI_HOUSE_NUMBER : 0) |
                             (e.has_elevation ? MAP_POI_ELEVATION : 0);
            put_u8(pois, flags);
            if (p.name.len()) put_string(pois, text(*d_, p.name));
            if (e.house_number.len()) put_string(pois, text(*d_, e.house_number));
            if (e.has_elevation) put_vbe_s(pois, e.elevation);
        }

        const Rect rect = tile_rect(x, y, zi_.base, MAP_TILE_BUFFER_M);
        Rect subs[16];
        for (int i = 0; i < 16; ++i)
            subs[i] = tile_rect(4 * x + i % 4, 4 * y + i / 4, zi_.base + 2, MAP_TILE_BUFFER_M);
        std::string ways, way, single, twice;
        for (size_t i = w0; i < w1; ++i) {
            const MapWay& w = d_->ways[index_of(way_items_[i])];
            const ElementKind& kind = d_->way_kinds[w.kind];
            const std::vector<Point> pts = way_points(w);
            std::vector<std::vector<Point>> pieces;
            if (kind.area) {
                std::vector<Point> ring = clip_ring(pts, rect);
                if (ring.size() >= 4) pieces.push_back(std::move(ring));
            } else if (pts.size() >= 2) {
                pieces = clip_line(pts, rect);
            }
            simplify_pieces(pieces);
            fit_pieces(pieces, kind.area);
            if (pieces.empty()) continue;
            unsigned bitmap = 0;
            for (int s = 0; s < 16; ++s) {
                bool meets = false;
                for (const auto& piece : pieces)
                    if (line_meets(piece, subs[s])) meets = true;
                if (!meets && kind.area)
                    meets = ring_contains(pieces[0], (subs[s].min_lat + subs[s].max_lat) / 2,
                                          (subs[s].min_lon + subs[s].max_lon) / 2);
                if (meets) bitmap |= 0x8000u >> s;
            }
            if (!bitmap) continue;
            ++way_rows[item_row(way_items_[i])];
            way.clear();
            put_u16(way, bitmap);
            put_special(way, kind, l_.way_code);
            // Coordinates as differences to the previous node, or as the
            // change of that difference, whichever is shorter.
            single.clear();
            twice.clear();
            put_blocks(pieces, lat0, lon0, false, single);
            put_blocks(pieces, lat0, lon0, true, twice);
            const bool double_delta = twice.size() < single.size();
            const WayExtra& e = extra_of(*d_, w);
            unsigned flags = (e.name.len() ? MAP_WAY_NAME : 0) |
                             (e.house_number.len() ? MAP_WAY_HOUSE_NUMBER : 0) |
                             (e.ref.len() ? MAP_WAY_REF : 0) | (kind.labeled ? MAP_WAY_LABEL : 0) |
                             (pieces.size() > 1 ? MAP_WAY_BLOCKS : 0) |
                             (double_delta ? MAP_WAY_DOUBLE_DELTA : 0);
            put_u8(way, flags);
            if (e.name.len()) put_string(way, text(*d_, e.name));
            if (e.house_number.len()) put_string(way, text(*d_, e.house_number));
            if (e.ref.len()) put_string(way, text(*d_, e.ref));
            if (kind.labeled) {
                // The whole area's label point, from the piece's first node.
                const Point label = interior_point(pts);
                put_vbe_s(way, int64_t(to_micro(label.lat)) - to_micro(pieces[0][0].lat));
                put_vbe_s(way, int64_t(to_micro(label.lon)) - to_micro(pieces[0][0].lon));
            }
            if (pieces.size() > 1) put_vbe_u(way, pieces.size());
            way += double_delta ? twice : single;
            put_vbe_u(ways, way.size());
            ways += way;
        }
        if (pois.empty() && ways.empty()) return;
        for (int r = 0; r < rows; ++r) {
            put_vbe_u(b, poi_rows[size_t(r)]);
            put_vbe_u(b, way_rows[size_t(r)]);
        }
        put_vbe_u(b, pois.size());
        b += pois;
        b += ways;
    }

    const MapData* d_ = nullptr;
    const Layout& l_;
    ZoomInterval zi_;
    TileGrid grid_;
    std::vector<Item> poi_items_, way_items_;
    std::string index_;      // index entries not yet written
    uint64_t index_at_ = 0;  // where in the file they go
    uint64_t offset_ = 0;
};

}  // namespace

namespace {

// The band rows (see MapSpill) that rows y0..y1 at `zoom` lie in.
void bands_of_rows(long y0, long y1, int zoom, long& band0, long& band1) {
    if (zoom >= SPILL_BAND_ZOOM) {
        band0 = y0 >> (zoom - SPILL_BAND_ZOOM);
        band1 = y1 >> (zoom - SPILL_BAND_ZOOM);
    } else {
        band0 = y0 << (SPILL_BAND_ZOOM - zoom);
        band1 = ((y1 + 1) << (SPILL_BAND_ZOOM - zoom)) - 1;
    }
}

// Writes the tiles of a sub-file from the spilled points and ways, a few
// rows at a time, or a row in strips when its bands outgrow the budget.
void write_spilled(AtomicFile& file, SubFileWriter& sub, const MapData& data, MapSpill& spill,
                   const ZoomInterval& zi, const std::function<void(uint64_t)>& advance) {
    const TileGrid& g = sub.grid();
    // An interval that none of the data reaches is written without reading
    // the data back.
    bool reached = false;
    for (size_t k = 0; k < spill.poi_kind_uses().size(); ++k)
        reached |= spill.poi_kind_uses()[k] > 0 && data.poi_kinds[k].zoom <= zi.max;
    for (size_t k = 0; k < spill.way_kind_uses().size(); ++k)
        reached |= spill.way_kind_uses()[k] > 0 && data.way_kinds[k].zoom <= zi.max;
    if (!reached) {
        MapData none;
        advance(sub.pass(file, none, sub.whole()));
        return;
    }
    // Read back, the data takes about twice its bytes on disk.
    const uint64_t budget = std::max<uint64_t>(1, spill.budget() / 2);
    auto run = [&](const Window& w) {
        long b0, b1;
        bands_of_rows(w.y0, w.y1, zi.base, b0, b1);
        MapData part;
        part.poi_kinds = data.poi_kinds;
        part.way_kinds = data.way_kinds;
        spill.load(
            b0, b1, part,
            [&](uint32_t kind, int32_t lat, int32_t lon) { return sub.poi_in(w, kind, lat, lon); },
            [&](uint32_t kind, int32_t a, int32_t b, int32_t c, int32_t d) {
                return sub.way_in(w, kind, a, b, c, d);
            });
        advance(sub.pass(file, part, w));
    };
    for (long y = g.y0; y <= g.y1;) {
        // Rows that share their bands go together.
        long last = y;
        if (zi.base > SPILL_BAND_ZOOM) {
            const long per_band = long(1) << (zi.base - SPILL_BAND_ZOOM);
            last = std::min(g.y1, (y / per_band + 1) * per_band - 1);
        }
        long b0, b1;
        bands_of_rows(y, last, zi.base, b0, b1);
        const uint64_t bytes = spill.band_bytes(b0, b1);
        if (bytes <= budget) {
            run({g.x0, g.x1, y, last});
        } else {
            const uint64_t strips = std::min<uint64_t>(uint64_t(g.width()), bytes / budget + 1);
            for (long r = y; r <= last; ++r)
                for (uint64_t k = 0; k < strips; ++k) {
                    const long xa = g.x0 + long(uint64_t(g.width()) * k / strips);
                    const long xb = g.x0 + long(uint64_t(g.width()) * (k + 1) / strips) - 1;
                    if (xa <= xb) run({xa, xb, r, r});
                }
        }
        y = last + 1;
    }
}

}  // namespace

void write_map_file(const MapData& data, const BBox& bbox, const fs::path& out,
                    const TileProgress& progress, MapSpill* spill) {
    if (spill && spill->empty()) spill = nullptr;
    if (spill) {
        if (!data.pois.empty() || !data.ways.empty())
            throw Error("지도 자료 일부가 임시 파일에 옮겨지지 않았습니다");
        spill->flush();
    }
    // The reader derives its tile grid from the stored micro-degrees.
    const BBox grid_box{to_micro(bbox.min_lat) / 1e6, to_micro(bbox.min_lon) / 1e6,
                        to_micro(bbox.max_lat) / 1e6, to_micro(bbox.max_lon) / 1e6};
    const Layout layout = tag_layout(data, spill);

    std::string h;
    put_u32(h, MAP_FILE_VERSION);
    const size_t file_size_at = h.size();
    put_u64(h, 0);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    put_u64(h, uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    put_u32(h, uint32_t(to_micro(bbox.min_lat)));
    put_u32(h, uint32_t(to_micro(bbox.min_lon)));
    put_u32(h, uint32_t(to_micro(bbox.max_lat)));
    put_u32(h, uint32_t(to_micro(bbox.max_lon)));
    put_u16(h, MAP_TILE_PIXELS);
    put_string(h, "Mercator");
    put_u8(h, MAP_HAS_START_POSITION | MAP_HAS_CREATED_BY);
    put_u32(h, uint32_t(to_micro((bbox.min_lat + bbox.max_lat) / 2)));
    put_u32(h, uint32_t(to_micro((bbox.min_lon + bbox.max_lon) / 2)));
    put_string(h, APP_TITLE);
    put_u16(h, unsigned(layout.poi_order.size()));
    for (uint32_t t : layout.poi_order) put_string(h, data.poi_tags[t]);
    put_u16(h, unsigned(layout.way_order.size()));
    for (uint32_t t : layout.way_order) put_string(h, data.way_tags[t]);
    put_u8(h, std::size(MAP_ZOOM_INTERVALS));
    const size_t intervals_at = h.size();
    for (const ZoomInterval& zi : MAP_ZOOM_INTERVALS) {
        put_u8(h, unsigned(zi.base));
        put_u8(h, unsigned(zi.min));
        put_u8(h, unsigned(zi.max));
        put_u64(h, 0);
        put_u64(h, 0);
    }
    std::string head(MAP_MAGIC);
    put_u32(head, uint32_t(h.size()));
    const uint64_t header_size = head.size() + h.size();

    AtomicFile file(out);
    file.write(head);
    file.write(h);
    uint64_t pos = header_size;
    std::string intervals;
    uint64_t total = 0, done = 0, shown = 0;
    for (const ZoomInterval& zi : MAP_ZOOM_INTERVALS) total += grid_for(grid_box, zi.base).count();
    // Reported each thousandth of the way, and at the end.
    auto advance = [&](uint64_t tiles) {
        done += tiles;
        if (progress && (done * 1000 / total != shown || done == total)) {
            shown = done * 1000 / total;
            progress(done, total);
        }
    };
    for (const ZoomInterval& zi : MAP_ZOOM_INTERVALS) {
        SubFileWriter sub(layout, grid_box, zi);
        sub.begin(file);
        if (spill)
            write_spilled(file, sub, data, *spill, zi, advance);
        else
            advance(sub.pass(file, data, sub.whole()));
        const uint64_t size = sub.end(file);
        put_u8(intervals, unsigned(zi.base));
        put_u8(intervals, unsigned(zi.min));
        put_u8(intervals, unsigned(zi.max));
        put_u64(intervals, pos);
        put_u64(intervals, size);
        pos += size;
    }
    std::string size_field;
    put_u64(size_field, pos);
    file.write_at(head.size() + file_size_at, size_field);
    file.write_at(head.size() + intervals_at, intervals);
    file.commit();
}

}  // namespace tavro

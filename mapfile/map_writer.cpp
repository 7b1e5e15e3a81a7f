#include "mapfile/map_writer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "mapfile/geometry.hpp"
#include "mapfile/map_format.hpp"
#include "mapfile/map_spill.hpp"
#include "mapfile/tile_choice.hpp"
#include "mapfile/tile_encoding.hpp"
#include "mapfile/way_pieces.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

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
    return l;
}

// A sub-file: its tile index, then its tiles, written a window of tiles
// at a time, each window's tiles chosen, their ways cut to them and the
// tiles encoded one after another.
class SubFileWriter {
public:
    SubFileWriter(const Layout& l, const BBox& micro_box, const ZoomInterval& zi)
        : codes_{l.poi_code, l.way_code}, zi_(zi), grid_(grid_for(micro_box, zi.base)) {}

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
        const TileItems items = choose_tiles(part, zi_, grid_, w);
        file.limit_size(file.size() + tiles_bound(part, items),
                        "MAP 파일이 예상한 크기를 넘어 중단했습니다: " + path_text(file.target()));
        TilePieces cut(part, zi_);
        const uint64_t first = grid_.number(w.x0, w.y0), last = grid_.number(w.x1, w.y1);
        size_t pi = 0, wi = 0;
        std::string out;
        for (uint64_t t = first; t <= last; ++t) {
            put_u40(index_, offset_);
            if (index_.size() >= (1 << 20)) {
                file.write_at(index_at_, index_);
                index_at_ += index_.size();
                index_.clear();
            }
            const size_t pe = tile_items_end(items.pois, pi, t);
            const size_t we = tile_items_end(items.ways, wi, t);
            const size_t before = out.size();
            encode_tile(part, codes_, zi_, grid_.x_of(t), grid_.y_of(t), items.pois.data() + pi,
                        items.pois.data() + pe, items.ways.data() + wi, items.ways.data() + we,
                        cut, out);
            pi = pe;
            wi = we;
            offset_ += out.size() - before;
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
        return last - first + 1;
    }

    // Fills in the rest of the sub-file's index; returns the sub-file's size.
    uint64_t end(AtomicFile& file) {
        file.write_at(index_at_, index_);
        index_ = {};
        return offset_;
    }

    bool poi_in(const Window& w, int zoom, int32_t lat, int32_t lon) const {
        return poi_reaches(zi_, w, zoom, lat, lon);
    }
    bool way_in(const Window& w, int zoom, int32_t min_lat, int32_t min_lon, int32_t max_lat,
                int32_t max_lon) const {
        return way_reaches(zi_, w, zoom, min_lat, min_lon, max_lat, max_lon);
    }

private:
    // The most the tiles can take: each element at most once per tile it
    // was put in, its pieces cut to the tile at most eight points per point
    // of its own (ten bytes a point), and each tile's zoom table.
    uint64_t tiles_bound(const MapData& d, const TileItems& items) const {
        const uint64_t rows = uint64_t(zi_.max - zi_.min + 1);
        uint64_t bound = 0;
        auto texts = [&](std::initializer_list<TextRef> refs) {
            uint64_t n = 0;
            for (TextRef t : refs) n += t.len() ? 10 + text(d, t).size() : 0;
            return n;
        };
        for (TileItem i : items.pois) {
            const MapPoi& p = d.pois[item_index(i)];
            bound += 40 + 5 * d.poi_kinds[p.kind].tags.size() +
                     texts({p.name, extra_of(d, p).house_number});
        }
        for (TileItem i : items.ways) {
            const MapWay& w = d.ways[item_index(i)];
            const WayExtra& e = extra_of(d, w);
            bound += 64 + 5 * d.way_kinds[w.kind].tags.size() +
                     texts({e.name, e.house_number, e.ref}) + 100 * (uint64_t(w.count) + 2);
        }
        return bound + (items.pois.size() + items.ways.size()) * (20 * rows + 10);
    }

    TagCodes codes_;
    ZoomInterval zi_;
    TileGrid grid_;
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
            [&](uint32_t kind, int32_t lat, int32_t lon) {
                return sub.poi_in(w, data.poi_kinds[kind].zoom, lat, lon);
            },
            [&](uint32_t kind, int32_t a, int32_t b, int32_t c, int32_t d) {
                return sub.way_in(w, data.way_kinds[kind].zoom, a, b, c, d);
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

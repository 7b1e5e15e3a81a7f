/*
 * Keeps map data within a memory budget by moving it to temporary files, one per horizontal band
 * of latitude, and reading chosen bands back later. settle turns the points and ways of a MapData
 * into compact records that append collects per band and flush writes out; load decodes a range of
 * bands into a new MapData and puts everything back in its first order. That order rests on
 * sequence numbers that run on across calls of settle. mark and drop_since take the files back to
 * an earlier state, which works because bands just grow at their end. load reads the files alone,
 * so flush or mark must come first.
 */
#include "mapfile/map_spill.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "mapfile/geometry.hpp"
#include "mapfile/map_writer.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

// Records: 'P' seq kind lat lon id_hash name house_number has_elevation [elevation]
//          'W' seq kind name house_number ref count (dlat dlon)*count
// unsigned numbers as base-128 varints, signed ones zigzagged, texts
// length-prefixed, positions as differences to the one before.
void put_u(std::string& b, uint64_t v) {
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02.
    while (v >= 0x80) {
        b.push_back(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    b.push_back(char(v));
}
// Zigzag puts the sign in the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3.
void put_s(std::string& b, int64_t v) { put_u(b, uint64_t(v) << 1 ^ uint64_t(v >> 63)); }
void put_text(std::string& b, std::string_view s) {
    put_u(b, s.size());
    b.append(s);
}

class RecordReader {
public:
    RecordReader(const fs::path& p) : path_(p) { buf_.resize(1 << 20); }
    // Has to try a refill before it answers, since an empty buffer does not yet mean the end of
    // the file.
    bool at_end() {
        if (pos_ < end_) return false;
        refill();
        return pos_ >= end_;
    }
    unsigned byte() {
        if (pos_ >= end_) {
            refill();
            // Records carry no length, so running out of bytes inside one means the file was cut.
            if (pos_ >= end_) throw Error("지도 임시 파일이 잘렸습니다: " + path_text(path_));
        }
        return static_cast<unsigned char>(buf_[pos_++]);
    }
    uint64_t u() {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned c = byte();
            v |= uint64_t(c & 0x7f) << shift;
            if (!(c & 0x80) || shift > 63) return v;
        }
    }
    int64_t s() {
        const uint64_t z = u();
        // Undoes put_s: 3 gives 1 ^ -1 = -2, and 2 gives 1 ^ 0 = 1.
        return int64_t(z >> 1) ^ -int64_t(z & 1);
    }
    void text(std::string& out) {
        const uint64_t n = u();
        out.resize(n);
        // Goes byte by byte through byte(), because a text may cross from one buffer into the
        // next.
        for (uint64_t i = 0; i < n; ++i) out[i] = char(byte());
    }

private:
    // The file is open only while a buffer is read: a program that ends
    // during the read-back removes the folder of bands at once, also where
    // an open file's name stays until it is closed (Windows).
    void refill() {
        pos_ = 0;
        end_ = 0;
        std::FILE* f = open_file(path_, "rb");
        if (!f) throw Error(io_error_text(path_, errno));
        int err = 0;
        if (!seek_file(f, offset_))
            err = errno ? errno : EIO;
        else {
            end_ = std::fread(buf_.data(), 1, buf_.size(), f);
            if (end_ == 0 && std::ferror(f)) err = errno ? errno : EIO;
        }
        std::fclose(f);
        if (err) throw Error(io_error_text(path_, err));
        // Remembers where the next read starts, as the file is opened afresh each time.
        offset_ += end_;
    }
    fs::path path_;
    uint64_t offset_ = 0;
    std::string buf_;
    size_t pos_ = 0, end_ = 0;
};

TextRef own_text(MapData& d, std::string_view s) {
    if (s.empty()) return {};
    // The start in d.texts sits above the low 24 bits and the length within them: a 4-byte name
    // added after 5 bytes of text gives 5 << 24 | 4.
    TextRef ref{uint64_t(d.texts.size()) << 24 | s.size()};
    d.texts.append(s);
    return ref;
}

// Bands are tile rows at SPILL_BAND_ZOOM, so their numbers grow from north to south.
long band_of(double lat) { return lat_to_tile_y(lat, SPILL_BAND_ZOOM); }

// Reorders `items` by `seq`, dropping repeats.
template <typename T>
void order_by_seq(std::vector<T>& items, std::vector<uint64_t>& seq) {
    // Already in strictly rising order, the usual way out for points of a single settle and band,
    // so nothing needs copying.
    if (std::is_sorted(seq.begin(), seq.end()) &&
        std::adjacent_find(seq.begin(), seq.end()) == seq.end())
        return;
    std::vector<uint32_t> perm(items.size());
    std::iota(perm.begin(), perm.end(), 0);
    // `seq` runs parallel to `items`, so a permutation is sorted and then applied to both.
    // Sequence numbers 4, 7, 4, 5 come out as 4, 5, 7, with the first of the two 4s kept.
    std::stable_sort(perm.begin(), perm.end(), [&](uint32_t a, uint32_t b) { return seq[a] < seq[b]; });
    std::vector<T> out;
    std::vector<uint64_t> out_seq;
    out.reserve(items.size());
    for (uint32_t i : perm) {
        if (!out_seq.empty() && out_seq.back() == seq[i]) continue;
        out.push_back(items[i]);
        out_seq.push_back(seq[i]);
    }
    items.swap(out);
    seq.swap(out_seq);
}

}  // namespace

uint64_t data_bytes(const MapData& d) {
    // Ways that borrow their positions are charged as if they owned them, two 32-bit numbers for
    // each position.
    uint64_t borrowed = 0;
    if (d.lines)
        for (const MapWay& w : d.ways)
            if (w.borrowed) borrowed += w.count;
    return d.pois.size() * sizeof(MapPoi) + d.ways.size() * sizeof(MapWay) +
           d.coords.size() * sizeof(int32_t) + borrowed * 2 * sizeof(int32_t) + d.texts.size() +
           d.poi_extras.size() * sizeof(PoiExtra) + d.way_extras.size() * sizeof(WayExtra);
}

void own_borrowed(MapData& d) {
    if (d.lines) {
        for (MapWay& w : d.ways) {
            if (!w.borrowed) continue;
            // `first` counts positions, not numbers, hence the half. It is stored after the loop
            // because way_position still needs the way in its borrowed form.
            const uint64_t first = d.coords.size() / 2;
            for (uint64_t k = 0; k < w.count; ++k) {
                int32_t lat, lon;
                way_position(d, w, k, lat, lon);
                d.coords.push_back(lat);
                d.coords.push_back(lon);
            }
            w.first = first;
            w.borrowed = 0;
        }
    }
    if (d.centers) {
        for (MapPoi& p : d.pois)
            if (p.name.len() == TextRef::BORROWED) {
                const std::string_view name = text_of(d, p.name);
                p.name = own_text(d, name);
            }
    }
    // Cleared last, since the loops above read the borrowed positions and names through these.
    d.lines = nullptr;
    d.centers = nullptr;
}

void way_band_range(int32_t min_lat, int32_t max_lat, long& band0, long& band1) {
    const double dlat = MAP_TILE_BUFFER_M / 111319.49;
    // The northern edge gives the lower band, as rows count southwards. Both edges are widened by
    // the tile buffer, so a way close to a band's border is found from either side.
    band0 = band_of(max_lat / 1e6 + dlat);
    band1 = band_of(min_lat / 1e6 - dlat);
}

MapSpill::MapSpill(const fs::path& map, uint64_t budget_bytes)
    : map_(map), budget_(budget_bytes) {}

MapSpill::~MapSpill() {
    // There is nothing to undo if settle never made a folder.
    if (remove_folder_) remove_folder_->run();
}

fs::path MapSpill::band_path(long band) const {
    return folder_ / ("band" + std::to_string(band) + ".bin");
}

void MapSpill::write_band(long band, Band& b) {
    if (b.buffer.empty()) return;
    const fs::path p = band_path(band);
    // Opened for appending: a band is written many times, and earlier records must stay in place.
    std::FILE* f = open_file(p, "ab");
    if (!f) throw Error(io_error_text(p, errno));
    const bool ok = std::fwrite(b.buffer.data(), 1, b.buffer.size(), f) == b.buffer.size();
    const int err = errno;
    if (std::fclose(f) != 0 || !ok) throw Error(io_error_text(p, err ? err : EIO));
    // The counters change after the file is written and closed without error, so on_disk matches
    // what mark may record.
    b.on_disk += b.buffer.size();
    buffered_ -= b.buffer.size();
    b.buffer.clear();
    b.buffer.shrink_to_fit();
}

void MapSpill::append(long band, std::string_view record) {
    Band& b = bands_[band];
    b.buffer.append(record);
    buffered_ += record.size();
    // The 32 MiB limit is for all bands together, and passing it writes every band out.
    if (buffered_ > (uint64_t(32) << 20)) flush();
}

void MapSpill::flush() {
    for (auto& [band, b] : bands_) write_band(band, b);
}

bool MapSpill::settle(MapData& d, bool force) {
    if (d.pois.empty() && d.ways.empty()) return false;
    // Returns false and leaves `d` untouched while it is within the budget; `force` spills it
    // regardless.
    if (!force && data_bytes(d) <= budget_) return false;
    if (folder_.empty()) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        fs::path name, made;
        std::error_code ec;
        const bool started = make_with_undo(
            remove_folder_,
            [&]() -> fs::path {
                for (int attempt = 0; attempt <= 100; ++attempt) {
                    name = map_;
                    name += ".tmp-tiles" + std::to_string(stamp % 1000000) + "-" +
                            std::to_string(attempt);
                    // An existing directory gives false without an error, so the next number is
                    // tried; a real error ends the loop. After 101 taken names the caller below
                    // reports EEXIST.
                    if (fs::create_directory(name, ec)) return made = name;
                    if (ec) break;
                }
                return {};
            },
            [](const fs::path& made) { remove_tree(made); });
        if (!started) throw Error(STOPPED_MESSAGE + path_text(map_));
        if (made.empty()) throw Error(io_error_text(name, ec ? ec.value() : EEXIST));
        folder_ = made;
    }
    // The kind tables may have grown since the last call. Records hold indexes into them, which is
    // why they stay in `d` when the rest is emptied.
    poi_kind_uses_.resize(d.poi_kinds.size());
    way_kind_uses_.resize(d.way_kinds.size());
    std::string r;
    for (const MapPoi& p : d.pois) {
        ++poi_kind_uses_[p.kind];
        const PoiExtra& e = extra_of(d, p);
        r.clear();
        r.push_back('P');
        // The number runs on across calls, which lets load restore the order in which points
        // arrived.
        put_u(r, pois_++);
        put_u(r, p.kind);
        put_s(r, p.lat);
        put_s(r, p.lon);
        put_u(r, p.id_hash);
        put_text(r, text_of(d, p.name));
        put_text(r, text_of(d, e.house_number));
        r.push_back(char(e.has_elevation));
        if (e.has_elevation) put_s(r, e.elevation);
        append(band_of(p.lat / 1e6), r);
    }
    for (const MapWay& w : d.ways) {
        // Counted once per way here, however many bands receive a copy.
        ++way_kind_uses_[w.kind];
        const WayExtra& e = extra_of(d, w);
        r.clear();
        r.push_back('W');
        put_u(r, ways_++);
        put_u(r, w.kind);
        put_text(r, text_of(d, e.name));
        put_text(r, text_of(d, e.house_number));
        put_text(r, text_of(d, e.ref));
        put_u(r, w.count);
        int32_t min_lat = INT32_MAX, max_lat = INT32_MIN, prev_lat = 0, prev_lon = 0;
        for (uint64_t k = 0; k < w.count; ++k) {
            int32_t lat, lon;
            way_position(d, w, k, lat, lon);
            // The first difference is taken from 0, 0 and so is the position itself. Subtracting
            // in 64 bits keeps far-apart values from overflowing.
            put_s(r, int64_t(lat) - prev_lat);
            put_s(r, int64_t(lon) - prev_lon);
            prev_lat = lat;
            prev_lon = lon;
            min_lat = std::min(min_lat, lat);
            max_lat = std::max(max_lat, lat);
        }
        long b0, b1;
        way_band_range(min_lat, max_lat, b0, b1);
        // The same record, with the same sequence number, goes to each band the way touches; load
        // drops the repeats by that number.
        for (long b = b0; b <= b1; ++b) append(b, r);
    }
    d.pois = {};
    d.ways = {};
    d.coords = {};
    d.texts = {};
    d.poi_extras = {};
    d.way_extras = {};
    d.lines = nullptr;
    d.centers = nullptr;
    return true;
}

MapSpill::Mark MapSpill::mark() {
    // Everything must be on disk first, so that the file sizes alone describe the state.
    flush();
    Mark m{{}, pois_, ways_, poi_kind_uses_, way_kind_uses_};
    for (const auto& [band, b] : bands_) m.bands[band] = b.on_disk;
    return m;
}

void MapSpill::drop_since(const Mark& m) {
    for (auto it = bands_.begin(); it != bands_.end();) {
        Band& b = it->second;
        buffered_ -= b.buffer.size();
        b.buffer.clear();
        auto kept = m.bands.find(it->first);
        const uint64_t size = kept == m.bands.end() ? 0 : kept->second;
        // A band of 500 bytes at the mark and 800 now is cut back to 500; one that did not exist
        // at the mark is removed, file and entry.
        if (b.on_disk != size) {
            std::error_code ec;
            if (size == 0)
                fs::remove(band_path(it->first), ec);
            else
                fs::resize_file(band_path(it->first), size, ec);
            if (ec) throw Error(io_error_text(band_path(it->first), ec.value()));
            b.on_disk = size;
        }
        it = size == 0 ? bands_.erase(it) : std::next(it);
    }
    // The sequence numbers go back too, so data added next continues from the mark without a gap.
    pois_ = m.pois;
    ways_ = m.ways;
    poi_kind_uses_ = m.poi_kind_uses;
    way_kind_uses_ = m.way_kind_uses;
}

uint64_t MapSpill::band_bytes(long band0, long band1) const {
    uint64_t n = 0;
    for (auto it = bands_.lower_bound(band0); it != bands_.end() && it->first <= band1; ++it)
        n += it->second.on_disk + it->second.buffer.size();
    return n;
}

void MapSpill::load(long band0, long band1, MapData& part, const PoiFilter& keep_poi,
                    const WayFilter& keep_way) const {
    // These hold a number for each item added here, so `part` must arrive without points and ways
    // for the two lists to match up.
    std::vector<uint64_t> poi_seq, way_seq;
    std::string name, house, ref;
    std::vector<int32_t> pos;
    for (auto it = bands_.lower_bound(band0); it != bands_.end() && it->first <= band1; ++it) {
        if (it->second.on_disk == 0) continue;
        RecordReader in(band_path(it->first));
        while (!in.at_end()) {
            const unsigned type = in.byte();
            const uint64_t seq = in.u();
            const uint32_t kind = uint32_t(in.u());
            if (type == 'P') {
                const int32_t lat = int32_t(in.s()), lon = int32_t(in.s());
                const uint32_t id_hash = uint32_t(in.u());
                in.text(name);
                in.text(house);
                PoiExtra e;
                e.has_elevation = in.byte() != 0;
                if (e.has_elevation) e.elevation = int32_t(in.s());
                // A point is filtered after its whole record is read, because the reader must
                // stand at the next record. Its texts are copied after the filter, so dropped
                // points leave nothing in `part`.
                if (!keep_poi(kind, lat, lon)) continue;
                MapPoi p{lat, lon, kind, 0, own_text(part, name), id_hash};
                e.house_number = own_text(part, house);
                if (e.house_number.len() || e.has_elevation) {
                    part.poi_extras.push_back(e);
                    // Taken after the push, so it counts from 1, and 0 is left to mean no extra.
                    p.extra = uint32_t(part.poi_extras.size());
                }
                part.pois.push_back(p);
                poi_seq.push_back(seq);
            } else if (type == 'W') {
                in.text(name);
                in.text(house);
                in.text(ref);
                const uint64_t count = in.u();
                pos.resize(2 * count);
                int32_t min_lat = INT32_MAX, min_lon = INT32_MAX, max_lat = INT32_MIN,
                        max_lon = INT32_MIN, lat = 0, lon = 0;
                for (uint64_t k = 0; k < count; ++k) {
                    // Adds the differences up again: 100, 5, -2 give 100, 105, 103.
                    lat = int32_t(lat + in.s());
                    lon = int32_t(lon + in.s());
                    pos[2 * k] = lat;
                    pos[2 * k + 1] = lon;
                    min_lat = std::min(min_lat, lat);
                    max_lat = std::max(max_lat, lat);
                    min_lon = std::min(min_lon, lon);
                    max_lon = std::max(max_lon, lon);
                }
                // The filter gets the box around all of the way's positions, built up in the loop
                // above.
                if (!keep_way(kind, min_lat, min_lon, max_lat, max_lon)) continue;
                MapWay w{part.coords.size() / 2, uint32_t(count), 0, kind, 0};
                const WayExtra e{own_text(part, name), own_text(part, house),
                                 own_text(part, ref)};
                if (e.name.len() || e.house_number.len() || e.ref.len()) {
                    part.way_extras.push_back(e);
                    w.extra = uint32_t(part.way_extras.size());
                }
                part.coords.insert(part.coords.end(), pos.begin(), pos.end());
                part.ways.push_back(w);
                way_seq.push_back(seq);
            } else {
                throw Error("지도 임시 파일이 손상되었습니다: " + path_text(band_path(it->first)));
            }
        }
    }
    // Bands are read one after another, so numbers can be out of order and ways can repeat.
    // Positions, texts and extras of a dropped copy stay in `part`, which keeps the indexes of the
    // others valid.
    order_by_seq(part.pois, poi_seq);
    order_by_seq(part.ways, way_seq);
}

}  // namespace tavro

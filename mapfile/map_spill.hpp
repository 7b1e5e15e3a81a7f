// Points and ways of a map waiting on disk: when the data outgrows its
// memory budget it is moved into bucket files by band of latitude (rows of
// tiles at SPILL_BAND_ZOOM) in a temporary folder beside the map, and read
// back band by band while the map's tiles are written. The folder goes with
// the object, or when the program ends first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapfile/map_data.hpp"
#include "platform/exit_cleanup.hpp"

namespace tavro {

inline constexpr int SPILL_BAND_ZOOM = 13;
// What the writer's data may hold in memory before it goes to disk.
inline constexpr uint64_t DEFAULT_MAP_MEMORY_BYTES = uint64_t(256) << 20;

// Bytes `data`'s points and ways hold (the borrowed lines not counted).
uint64_t data_bytes(const MapData& data);

// Copies the positions and names `data` borrows from the conversion's lines
// and label points into its own, so that those can be freed.
void own_borrowed(MapData& data);

// The band rows, at SPILL_BAND_ZOOM, that a way with this box in
// micro-degrees is kept in (its tiles' buffer included).
void way_band_range(int32_t min_lat, int32_t max_lat, long& band0, long& band1);

class MapSpill {
public:
    // The folder is made beside `map` at the first spill.
    explicit MapSpill(const fs::path& map, uint64_t budget_bytes = DEFAULT_MAP_MEMORY_BYTES);
    ~MapSpill();
    MapSpill(const MapSpill&) = delete;
    MapSpill& operator=(const MapSpill&) = delete;

    uint64_t budget() const { return budget_; }
    bool empty() const { return pois_ == 0 && ways_ == 0; }
    const fs::path& folder() const { return folder_; }

    // Moves the points and ways of `data` to disk when they hold more than
    // the budget, or always with `force`; `data` keeps its tags and kinds.
    // Returns whether it moved them.
    bool settle(MapData& data, bool force = false);
    // Writes what waits in memory; the bands can then be read.
    void flush();

    // What is on disk now, to go back to when a file that was being added
    // fails (see drop_since()).
    struct Mark {
        std::map<long, uint64_t> bands;
        uint64_t pois = 0, ways = 0;
        std::vector<uint64_t> poi_kind_uses, way_kind_uses;
    };
    Mark mark();
    // Forgets every point and way spilled after `m`.
    void drop_since(const Mark& m);

    // Uses of each kind among the points and ways on disk.
    const std::vector<uint64_t>& poi_kind_uses() const { return poi_kind_uses_; }
    const std::vector<uint64_t>& way_kind_uses() const { return way_kind_uses_; }

    // Bytes on disk of bands band0..band1.
    uint64_t band_bytes(long band0, long band1) const;
    // Reads the points and ways of bands band0..band1 into `part` (which
    // holds kinds and tags already), each once, in the order they were
    // added, keeping those the filters accept (a point by its position, a
    // way by the box of its positions, in micro-degrees).
    using PoiFilter = std::function<bool(uint32_t kind, int32_t lat, int32_t lon)>;
    using WayFilter = std::function<bool(uint32_t kind, int32_t min_lat, int32_t min_lon,
                                         int32_t max_lat, int32_t max_lon)>;
    void load(long band0, long band1, MapData& part, const PoiFilter& keep_poi,
              const WayFilter& keep_way) const;

private:
    struct Band {
        std::string buffer;
        uint64_t on_disk = 0;
    };
    fs::path band_path(long band) const;
    void append(long band, std::string_view record);
    void write_band(long band, Band& b);

    fs::path map_;
    uint64_t budget_;
    fs::path folder_;
    std::optional<ExitCleanup> remove_folder_;
    std::map<long, Band> bands_;
    uint64_t buffered_ = 0;
    uint64_t pois_ = 0, ways_ = 0;
    std::vector<uint64_t> poi_kind_uses_, way_kind_uses_;
};

}  // namespace tavro

// The map step both jobs call: the engine the user chose writes the .map.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/map_build.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_spill.hpp"
#include "mapfile/map_writer.hpp"

namespace tavro {

// "osmosis" or "native"; nothing for anything else.
std::optional<MapEngine> parse_map_engine(std::string_view text);
std::string map_engine_text(MapEngine engine);

// What a map is written from: the OSM document and its gzip copy, and for a
// conversion its split products (the built-in writer reads those instead).
struct MapSource {
    fs::path osm, osm_gz;
    const LineCollection* lines = nullptr;
    const std::vector<CenterPoint>* centers = nullptr;
};

// Writes `map` with the built-in writer: logs "[MAP] 내장 작성기: {map}",
// reads the split products when `source` has them, else its OSM document,
// applies the display zoom's tag mapping, checks the written header and logs
// "[OK] MAP 생성: {map}". The older map stays until the new one is complete.
// The data waits on disk, beside the map, when it outgrows `memory_bytes`;
// the tiles written are reported to `progress`.
void write_native_map(const MapSource& source, const fs::path& map, const BBox& bbox,
                      const PreparedZoom& zoom, const LogFn& log_fn,
                      const TileProgress& progress = {},
                      uint64_t memory_bytes = DEFAULT_MAP_MEMORY_BYTES);

// A merged OSM document `osm` written as `map` by the built-in writer, read
// once: the display zoom is prepared as prepare_tag_mapping() does (for
// "auto" from the document's median way size, measured during the same
// read), then the map is written as write_native_map() does; what is read
// goes to disk beside the map as it outgrows `memory_bytes`. Returns the
// prepared zoom.
PreparedZoom write_native_map_of_document(const fs::path& osm, const fs::path& map,
                                          const BBox& bbox, const MinZoom& min_zoom,
                                          const LogFn& log_fn, const TileProgress& progress = {},
                                          uint64_t memory_bytes = DEFAULT_MAP_MEMORY_BYTES);

// One map from the split products of many files: each file's lines and
// label points go to disk beside the map as they are added, so that only
// one file's split is in memory at a time; write() then makes the map.
// With `levels`, every file's points and lines carry the zoom it shows from
// (LEVEL_KEY), told once the file is read: its zoom may depend on all of it.
class OneMapBuilder {
public:
    explicit OneMapBuilder(const fs::path& map, uint64_t memory_bytes = DEFAULT_MAP_MEMORY_BYTES,
                           bool levels = false);
    // A file's products come next, in one piece or range by range; should
    // the file fail, drop_file() takes back what it added.
    void start_file();
    void drop_file();
    // With levels: the file whose products came since start_file() shows
    // from `zoom`. Every file added must be given its zoom before write().
    void set_file_level(int zoom);
    // Adds products of the current file; on failure nothing of them stays.
    void add(const LineCollection& lines, const std::vector<CenterPoint>& centers);
    // Writes the map of `bbox` with the display zoom `zoom` (with levels:
    // prepare_level_mapping()'s, of every zoom given) as write_native_map()
    // does, and removes the data on disk.
    void write(const BBox& bbox, const PreparedZoom& zoom, const LogFn& log_fn,
               const TileProgress& progress = {});
    // The folder the data waits in; empty until the first file.
    const fs::path& spill_folder() const { return spill_.folder(); }

private:
    fs::path map_;
    MapData data_;
    MapSpill spill_;
    std::optional<MapSpill::Mark> file_start_;
    std::optional<MapData> file_tables_;
    uint64_t centers_in_file_ = 0;  // points the file has handed over so far
    bool levels_ = false;
    bool broken_ = false;
};

// A written map read back as a map application reads it: `problem` empty
// when it reads, else what is wrong; `hint`, when not empty, a line on what
// would have made a readable map.
struct MapReadBack {
    std::string problem, hint;
};

// A map Osmosis wrote, read back tile by tile as the reader reads it; for a
// line or ring of more nodes than the format holds, the hint names the
// built-in writer, which cuts lines and thins rings to fit.
MapReadBack read_back_osmosis_map(const fs::path& map, const BBox& bbox);

// Writes `map` with `engine`: Osmosis reads `source.osm_gz` (run_mapsforge),
// and its map is read back with read_back_osmosis_map() before the older map
// is let go; the built-in writer as write_native_map(). Logs the engine's
// lines and "[OK] MAP 생성: ..."; throws Error with no new map left.
void write_map(MapEngine engine, const RunEnvironment& env, const MapSource& source,
               const fs::path& map, const BBox& bbox, const PreparedZoom& zoom,
               const LogFn& log_fn, const TileProgress& progress = {});

// "[INFO] bbox(minLat,minLon,maxLat,maxLon) = " and the box: a conversion's
// widened box in the log.
inline constexpr const char* MAP_BOX_LINE = "bbox(minLat,minLon,maxLat,maxLon) = ";

// The last steps of every map, the same for each job and engine.
struct MapFinish {
    fs::path map;
    BBox box;  // widened by the margin
    // The [INFO] line's text before the box.
    std::string box_line = MAP_BOX_LINE;
    // Whether the tag-mapping file stays beside the map once it is made.
    bool keep_mapping = true;
};

// Finishes a map, in this order: checks its box (check_map_box: a box no
// map can hold stops here, before the map is touched), logs it, calls
// `before_zoom` (the caller's lines that come between; may be empty),
// prepares the display zoom with `zoom_of` (its tag-mapping file; empty: no
// zoom of its own), has `write` write the map with it (an engine, which
// keeps the older map until the new one is complete; the built-in writer
// reading a merged document settles the zoom itself as it reads), writes the
// render theme beside the map for a zoom or levels, and removes the tag
// mapping unless kept. Returns the zoom the map was written with.
PreparedZoom finish_map(const MapFinish& finish, const LogFn& log_fn,
                        const std::function<void()>& before_zoom,
                        const std::function<PreparedZoom()>& zoom_of,
                        const std::function<void(PreparedZoom&)>& write);

}  // namespace tavro

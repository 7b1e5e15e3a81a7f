// The zoom level from which a map shows its outlines (highway=path) and its
// labels (place=locality). The map-writer's own tag mapping shows them only
// from zoom 14 and 13; a tag-mapping file of ours can lower that.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/common.hpp"
#include "conversion/geojson.hpp"

namespace tavro {

inline constexpr int MIN_ZOOM_LEVEL = 0;
inline constexpr int MAX_ZOOM_LEVEL = 21;
// The range `auto` picks from: provinces at 5, parcels at 14.
inline constexpr int AUTO_ZOOM_LOW = 5;
inline constexpr int AUTO_ZOOM_HIGH = 14;

struct MinZoom {
    enum class Kind { Default, Fixed, Auto };
    Kind kind = Kind::Default;
    int level = 0;  // Fixed only

    static MinZoom fixed(int level) { return {Kind::Fixed, level}; }
    static MinZoom automatic() { return {Kind::Auto, 0}; }
    bool operator==(const MinZoom&) const = default;
};

// "default", "auto" or a whole number 0 to 21; nothing for anything else.
std::optional<MinZoom> parse_min_zoom(std::string_view text);
std::string min_zoom_text(const MinZoom& z);

// The median, over polygons, of the larger side of each polygon's box in
// metres (on the sphere, at the box's middle latitude). Non-finite positions
// are left out; nothing when no polygon has a finite position.
std::optional<double> median_polygon_size_m(const LineCollection& lines);
// Each polygon's size as median_polygon_size_m() takes it, for a median
// over many files.
std::vector<double> polygon_sizes_m(const LineCollection& lines);

// The zoom at which `size_m` at latitude `lat` spans about 12 pixels of a
// 256-pixel tile (about 32 pixels on a phone's screen), clamped to
// AUTO_ZOOM_LOW..AUTO_ZOOM_HIGH.
int auto_zoom_for_size(double size_m, double lat);

// The "[AUTO] 표시 줌: ..." line for a zoom picked from the data.
LogLine auto_zoom_log_line(int zoom, double size_m);

// The zoom `auto` picks for polygons of these sizes at latitude `lat`, as
// prepare_tag_mapping() picks it for one file's map; none without sizes.
std::optional<int> auto_zoom_of(std::vector<double> sizes, double lat);

// Levels in one map of many files: under `auto` each element carries the
// zoom its file shows from as the tag LEVEL_KEY ("tavro:zoom=8"), which the
// map's tag mapping shows from that zoom and its theme draws by level.
inline constexpr const char* LEVEL_KEY = "tavro:zoom";
std::string level_tag(int zoom);
// "[AUTO] 표시 줌: 8 (sigungu.shp)": the zoom a file of one map shows from.
LogLine file_zoom_log_line(int zoom, const std::string& file);

// The map-writer's default tag mapping with `zoom-appear` of highway=path and
// place=locality set to `zoom`.
std::string tag_mapping_text(int zoom);

// The tag mapping of one map with levels (`levels` ascending, not empty):
// tag_mapping_text() of the finest level, and LEVEL_KEY=N shown from N for
// points and ways, so that each element shows from its own file's zoom.
std::string tag_mapping_text(const std::vector<int>& levels);

// The tag-mapping file of a map: beside it, named from its base name.
fs::path tag_mapping_path(const fs::path& map_path);

// Writes `text` to `path` (replaced only once complete).
void write_tag_mapping(const fs::path& path, const std::string& text);

// The median way size of an OSM file: every way's box over its nodes, as
// median_polygon_size_m() does for split polygons. Used for merged documents.
std::optional<double> median_way_size_m(const fs::path& osm_path);

// The larger side of a lon/lat box in metres, as the sizes above measure it.
double box_size_m(double min_lon, double min_lat, double max_lon, double max_lat);
// The size of the box of a way's positions (lat, lon, lat, lon, ... in
// degrees); none for a way without one.
std::optional<double> way_size_m(const std::vector<double>& lat_lon);
// The median of `sizes` as the functions above take it; none when empty.
std::optional<double> median_size(std::vector<double> sizes);

// A display zoom resolved for one map: the tag-mapping file to hand to the
// map-writer (empty for its own) and the zoom, when not the default.
struct PreparedZoom {
    fs::path tag_conf_file;
    std::optional<int> level;  // with levels: the finest of them
    std::vector<int> levels{};  // one map with levels: its files' zooms, ascending
};

// Resolves `z` for one map: Default gives an empty result and writes
// nothing; Fixed and Auto write the tag-mapping file beside `map_path` and
// return its path with the zoom. Auto calls `size_m` for the data's median
// polygon size, logs the "[AUTO] " line, and keeps the defaults when there
// is no size. `lat` is the latitude the size is measured at (the middle of
// the map's box).
PreparedZoom prepare_tag_mapping(const MinZoom& z, const fs::path& map_path,
                                 const std::function<std::optional<double>()>& size_m, double lat,
                                 const LogFn& log_fn);

// One map whose files show from the zooms `levels` (any order, repeats
// allowed, not empty): writes the tag mapping of the distinct levels beside
// `map_path` and returns it with them.
PreparedZoom prepare_level_mapping(std::vector<int> levels, const fs::path& map_path);

}  // namespace tavro

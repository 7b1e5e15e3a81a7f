// What a map file is written from: the points and ways a tag mapping keeps,
// held compactly (micro-degree coordinates, names in one text) so that a
// million parcels fit in a few hundred megabytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "conversion/common.hpp"
#include "conversion/geojson.hpp"
#include "conversion/osm_positions.hpp"
#include "mapfile/tag_rules.hpp"

namespace tavro {

using OsmTags = std::vector<std::pair<std::string_view, std::string_view>>;

// A piece of text in MapData::texts: a 40-bit offset and a 24-bit length;
// length 0 is no text. The length BORROWED marks the name of the label point
// whose index is the offset.
struct TextRef {
    static constexpr uint32_t BORROWED = 0xffffff;
    uint64_t bits = 0;
    uint64_t off() const { return bits >> 24; }
    uint32_t len() const { return uint32_t(bits & 0xffffff); }
};

// The kept tags of an element, their zoom and layer; shared by all elements
// with the same ones.
struct ElementKind {
    std::vector<uint32_t> tags;  // indexes into MapData::poi_tags or way_tags
    int zoom = 0;
    int layer = 0;
    bool area = false;  // ways only: a closed way of an area tag stays a polygon
    bool labeled = false;  // ways only: an area that carries a label position (buildings)
    bool operator==(const ElementKind&) const = default;
};

// Texts of a point or a way that few of them have, kept aside.
struct PoiExtra {
    TextRef house_number;
    int32_t elevation = 0;
    bool has_elevation = false;
};
struct WayExtra {
    TextRef name, house_number, ref;
};

struct MapPoi {
    int32_t lat, lon;  // micro-degrees
    uint32_t kind;
    uint32_t extra;  // 1 + its index in MapData::poi_extras; 0: none
    TextRef name;
    uint32_t id_hash = 0;  // poi_id_hash() of its node id: its place in a tile
};

// The order key of a point with OSM node id `id` within a tile: points of a
// tile and zoom row are written by this hash modulo the tile's table size,
// as the map-writer's node table holds them, then in the order they came.
uint32_t poi_id_hash(int64_t id);

struct MapWay {
    uint64_t first;  // index of its first position in MapData::coords, or in
                     // MapData::lines when borrowed
    uint32_t count : 31;
    uint32_t borrowed : 1;
    uint32_t kind;
    uint32_t extra;  // 1 + its index in MapData::way_extras; 0: none
};

struct MapData {
    TagRules rules;
    std::vector<std::string> poi_tags, way_tags;  // "key=value"
    std::unordered_map<std::string, uint32_t> poi_tag_ids, way_tag_ids;
    std::vector<ElementKind> poi_kinds, way_kinds;
    std::vector<MapPoi> pois;
    std::vector<MapWay> ways;
    std::vector<PoiExtra> poi_extras;
    std::vector<WayExtra> way_extras;
    std::vector<int32_t> coords;  // lat0, lon0, lat1, lon1, ...
    // The conversion's lines, whose positions borrowed ways read in place
    // rather than keep a copy; they must outlive the data.
    const LineCollection* lines = nullptr;
    // Likewise the conversion's label points, whose names borrowed texts are.
    const std::vector<CenterPoint>* centers = nullptr;
    std::string texts;
};

// A text of `d`, borrowed or its own.
std::string_view text_of(const MapData& d, TextRef t);
const PoiExtra& extra_of(const MapData& d, const MapPoi& p);
const WayExtra& extra_of(const MapData& d, const MapWay& w);

// Position `k` of way `w` in micro-degrees.
inline void way_position(const MapData& d, const MapWay& w, uint64_t k, int32_t& lat,
                         int32_t& lon) {
    if (w.borrowed) {
        const double* p = d.lines->position(w.first + k);
        lat = to_micro(p[1]);
        lon = to_micro(p[0]);
    } else {
        lat = d.coords[2 * (w.first + k)];
        lon = d.coords[2 * (w.first + k) + 1];
    }
}

// Adds a point or a way when the mapping keeps one of its tags; returns
// whether it did. Way positions are micro-degree lat/lon pairs. Throws
// Error for an element with more tags kept than the format holds (15).
bool add_poi(MapData& data, double lat, double lon, const OsmTags& tags, int64_t id = 0);
bool add_way(MapData& data, const std::vector<int32_t>& lat_lon_micro, const OsmTags& tags);

// The conversion's products, as its OSM document has them: each label point
// a place=locality node with its trimmed name (or "(no_name)"), each
// boundary line of two or more positions a highway=path way. The ways read
// their positions from `lines` and the points their names from `centers`,
// which must outlive `data`. `first_center` is the index in its file's
// document of the first point (a file handed over range by range). `more`
// are tags every point and line carries besides (a level of one map).
void add_lines_and_centers(MapData& data, const LineCollection& lines,
                           const std::vector<CenterPoint>& centers, uint64_t first_center = 0,
                           const OsmTags& more = {});

// Renames the kept tag `from` ("key=value") of points and ways to `to`; the
// elements that had `from` have `to` instead, merged with the elements that
// had it already. Nothing changes where no element has `from`.
void rename_tag(MapData& data, const std::string& from, const std::string& to);

// Every node and way of an OSM XML file (plain or gzip), streamed. With
// `way_sizes_m`, also every way's size there as median_way_size_m() takes it
// (the box of its nodes found, whatever its tags). `after_each` runs after
// every point and way kept: where the data may go to disk as it grows.
void add_osm_file(MapData& data, const fs::path& osm_path,
                  std::vector<double>* way_sizes_m = nullptr,
                  const std::function<void()>& after_each = {});

// Replaces the data's tag mapping by one that keeps the same tags and only
// shows them from other zoom levels (a display zoom's): the zoom of every
// element follows.
void set_tag_rules(MapData& data, TagRules rules);

}  // namespace tavro

#include "mapfile/map_data.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "conversion/display_zoom.hpp"
#include "conversion/osm_positions.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

// Keys whose closed ways are areas, and the explicit area=yes.
bool is_area_tag(std::string_view key, std::string_view value) {
    static constexpr std::string_view AREA_KEYS[] = {
        "amenity", "building", "landuse",  "leisure", "natural",       "aeroway", "military",
        "tourism", "historic", "man_made", "sport",   "waterway_area", "place"};
    if (key == "area") return value == "yes";
    return std::find(std::begin(AREA_KEYS), std::end(AREA_KEYS), key) != std::end(AREA_KEYS);
}

TextRef add_text(MapData& data, std::string_view s) {
    if (s.empty()) return {};
    if (s.size() >= TextRef::BORROWED || data.texts.size() >= (uint64_t(1) << 40))
        throw Error("지도에 넣을 글자가 너무 깁니다: " + std::string(s.substr(0, 40)) + "...");
    TextRef ref{uint64_t(data.texts.size()) << 24 | s.size()};
    data.texts.append(s);
    return ref;
}

uint32_t tag_id(std::vector<std::string>& names, std::unordered_map<std::string, uint32_t>& ids,
                const std::string& tag) {
    auto [it, added] = ids.emplace(tag, uint32_t(names.size()));
    if (added) names.push_back(tag);
    return it->second;
}

uint32_t kind_id(std::vector<ElementKind>& kinds, ElementKind&& kind) {
    // Few distinct kinds in practice: the last ones are the likeliest.
    for (size_t i = kinds.size(); i-- > 0 && i + 64 >= kinds.size();)
        if (kinds[i] == kind) return uint32_t(i);
    auto it = std::find(kinds.begin(), kinds.end(), kind);
    if (it != kinds.end()) return uint32_t(it - kinds.begin());
    kinds.push_back(std::move(kind));
    return uint32_t(kinds.size() - 1);
}

struct Special {
    std::string_view name, house_number, ref, ele;
    int layer = 0;
};

// The kept tags of an element; false when none of them shows.
bool map_tags(const std::unordered_map<std::string, TagRule>& rules,
              std::vector<std::string>& names, std::unordered_map<std::string, uint32_t>& ids,
              const OsmTags& tags, ElementKind& kind, Special& special) {
    kind.zoom = 127;
    bool shown = false;
    std::string key;
    for (const auto& [k, v] : tags) {
        if (k == "name") {
            special.name = v;
        } else if (k == "addr:housenumber") {
            special.house_number = v;
        } else if (k == "ref") {
            special.ref = v;
        } else if (k == "ele") {
            special.ele = v;
        } else if (k == "layer") {
            int layer = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), layer);
            if (ec == std::errc() && p == v.data() + v.size())
                special.layer = std::clamp(layer, -5, 10);
        } else {
            key.assign(k).append("=").append(v);
            auto it = rules.find(key);
            if (it == rules.end()) continue;
            const uint32_t id = tag_id(names, ids, it->second.tag);
            if (std::find(kind.tags.begin(), kind.tags.end(), id) == kind.tags.end())
                kind.tags.push_back(id);
            if (it->second.renderable) {
                shown = true;
                kind.zoom = std::min(kind.zoom, it->second.zoom);
            }
            if (is_area_tag(k, v)) kind.area = true;
        }
    }
    kind.layer = special.layer;
    return shown && kind.tags.size() <= 15;
}

}  // namespace

void set_tag_rules(MapData& data, TagRules rules) {
    auto retune = [](std::vector<ElementKind>& kinds, const std::vector<std::string>& names,
                     const std::unordered_map<std::string, TagRule>& table) {
        for (ElementKind& k : kinds) {
            int zoom = 127;
            for (uint32_t t : k.tags) {
                auto it = table.find(names[t]);
                if (it != table.end() && it->second.renderable)
                    zoom = std::min(zoom, it->second.zoom);
            }
            if (zoom != 127) k.zoom = zoom;
        }
    };
    retune(data.poi_kinds, data.poi_tags, rules.poi);
    retune(data.way_kinds, data.way_tags, rules.way);
    data.rules = std::move(rules);
}

std::string_view text_of(const MapData& d, TextRef t) {
    if (t.len() == TextRef::BORROWED) return (*d.centers)[t.off()].name;
    return {d.texts.data() + t.off(), t.len()};
}

const PoiExtra& extra_of(const MapData& d, const MapPoi& p) {
    static const PoiExtra none;
    return p.extra ? d.poi_extras[p.extra - 1] : none;
}

const WayExtra& extra_of(const MapData& d, const MapWay& w) {
    static const WayExtra none;
    return w.extra ? d.way_extras[w.extra - 1] : none;
}

bool add_poi(MapData& data, double lat, double lon, const OsmTags& tags) {
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180)
        return false;
    ElementKind kind;
    Special special;
    if (!map_tags(data.rules.poi, data.poi_tags, data.poi_tag_ids, tags, kind, special))
        return false;
    kind.area = false;
    PoiExtra extra{add_text(data, special.house_number)};
    if (!special.ele.empty()) {
        double ele = 0;
        if (parse_double(special.ele, ele) && std::isfinite(ele)) {
            extra.elevation = int32_t(std::lround(ele));
            extra.has_elevation = true;
        }
    }
    MapPoi poi{to_micro(lat), to_micro(lon), kind_id(data.poi_kinds, std::move(kind)), 0,
               add_text(data, special.name)};
    if (extra.house_number.len() || extra.has_elevation) {
        data.poi_extras.push_back(extra);
        poi.extra = uint32_t(data.poi_extras.size());
    }
    data.pois.push_back(poi);
    return true;
}

bool add_way(MapData& data, const std::vector<int32_t>& lat_lon, const OsmTags& tags) {
    if (lat_lon.size() < 4) return false;
    ElementKind kind;
    Special special;
    if (!map_tags(data.rules.way, data.way_tags, data.way_tag_ids, tags, kind, special))
        return false;
    const size_t n = lat_lon.size();
    const bool closed = n >= 8 && lat_lon[0] == lat_lon[n - 2] && lat_lon[1] == lat_lon[n - 1];
    kind.area = kind.area && closed;
    MapWay way{data.coords.size() / 2, uint32_t(n / 2), 0, kind_id(data.way_kinds, std::move(kind)),
               0};
    const WayExtra extra{add_text(data, special.name), add_text(data, special.house_number),
                         add_text(data, special.ref)};
    if (extra.name.len() || extra.house_number.len() || extra.ref.len()) {
        data.way_extras.push_back(extra);
        way.extra = uint32_t(data.way_extras.size());
    }
    data.coords.insert(data.coords.end(), lat_lon.begin(), lat_lon.end());
    data.ways.push_back(way);
    return true;
}

void add_lines_and_centers(MapData& data, const LineCollection& lines,
                           const std::vector<CenterPoint>& centers) {
    // Sized once: growing by doubling would hold up to twice the elements
    // for a moment.
    data.pois.reserve(data.pois.size() + centers.size());
    data.ways.reserve(data.ways.size() + lines.line_count());
    // Every point has the same tags but its name: their kind is found once,
    // and a name that needs no trimming is read in place.
    const bool borrow = !data.centers || data.centers == &centers;
    if (borrow) data.centers = &centers;
    std::optional<uint32_t> place_kind;
    for (size_t i = 0; i < centers.size(); ++i) {
        const CenterPoint& c = centers[i];
        std::string name = trim(c.name);
        if (name.empty()) name = "(no_name)";
        if (!place_kind) {
            ElementKind kind;
            Special special;
            if (!map_tags(data.rules.poi, data.poi_tags, data.poi_tag_ids,
                          {{"place", "locality"}, {"name", name}, {"source", "polygon_center"}},
                          kind, special))
                break;
            kind.area = false;
            place_kind = kind_id(data.poi_kinds, std::move(kind));
        }
        if (!std::isfinite(c.lat) || !std::isfinite(c.lon) || std::fabs(c.lat) > 90 ||
            std::fabs(c.lon) > 180)
            continue;
        const TextRef ref = borrow && name == c.name && i < (uint64_t(1) << 40)
                                ? TextRef{uint64_t(i) << 24 | TextRef::BORROWED}
                                : add_text(data, name);
        data.pois.push_back({to_micro(c.lat), to_micro(c.lon), *place_kind, 0, ref});
    }
    const OsmTags path = {{"highway", "path"}};
    // Every line has the same tags: their kind is found once, and a line of
    // finite positions is read in place.
    ElementKind kind;
    Special special;
    const bool shown =
        map_tags(data.rules.way, data.way_tags, data.way_tag_ids, path, kind, special);
    if (!shown) return;
    const bool in_place = !kind.area && (!data.lines || data.lines == &lines);
    const uint32_t path_kind = kind_id(data.way_kinds, std::move(kind));
    if (in_place) data.lines = &lines;
    std::vector<int32_t> way;
    for (size_t l = 0; l < lines.line_count(); ++l) {
        const uint64_t first = lines.line_start[l], end = lines.line_start[l + 1];
        if (end - first < 2) continue;
        bool finite = true;
        for (uint64_t i = first; i < end && finite; ++i) {
            const double* p = lines.position(i);
            finite = std::isfinite(p[0]) && std::isfinite(p[1]);
        }
        if (in_place && finite) {
            data.ways.push_back({first, uint32_t(end - first), 1, path_kind, 0});
            continue;
        }
        way.clear();
        for (uint64_t i = first; i < end; ++i) {
            const double* p = lines.position(i);
            if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
            way.push_back(to_micro(p[1]));
            way.push_back(to_micro(p[0]));
        }
        add_way(data, way, path);
    }
}

namespace {

OsmTags view_of(const OsmTextTags& tags) {
    OsmTags view;
    for (const auto& [k, v] : tags) view.emplace_back(k, v);
    return view;
}

}  // namespace

void add_osm_file(MapData& data, const fs::path& osm_path, std::vector<double>* way_sizes_m) {
    auto node = [&](double lat, double lon, const OsmTextTags& tags) {
        if (!tags.empty()) add_poi(data, lat, lon, view_of(tags));
    };
    if (!way_sizes_m) {
        // Positions held in micro-degrees, as the map keeps them.
        read_osm_positions<int32_t>(osm_path, {node, [&](const OsmWayNodes<int32_t>& way,
                                                         const OsmTextTags& tags) {
                                                   if (way.complete)
                                                       add_way(data, way.lat_lon, view_of(tags));
                                               }});
        return;
    }
    std::vector<int32_t> micro;
    read_osm_positions<double>(
        osm_path, {node, [&](const OsmWayNodes<double>& way, const OsmTextTags& tags) {
                       if (way.complete) {
                           micro.clear();
                           for (double v : way.lat_lon) micro.push_back(to_micro(v));
                           add_way(data, micro, view_of(tags));
                       }
                       if (auto size = way_size_m(way.lat_lon)) way_sizes_m->push_back(*size);
                   }});
}

}  // namespace tavro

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

// Whether `s` is one of `list`, whatever the letter case.
template <size_t N>
bool one_of_nocase(std::string_view s, const std::string_view (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view t) { return equals_nocase(s, t); });
}

// Whether a closed way with these tags is an area, as the map-writer decides
// it, keys and values compared whatever their letter case: the first area=*
// of yes/y/true or no/n/false (other values are passed over) or tag of an
// area key settles it, and otherwise a linear tag (a road, a barrier, a rail
// track) makes it a line.
bool closed_way_is_area(const OsmTags& tags) {
    static constexpr std::string_view AREA_KEYS[] = {"aeroway", "amenity", "building",
                                                     "landuse", "leisure", "natural"};
    static constexpr std::string_view LINEAR_RAILWAYS[] = {
        "construction", "light_rail", "monorail", "narrow_gauge",
        "preserved",    "rail",       "subway",   "tram"};
    static constexpr std::string_view YES[] = {"yes", "y", "true"};
    static constexpr std::string_view NO[] = {"no", "n", "false"};
    bool area = true;
    for (const auto& [k, v] : tags) {
        if (equals_nocase(k, "area")) {
            if (one_of_nocase(v, YES)) return true;
            if (one_of_nocase(v, NO)) return false;
            continue;
        }
        if (one_of_nocase(k, AREA_KEYS)) return true;
        if (equals_nocase(k, "highway") || equals_nocase(k, "barrier") ||
            (equals_nocase(k, "railway") && one_of_nocase(v, LINEAR_RAILWAYS)))
            area = false;
    }
    return area;
}

// An elevation as the map-writer reads one: metres as a whole or decimal
// number (a comma taken as the point, the letter m ignored), cut to whole
// metres as a 16-bit value; none from 9000 m up, and 0 is none.
std::optional<int32_t> parse_elevation(std::string_view text) {
    std::string t;
    for (char c : text)
        if (c != 'm') t.push_back(c == ',' ? '.' : c);
    size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
    const size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == digits) return std::nullopt;
    if (i < t.size() && t[i] == '.') {
        const size_t fraction = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == fraction) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    double v = 0;
    if (!parse_double(t, v) || !std::isfinite(v) || v >= 9000) return std::nullopt;
    const int64_t whole = std::clamp<double>(std::trunc(v), INT32_MIN, INT32_MAX);
    const auto metres = int16_t(uint16_t(uint64_t(whole) & 0xffff));
    if (metres == 0) return std::nullopt;
    return metres;
}

// A layer as a 32-bit whole number with an optional sign, kept within -5..5.
std::optional<int> parse_layer(std::string_view v) {
    if (!v.empty() && v[0] == '+') {
        v.remove_prefix(1);
        if (v.empty() || v[0] == '-') return std::nullopt;
    }
    int32_t layer = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), layer);
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    return std::clamp(layer, -5, 5);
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
    bool has_name = false;
    int layer = 0;
};

constexpr size_t MAX_TAGS = 15;  // what the format's tag count holds

// The kept tags of an element; false when none of them shows. The keys
// that fill the format's own fields (name, house number, ref, ele, layer)
// are read whatever their letter case, and piste:name is the name of an
// element without a name tag. Throws Error when more are kept than the
// format holds.
bool map_tags(const std::unordered_map<std::string, TagRule>& rules,
              std::vector<std::string>& names, std::unordered_map<std::string, uint32_t>& ids,
              const OsmTags& tags, ElementKind& kind, Special& special) {
    bool force_line = false;
    std::vector<const TagRule*> matched;
    std::string key;
    for (const auto& [k, v] : tags) {
        if (equals_nocase(k, "name")) {
            special.name = v;
            special.has_name = true;
        } else if (equals_nocase(k, "piste:name")) {
            if (!special.has_name) special.name = v;
            special.has_name = true;
        } else if (equals_nocase(k, "addr:housenumber")) {
            special.house_number = v;
        } else if (equals_nocase(k, "ref")) {
            special.ref = v;
        } else if (equals_nocase(k, "ele")) {
            special.ele = v;
        } else if (equals_nocase(k, "layer")) {
            if (const auto layer = parse_layer(v)) special.layer = *layer;
        } else {
            key.assign(k).append("=").append(v);
            auto it = rules.find(key);
            if (it == rules.end()) continue;
            const uint32_t id = tag_id(names, ids, it->second.tag);
            if (std::find(kind.tags.begin(), kind.tags.end(), id) == kind.tags.end()) {
                kind.tags.push_back(id);
                matched.push_back(&it->second);
            }
            force_line = force_line || it->second.force_line;
            if (k == "building") kind.labeled = true;
        }
    }
    kind.zoom = element_zoom(matched);
    kind.layer = special.layer;
    kind.area = !force_line && closed_way_is_area(tags);
    if (kind.zoom == 127) return false;
    if (kind.tags.size() > MAX_TAGS) {
        std::string list;
        for (uint32_t t : kind.tags) list += (list.empty() ? "" : ", ") + names[t];
        throw Error("지도에 쓸 태그가 " + std::to_string(MAX_TAGS) + "개를 넘는 요소가 있습니다 (" +
                    std::to_string(kind.tags.size()) + "개: " + list + ")");
    }
    return true;
}

}  // namespace

void set_tag_rules(MapData& data, TagRules rules) {
    auto retune = [](std::vector<ElementKind>& kinds, const std::vector<std::string>& names,
                     const std::unordered_map<std::string, TagRule>& table) {
        for (ElementKind& k : kinds) {
            std::vector<const TagRule*> matched;
            for (uint32_t t : k.tags) {
                auto it = table.find(names[t]);
                if (it != table.end()) matched.push_back(&it->second);
            }
            const int zoom = element_zoom(matched);
            if (zoom != 127) k.zoom = zoom;
        }
    };
    retune(data.poi_kinds, data.poi_tags, rules.poi);
    retune(data.way_kinds, data.way_tags, rules.way);
    data.rules = std::move(rules);
}

uint32_t poi_id_hash(int64_t id) {
    // The node's hash (31 + the folded 64-bit id) spread as the table spreads it.
    const uint32_t folded = uint32_t(uint64_t(id) ^ (uint64_t(id) >> 32));
    const uint32_t h = 31u + folded;
    return h ^ (h >> 16);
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

bool add_poi(MapData& data, double lat, double lon, const OsmTags& tags, int64_t id) {
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180)
        return false;
    ElementKind kind;
    Special special;
    if (!map_tags(data.rules.poi, data.poi_tags, data.poi_tag_ids, tags, kind, special))
        return false;
    kind.area = kind.labeled = false;
    PoiExtra extra{add_text(data, special.house_number)};
    if (const auto ele = parse_elevation(special.ele)) {
        extra.elevation = *ele;
        extra.has_elevation = true;
    }
    MapPoi poi{to_micro(lat), to_micro(lon), kind_id(data.poi_kinds, std::move(kind)), 0,
               add_text(data, special.name), poi_id_hash(id)};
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
    kind.labeled = kind.labeled && kind.area;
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
                           const std::vector<CenterPoint>& centers, uint64_t first_center,
                           const OsmTags& more) {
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
            OsmTags tags = {{"place", "locality"}, {"name", name}, {"source", "polygon_center"}};
            tags.insert(tags.end(), more.begin(), more.end());
            if (!map_tags(data.rules.poi, data.poi_tags, data.poi_tag_ids, tags, kind, special))
                break;
            kind.area = kind.labeled = false;
            place_kind = kind_id(data.poi_kinds, std::move(kind));
        }
        if (!std::isfinite(c.lat) || !std::isfinite(c.lon) || std::fabs(c.lat) > 90 ||
            std::fabs(c.lon) > 180)
            continue;
        const TextRef ref = borrow && name == c.name && i < (uint64_t(1) << 40)
                                ? TextRef{uint64_t(i) << 24 | TextRef::BORROWED}
                                : add_text(data, name);
        // Numbered -1, -2, ... as in the conversion's OSM document.
        data.pois.push_back({to_micro(c.lat), to_micro(c.lon), *place_kind, 0, ref,
                             poi_id_hash(-int64_t(first_center + i) - 1)});
    }
    OsmTags path = {{"highway", "path"}};
    path.insert(path.end(), more.begin(), more.end());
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

void rename_tag(MapData& data, const std::string& from, const std::string& to) {
    auto rename = [&](std::vector<std::string>& names,
                      std::unordered_map<std::string, uint32_t>& ids,
                      std::vector<ElementKind>& kinds) {
        const auto found = ids.find(from);
        if (found == ids.end() || from == to) return;
        const uint32_t old = found->second;
        ids.erase(found);
        const auto other = ids.find(to);
        if (other == ids.end()) {
            names[old] = to;
            ids.emplace(to, old);
            return;
        }
        // `to` is kept already: its id takes the place of `from`'s, and the
        // ids after `from`'s move down by one.
        const uint32_t keep = other->second;
        auto moved = [old](uint32_t id) { return id > old ? id - 1 : id; };
        for (ElementKind& k : kinds)
            for (uint32_t& id : k.tags) id = moved(id == old ? keep : id);
        for (auto& entry : ids) entry.second = moved(entry.second);
        names.erase(names.begin() + old);
    };
    rename(data.poi_tags, data.poi_tag_ids, data.poi_kinds);
    rename(data.way_tags, data.way_tag_ids, data.way_kinds);
}

namespace {

OsmTags view_of(const OsmTextTags& tags) {
    OsmTags view;
    for (const auto& [k, v] : tags) view.emplace_back(k, v);
    return view;
}

}  // namespace

void add_osm_file(MapData& data, const fs::path& osm_path, std::vector<double>* way_sizes_m,
                  const std::function<void()>& after_each) {
    auto kept = [&] {
        if (after_each) after_each();
    };
    auto node = [&](int64_t id, double lat, double lon, const OsmTextTags& tags) {
        if (tags.empty()) return;
        add_poi(data, lat, lon, view_of(tags), id);
        kept();
    };
    if (!way_sizes_m) {
        // Positions held in micro-degrees, as the map keeps them.
        read_osm_positions<int32_t>(osm_path, {node, [&](const OsmWayNodes<int32_t>& way,
                                                         const OsmTextTags& tags) {
                                                   if (!way.complete) return;
                                                   add_way(data, way.lat_lon, view_of(tags));
                                                   kept();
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
                       if (way.complete) kept();
                   }});
}

}  // namespace tavro

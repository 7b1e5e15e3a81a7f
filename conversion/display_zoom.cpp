/*
 * Picks the zoom from which a map shows its outlines and labels, and writes the tag-mapping file
 * that tells the map-writer so. Polygon or way positions become boxes, boxes become sizes in
 * metres, and the median size becomes a zoom. That zoom is then written into a copy of the
 * embedded default mapping, which is saved beside the map. A map of many files instead gets one
 * mapping with an entry for each distinct level.
 */
#include "conversion/display_zoom.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <regex>
#include <unordered_map>

#include "conversion/osm_positions.hpp"
#include "platform/files.hpp"

namespace tavro {

// The map-writer's default tag mapping, embedded at build time.
extern const unsigned char MAPWRITER_TAG_MAPPING[];
extern const size_t MAPWRITER_TAG_MAPPING_SIZE;

namespace {

constexpr double EARTH_RADIUS_M = 6378137.0;
constexpr double PI = 3.14159265358979323846;
// Metres per pixel at zoom 0 on the equator, for 256-pixel tiles.
constexpr double ZOOM0_M_PER_PX = 2 * PI * EARTH_RADIUS_M / 256;
// Tile pixels the median polygon should span at the zoom where it appears:
// about 32 pixels on a phone's screen. Map viewers on phones draw a
// 256-pixel tile larger by the screen's density, about 2.6 times on a common
// phone, so 32 screen pixels are about 12 tile pixels. With it a national
// layer of municipalities (median box about 17 to 33 km) appears from zoom
// 6, one of provinces from 5 and Seoul's districts (6 km) from 8; at 32 tile
// pixels the municipalities would stay blank until zoom 7.
constexpr double TARGET_TILE_PX = 12;

double radians(double deg) { return deg * PI / 180; }

// Starts inverted, so the first finite position sets all four bounds at once; that is why empty()
// need look at longitudes alone. Check empty() before size_m(), as infinite bounds give no usable
// size.
struct Box {
    double min_lon = INFINITY, min_lat = INFINITY, max_lon = -INFINITY, max_lat = -INFINITY;
    void add(double lon, double lat) {
        if (!std::isfinite(lon) || !std::isfinite(lat)) return;
        min_lon = std::min(min_lon, lon);
        max_lon = std::max(max_lon, lon);
        min_lat = std::min(min_lat, lat);
        max_lat = std::max(max_lat, lat);
    }
    bool empty() const { return !(min_lon <= max_lon); }
    double size_m() const { return box_size_m(min_lon, min_lat, max_lon, max_lat); }
};

}  // namespace

// Degrees of longitude shrink with the cosine of the latitude, degrees of latitude do not. A box
// of 0.1 by 0.1 degrees at latitude 37 is about 8890 m wide and 11132 m high, so its size is
// 11132.
double box_size_m(double min_lon, double min_lat, double max_lon, double max_lat) {
    const double mid = radians((min_lat + max_lat) / 2);
    const double w = radians(max_lon - min_lon) * EARTH_RADIUS_M * std::cos(mid);
    const double h = radians(max_lat - min_lat) * EARTH_RADIUS_M;
    return std::max(std::fabs(w), std::fabs(h));
}

// Takes its own copy because nth_element reorders it. An even count gives the upper of the two
// middle values, not their mean: 1, 2, 3, 4 gives 3.
std::optional<double> median_size(std::vector<double> v) {
    if (v.empty()) return std::nullopt;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    return v[mid];
}

std::optional<MinZoom> parse_min_zoom(std::string_view text) {
    const std::string t = trim(text);
    if (t == "default") return MinZoom{};
    if (t == "auto") return MinZoom::automatic();
    int level = -1;
    const char* end = t.data() + t.size();
    auto [p, ec] = std::from_chars(t.data(), end, level);
    // The whole text must be used up, so "8.5" and "8px" are refused; a number too large for int
    // is refused through ec.
    if (t.empty() || ec != std::errc() || p != end) return std::nullopt;
    if (level < MIN_ZOOM_LEVEL || level > MAX_ZOOM_LEVEL) return std::nullopt;
    return MinZoom::fixed(level);
}

std::string min_zoom_text(const MinZoom& z) {
    switch (z.kind) {
        case MinZoom::Kind::Auto:
            return "auto";
        case MinZoom::Kind::Fixed:
            return std::to_string(z.level);
        case MinZoom::Kind::Default:
            break;
    }
    return "default";
}

std::optional<double> median_polygon_size_m(const LineCollection& lines) {
    return median_size(polygon_sizes_m(lines));
}

// A feature's lines are the range feature_start[f] to feature_start[f + 1], and a line's positions
// follow the same pattern in line_start. All lines of a feature share one box, so a group of
// islands counts as one polygon. Features without a finite position are skipped, so an index in
// the result need not be a feature's index.
std::vector<double> polygon_sizes_m(const LineCollection& lines) {
    std::vector<double> sizes;
    sizes.reserve(lines.feature_count());
    for (size_t f = 0; f < lines.feature_count(); ++f) {
        Box box;
        for (uint64_t l = lines.feature_start[f]; l < lines.feature_start[f + 1]; ++l)
            for (uint64_t i = lines.line_start[l]; i < lines.line_start[l + 1]; ++i) {
                const double* p = lines.position(i);
                box.add(p[0], p[1]);
            }
        if (!box.empty()) sizes.push_back(box.size_m());
    }
    return sizes;
}

// The size halves its share of pixels with each zoom step down, hence the log2. For 6000 m at
// latitude 37.5, a pixel at zoom 0 is about 124200 m, 12 of them are 1490000 m, the quotient is
// 248 and its log2 7.96, which rounds to 8. A size that is zero, negative or not finite gives
// AUTO_ZOOM_HIGH.
int auto_zoom_for_size(double size_m, double lat) {
    // The floor keeps the logarithm's argument above zero near the poles, where the cosine
    // approaches 0.
    const double m_per_px_z0 = ZOOM0_M_PER_PX * std::max(0.01, std::cos(radians(lat)));
    // At zoom z one pixel is m_per_px_z0 / 2^z metres.
    const double z = size_m > 0 && std::isfinite(size_m)
                         ? std::log2(TARGET_TILE_PX * m_per_px_z0 / size_m)
                         : double(AUTO_ZOOM_HIGH);
    // A size very close to zero can overflow the quotient to infinity, which lround() cannot turn
    // into an integer.
    if (!std::isfinite(z)) return AUTO_ZOOM_HIGH;
    return int(std::clamp(std::lround(z), long(AUTO_ZOOM_LOW), long(AUTO_ZOOM_HIGH)));
}

LogLine auto_zoom_log_line(int zoom, double size_m) {
    return {LogLevel::Auto, "표시 줌: " + std::to_string(zoom) + " (중앙 폴리곤 크기 " +
                                std::to_string(std::llround(size_m)) + " m)"};
}

std::optional<int> auto_zoom_of(std::vector<double> sizes, double lat) {
    const std::optional<double> size = median_size(std::move(sizes));
    if (!size) return std::nullopt;
    return auto_zoom_for_size(*size, lat);
}

std::string level_tag(int zoom) { return std::string(LEVEL_KEY) + "=" + std::to_string(zoom); }

LogLine file_zoom_log_line(int zoom, const std::string& file) {
    return {LogLevel::Auto, "표시 줌: " + std::to_string(zoom) + " (" + file + ")"};
}

std::string tag_mapping_text(int zoom) {
    const std::string base(reinterpret_cast<const char*>(MAPWRITER_TAG_MAPPING),
                           MAPWRITER_TAG_MAPPING_SIZE);
    // Every <osm-tag> element of highway=path or place=locality, wherever it
    // stands (place=locality is both a point and a way entry).
    static const std::regex element(R"(<osm-tag\b[^>]*>)");
    // Matches just the attribute, so the rest of the element stays as it was; an element without
    // zoom-appear is copied unchanged.
    static const std::regex zoom_attr(R"(zoom-appear\s*=\s*"[0-9]*")");
    const std::string wanted = "zoom-appear=\"" + std::to_string(zoom) + "\"";
    std::string out;
    out.reserve(base.size());
    auto last = base.cbegin();
    for (std::sregex_iterator it(base.begin(), base.end(), element), end; it != end; ++it) {
        // Key and value are looked for separately, so the order of the attributes does not matter.
        const std::string tag = it->str();
        const bool ours = (tag.find("key=\"highway\"") != std::string::npos &&
                           tag.find("value=\"path\"") != std::string::npos) ||
                          (tag.find("key=\"place\"") != std::string::npos &&
                           tag.find("value=\"locality\"") != std::string::npos);
        // `last` marks how far the base text has been copied: first the stretch before the
        // element, then the element itself, and after the loop the remainder.
        out.append(last, (*it)[0].first);
        out += ours ? std::regex_replace(tag, zoom_attr, wanted) : tag;
        last = (*it)[0].second;
    }
    out.append(last, base.cend());
    return out;
}

// Levels 5 and 8 give the mapping for 8 plus entries for tavro:zoom=5 and tavro:zoom=8. Starting
// from the finest level matters: with 5 there, highway=path would bring up the outlines of the
// level 8 file at zoom 5 as well.
std::string tag_mapping_text(const std::vector<int>& levels) {
    std::string text = tag_mapping_text(levels.back());
    std::string entries;
    for (int z : levels)
        entries += "        <osm-tag key=\"" + std::string(LEVEL_KEY) + "\" value=\"" +
                   std::to_string(z) + "\" zoom-appear=\"" + std::to_string(z) + "\" />\n";
    const std::string block =
        "\n    <!-- LEVELS OF ONE MAP: each file's outlines and names from its own zoom -->\n"
        "    <pois>\n" + entries + "    </pois>\n    <ways>\n" + entries + "    </ways>\n\n";
    // The block has to stand inside the root element, so it goes just before the closing tag.
    const size_t end = text.rfind("</tag-mapping>");
    text.insert(end == std::string::npos ? text.size() : end, block);
    return text;
}

// shp_outputs() takes the path from here too, so the output it lists is the file written below.
fs::path tag_mapping_path(const fs::path& map_path) {
    return map_path.parent_path() / path_from_text(base_name(map_path) + "_tag-mapping.xml");
}

void write_tag_mapping(const fs::path& path, const std::string& text) {
    AtomicFile file(path);
    file.write(text);
    file.commit();
}

std::optional<double> way_size_m(const std::vector<double>& lat_lon) {
    Box box;
    // The input runs lat, lon while Box takes lon, lat. An odd value left at the end is ignored.
    for (size_t i = 0; i + 1 < lat_lon.size(); i += 2) box.add(lat_lon[i + 1], lat_lon[i]);
    if (box.empty()) return std::nullopt;
    return box.size_m();
}

// Takes one box per way, whereas polygon_sizes_m() takes one per feature.
std::optional<double> median_way_size_m(const fs::path& osm_path) {
    std::vector<double> sizes;
    read_osm_positions<double>(osm_path,
                               {{}, [&](const OsmWayNodes<double>& way, const OsmTextTags&) {
                                    if (auto size = way_size_m(way.lat_lon)) sizes.push_back(*size);
                                }});
    return median_size(std::move(sizes));
}

PreparedZoom prepare_tag_mapping(const MinZoom& z, const fs::path& map_path,
                                 const std::function<std::optional<double>()>& size_m, double lat,
                                 const LogFn& log_fn) {
    int level = z.level;
    if (z.kind == MinZoom::Kind::Default) return {};
    if (z.kind == MinZoom::Kind::Auto) {
        const std::optional<double> size = size_m();
        // Without a size nothing is written or logged, and the empty path leaves the map-writer
        // with its own mapping.
        if (!size) return {};
        level = auto_zoom_for_size(*size, lat);
        log_line(log_fn, auto_zoom_log_line(level, *size));
    }
    const fs::path path = tag_mapping_path(map_path);
    write_tag_mapping(path, tag_mapping_text(level));
    return {path, level, {}};
}

PreparedZoom prepare_level_mapping(std::vector<int> levels, const fs::path& map_path) {
    // unique() drops only neighbouring repeats, so the sort must come first: 8, 5, 8 becomes 5, 8.
    // The ascending order also makes back() the finest level, here and in tag_mapping_text().
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    if (levels.empty()) throw Error("표시 줌이 없습니다");
    const fs::path path = tag_mapping_path(map_path);
    write_tag_mapping(path, tag_mapping_text(levels));
    return {path, levels.back(), levels};
}

}  // namespace tavro

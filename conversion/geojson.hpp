// The products of polygon splitting, their GeoJSON files and their
// bounding boxes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/common.hpp"

namespace tavro {

// The boundary lines of every record, one feature per record, held as flat
// arrays: positions (lon, lat pairs), lines as ranges of positions, features
// as ranges of lines.
struct LineCollection {
    std::vector<double> coords;              // lon0, lat0, lon1, lat1, ...
    std::vector<uint64_t> line_start = {0};  // position index where line i starts; size lines+1
    std::vector<uint64_t> feature_start = {
        0};                              // line index where feature i starts; size features+1
    std::vector<uint8_t> feature_multi;  // 1: MultiLineString, 0: LineString

    size_t feature_count() const { return feature_multi.size(); }
    size_t line_count() const { return line_start.size() - 1; }
    size_t position_count(size_t line) const { return line_start[line + 1] - line_start[line]; }
    const double* position(uint64_t index) const { return coords.data() + 2 * index; }
};

struct CenterPoint {
    double lon = 0;
    double lat = 0;
    std::string name;
};

// GeoJSON files: one line, ", " and ": " separators, UTF-8 unescaped,
// short number form, NaN/Infinity for non-finite values.
void save_lines_geojson(const LineCollection& lines, const fs::path& path);
void save_centers_geojson(const std::vector<CenterPoint>& centers, const fs::path& path);

// Appends `s` as a JSON string literal.
void append_json_string(std::string& out, std::string_view s);

// The box over every position of the lines, and over the points. Both
// throw Error(NO_POSITIONS_MESSAGE) when there is none.
BBox compute_bbox_lonlat_from_geojson_obj(const LineCollection& lines);
BBox compute_bbox_from_centers(const std::vector<CenterPoint>& centers);

inline constexpr const char* NO_POSITIONS_MESSAGE = "BBox 계산 실패: 좌표가 없습니다.";

}  // namespace tavro

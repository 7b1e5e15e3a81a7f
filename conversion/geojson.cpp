/*
 * Turns boundary lines and label points into GeoJSON text, and reduces the same data to bounding
 * boxes. Both savers append to the string owned by a BufferedOut, let it drain between elements,
 * then flush and commit the file in that order, so an exception on the way skips the commit.
 * Coordinates are written longitude first, while the box builder is fed latitude first.
 */
#include "conversion/geojson.hpp"

#include <cmath>

#include "platform/files.hpp"

namespace tavro {

namespace {

void append_json_number(std::string& out, double v) {
    if (std::isnan(v))
        out += "NaN";
    else if (std::isinf(v))
        out += v < 0 ? "-Infinity" : "Infinity";
    else
        append_short(out, v);
}

void append_position(std::string& out, const double* p) {
    out += '[';
    append_json_number(out, p[0]);
    out += ", ";
    append_json_number(out, p[1]);
    out += ']';
}

// Returns a reference into `builder`, so the callers copy the box into their return value before
// their local builder goes away.
const BBox& box_of_positions(const BBoxBuilder& builder) {
    if (!builder.any()) throw Error(NO_POSITIONS_MESSAGE);
    return builder.box();
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 0x20 where char is
        // signed; they are copied through unescaped.
        unsigned char c = ch;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    // The remaining control bytes become four hex digits: 0x1F takes hex[1] and
                    // hex[15], giving 001f after the u.
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void save_lines_geojson(const LineCollection& lines, const fs::path& path) {
    AtomicFile file(path);
    BufferedOut w(file);
    std::string& o = w.buf();
    o += "{\"type\": \"FeatureCollection\", \"features\": [";
    for (size_t f = 0; f < lines.feature_count(); ++f) {
        if (f) o += ", ";
        bool multi = lines.feature_multi[f];
        // A MultiLineString opens an outer array here; for a LineString the brackets of its single
        // line are the coordinates array, so such a feature must hold at most one line.
        o += multi ? "{\"type\": \"Feature\", \"geometry\": {\"type\": \"MultiLineString\", "
                     "\"coordinates\": ["
                   : "{\"type\": \"Feature\", \"geometry\": {\"type\": \"LineString\", "
                     "\"coordinates\": ";
        for (uint64_t l = lines.feature_start[f]; l < lines.feature_start[f + 1]; ++l) {
            if (l != lines.feature_start[f]) o += ", ";
            o += '[';
            for (uint64_t p = lines.line_start[l]; p < lines.line_start[l + 1]; ++p) {
                if (p != lines.line_start[l]) o += ", ";
                append_position(o, lines.position(p));
            }
            o += ']';
            w.maybe_flush();
        }
        // A LineString feature without lines never enters the loop, so an empty array keeps the
        // coordinates member from having no value.
        if (!multi && lines.feature_start[f] == lines.feature_start[f + 1]) o += "[]";
        o += multi ? "]}, \"properties\": {}}" : "}, \"properties\": {}}";
    }
    o += "]}";
    w.flush();
    file.commit();
}

void save_centers_geojson(const std::vector<CenterPoint>& centers, const fs::path& path) {
    AtomicFile file(path);
    BufferedOut w(file);
    std::string& o = w.buf();
    o += "{\"type\": \"FeatureCollection\", \"features\": [";
    bool first = true;
    for (const auto& c : centers) {
        if (!first) o += ", ";
        first = false;
        o += "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": ";
        double p[2] = {c.lon, c.lat};
        append_position(o, p);
        o += "}, \"properties\": {\"name\": ";
        append_json_string(o, c.name);
        o += "}}";
        w.maybe_flush();
    }
    o += "]}";
    w.flush();
    file.commit();
}

BBox compute_bbox_lonlat_from_geojson_obj(const LineCollection& lines) {
    BBoxBuilder builder;
    const size_t n = lines.coords.size() / 2;
    // Positions are stored as lon, lat but add() takes lat first: position 1 passes coords[3],
    // then coords[2].
    for (size_t i = 0; i < n; ++i) builder.add(lines.coords[2 * i + 1], lines.coords[2 * i]);
    return box_of_positions(builder);
}

BBox compute_bbox_from_centers(const std::vector<CenterPoint>& centers) {
    BBoxBuilder builder;
    for (const auto& c : centers) builder.add(c.lat, c.lon);
    return box_of_positions(builder);
}

}  // namespace tavro

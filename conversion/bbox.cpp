/*
 * Formats, widens, joins and checks bounding boxes in degrees. Both expand_bbox() forms end in the
 * four-number one, which moves each bound by the margin. Neither tests the margin, so a caller
 * that must refuse a negative or non-finite one calls check_bbox_margin() first.
 */
#include "conversion/bbox.hpp"

#include <algorithm>
#include <cmath>

#include "platform/text_rules.hpp"

namespace tavro {

std::string bbox_numbers(const BBox& b, std::string_view sep) {
    std::string s;
    for (double v : {b.min_lat, b.min_lon, b.max_lat, b.max_lon}) {
        if (!s.empty()) s += sep;
        append_short(s, v);
    }
    return s;
}

std::string bbox_text(const BBox& b) { return "(" + bbox_numbers(b, ", ") + ")"; }

namespace {

// `v` moved by `delta` towards `limit`, stopping at the limit unless it
// already lies beyond it.
double widen_to(double v, double delta, double limit) {
    const double w = v + delta;
    // The sign of `limit` tells which way is outward. With limit 90 and delta 0.001, 89.9995
    // becomes 90, while 95 stays 95.
    if (limit < 0 ? w < limit : w > limit) return limit < 0 ? std::min(v, limit) : std::max(v, limit);
    return w;
}

}  // namespace

BBox expand_bbox(double min_lat, double min_lon, double max_lat, double max_lon,
                 double margin_deg) {
    // Zero, negative and NaN margins take this plain path without limits: -0.5 moves a min_lat of
    // 37 to 37.5.
    if (!(margin_deg > 0))
        return {min_lat - margin_deg, min_lon - margin_deg, max_lat + margin_deg,
                max_lon + margin_deg};
    return {widen_to(min_lat, -margin_deg, -90), widen_to(min_lon, -margin_deg, -180),
            widen_to(max_lat, margin_deg, 90), widen_to(max_lon, margin_deg, 180)};
}

BBox expand_bbox(const BBox& b, double margin_deg) {
    return expand_bbox(b.min_lat, b.min_lon, b.max_lat, b.max_lon, margin_deg);
}

bool is_valid_bbox_margin(double margin_deg) { return std::isfinite(margin_deg) && margin_deg >= 0; }

void check_bbox_margin(double margin_deg) {
    if (!is_valid_bbox_margin(margin_deg))
        throw Error(MARGIN_INVALID_MESSAGE + format_short(margin_deg));
}

BBox join_bbox(const BBox& a, const BBox& b) {
    return {std::min(a.min_lat, b.min_lat), std::min(a.min_lon, b.min_lon),
            std::max(a.max_lat, b.max_lat), std::max(a.max_lon, b.max_lon)};
}

}  // namespace tavro

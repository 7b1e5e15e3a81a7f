// The bounding box in WGS 84 degrees: its text forms, the one builder that
// widens it point by point, and the widening and joining of boxes.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// A bounding box in WGS 84 degrees, latitude first.
struct BBox {
    double min_lat = 0, min_lon = 0, max_lat = 0, max_lon = 0;
};

// The four numbers latitude first in the short form, joined by `sep`.
std::string bbox_numbers(const BBox& b, std::string_view sep);
// "(37.499, 126.999, 37.501, 127.001)"
std::string bbox_text(const BBox& b);

// The box of the points added so far. The first point seeds all four
// bounds; a later one widens a bound only when it lies beyond it, so a NaN
// never replaces a bound once one is set.
class BBoxBuilder {
public:
    void add(double lat, double lon) {
        if (!any_) {
            any_ = true;
            b_ = {lat, lon, lat, lon};
            return;
        }
        if (lat < b_.min_lat) b_.min_lat = lat;
        if (lat > b_.max_lat) b_.max_lat = lat;
        if (lon < b_.min_lon) b_.min_lon = lon;
        if (lon > b_.max_lon) b_.max_lon = lon;
    }
    // False until the first point.
    bool any() const { return any_; }
    const BBox& box() const { return b_; }

private:
    bool any_ = false;
    BBox b_;
};

// The margin a box is widened by unless the user gives another: about
// 100 m. Its text in the window and the command line is format_short() of it.
inline constexpr double DEFAULT_BBOX_MARGIN_DEG = 0.001;

// The box widened by `margin_deg` on every side (a negative margin shrinks
// it). Widening stops at the poles and the antimeridian (±90, ±180); a bound
// already beyond them stays where it is, for the box check to find.
BBox expand_bbox(double min_lat, double min_lon, double max_lat, double max_lon,
                 double margin_deg = DEFAULT_BBOX_MARGIN_DEG);
BBox expand_bbox(const BBox& b, double margin_deg = DEFAULT_BBOX_MARGIN_DEG);
// Component-wise union: the smaller minimums and the larger maximums.
BBox join_bbox(const BBox& a, const BBox& b);

// A margin that is negative or not finite would shrink or empty the box, or
// give Osmosis a box it cannot read. check_bbox_margin() throws a clear error
// for one.
bool is_valid_bbox_margin(double margin_deg);
void check_bbox_margin(double margin_deg);
inline constexpr const char* MARGIN_INVALID_MESSAGE = "bbox margin은 0 이상의 유한한 숫자여야 합니다: ";

}  // namespace tavro

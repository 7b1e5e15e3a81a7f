/*
 * Writes a bounding box as text, latitude first; bbox_text() puts parentheses around what
 * bbox_numbers() joins with a comma and space.
 */
#include "conversion/common.hpp"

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

}  // namespace tavro

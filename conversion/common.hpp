// Shared value types of the conversion: the program's name and defaults, the
// progress callback, the bounding box and its text form. The text rules they
// build on live in the platform library.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/text_rules.hpp"

namespace tavro {

#define TAVRO_APP_VERSION "v5.4"
inline constexpr const char* APP_VERSION = TAVRO_APP_VERSION;
inline constexpr const char* APP_TITLE = "TAVRO SHP Tool (SHP→MAP + OSM 병합) " TAVRO_APP_VERSION;
inline constexpr int DEFAULT_EPSG = 5186;
inline constexpr const char* DEFAULT_DBF_ENCODING = "cp949";

// One line of progress text; a line may itself contain line breaks.
using LogFn = std::function<void(const std::string&)>;

// A bounding box in WGS 84 degrees, latitude first.
struct BBox {
    double min_lat = 0, min_lon = 0, max_lat = 0, max_lon = 0;
};

// The four numbers latitude first in the short form, joined by `sep`.
std::string bbox_numbers(const BBox& b, std::string_view sep);
// "(37.499, 126.999, 37.501, 127.001)"
std::string bbox_text(const BBox& b);

}  // namespace tavro

// Shared value types of the conversion: the program's name and defaults, the
// log (platform/log_level.hpp) and the bounding box (conversion/bbox.hpp). The text
// rules they build on live in the platform library.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "conversion/bbox.hpp"
#include "conversion/version.hpp"
#include "platform/log_level.hpp"
#include "platform/text_rules.hpp"

namespace tavro {

inline constexpr const char* APP_VERSION = TAVRO_APP_VERSION;
inline constexpr const char* APP_TITLE = "TAVRO SHP Tool (SHP→MAP + OSM 병합) " TAVRO_APP_VERSION;
inline constexpr int DEFAULT_EPSG = 5186;
inline constexpr const char* DEFAULT_DBF_ENCODING = "cp949";

}  // namespace tavro

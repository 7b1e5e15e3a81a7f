// Shared value types and the text rules every output uses: number forms,
// trimming, base names, the bounding box and its text form.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro {

namespace fs = std::filesystem;

#define TAVRO_APP_VERSION "v5.4"
inline constexpr const char* APP_VERSION = TAVRO_APP_VERSION;
inline constexpr const char* APP_TITLE = "TAVRO SHP Tool (SHP→MAP + OSM 병합) " TAVRO_APP_VERSION;
inline constexpr int DEFAULT_EPSG = 5186;
inline constexpr const char* DEFAULT_DBF_ENCODING = "cp949";

// One line of progress text; a line may itself contain line breaks.
using LogFn = std::function<void(const std::string&)>;

// Every failure the system reports carries a message meant for the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bounding box in WGS 84 degrees, latitude first.
struct BBox {
    double min_lat = 0, min_lon = 0, max_lat = 0, max_lon = 0;
};

// Shortest text that reads back as the same double: 127.0, 1e-05, 1.5e+300,
// -0.0, inf, -inf, nan.
std::string format_short(double v);
void append_short(std::string& out, double v);

// Fixed point with exactly eight decimals, correctly rounded: 37.50000000.
void append_fixed8(std::string& out, double v);
std::string format_fixed8(double v);

// The four numbers latitude first in the short form, joined by `sep`.
std::string bbox_numbers(const BBox& b, std::string_view sep);
// "(37.499, 126.999, 37.501, 127.001)"
std::string bbox_text(const BBox& b);

// Removes the system's white space (ASCII and Unicode spaces, U+3000
// included, U+200B and U+FEFF not) from both ends of UTF-8 text.
std::string trim(std::string_view s);

// Parses a decimal floating-point number surrounded by optional white space.
// Accepts inf, infinity and nan in any case; rejects hex, a decimal comma and
// empty text. Returns false when the text is not a number.
bool parse_double(std::string_view s, double& out);

// A path's UTF-8 text, and a path from UTF-8 text (portable to Windows).
std::string path_text(const fs::path& p);
fs::path path_from_text(std::string_view utf8);

// File name without folder and without its last extension, whatever its
// case: a.b.shp -> a.b, x.SHP -> x, .shp -> .shp.
std::string base_name(const fs::path& p);
// File name without folder.
std::string file_name(const fs::path& p);

// Case-insensitive (ASCII) suffix test on a UTF-8 name.
bool ends_with_nocase(std::string_view s, std::string_view suffix);

}  // namespace tavro

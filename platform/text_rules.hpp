// The error type and the text rules every module uses: number forms,
// trimming, number parsing, UTF-8 paths and file names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro {

namespace fs = std::filesystem;

// Every failure the system reports carries a message meant for the user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shortest text that reads back as the same double: 127.0, 1e-05, 1.5e+300,
// -0.0, inf, -inf, nan.
std::string format_short(double v);
void append_short(std::string& out, double v);

// Fixed point with exactly eight decimals, correctly rounded: 37.50000000.
void append_fixed8(std::string& out, double v);
std::string format_fixed8(double v);

// Decodes the UTF-8 code point starting at s[i] into `cp` and returns its
// length; a stray byte gives length 1 and cp 0xFFFFFFFF (above 0x7F).
size_t utf8_code_point_at(std::string_view s, size_t i, uint32_t& cp);

// Line breaks of every kind (CR LF, CR, LF) as LF.
std::string normalize_newlines(std::string_view s);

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

// Case-insensitive (ASCII) comparison and suffix test on UTF-8 text.
bool equals_nocase(std::string_view a, std::string_view b);
bool ends_with_nocase(std::string_view s, std::string_view suffix);

}  // namespace tavro

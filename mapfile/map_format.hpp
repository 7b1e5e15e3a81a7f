// The binary map format in one place: its constants, the typed appends the
// writer encodes with and the bounded reads the check and the map view
// decode with, side by side, and the header decoded into a value.
//
// A map is the magic text, the header's size (4 bytes) and the header, then
// per zoom interval a sub-file: its tile index (5 bytes a tile, the top bit
// marking a tile of sea) and its tiles. Numbers are big-endian; the
// variable-length ones keep 7 bits a byte, low bits first, the high bit set
// while more follow (a signed one keeps the sign in 0x40 of its last byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

inline constexpr std::string_view MAP_MAGIC = "mapsforge binary OSM";
inline constexpr int MAP_TILE_PIXELS = 256;
// The header's size as readers accept it.
inline constexpr uint32_t MAP_MIN_HEADER = 70, MAP_MAX_HEADER = 1000000;
// The most nodes in one line of a way, and coordinate blocks in one data
// block, that a reader takes.
inline constexpr size_t MAP_MAX_BLOCK = 32767;

// Header flags.
inline constexpr unsigned MAP_HAS_DEBUG = 0x80;
inline constexpr unsigned MAP_HAS_START_POSITION = 0x40;
inline constexpr unsigned MAP_HAS_START_ZOOM = 0x20;
inline constexpr unsigned MAP_HAS_LANGUAGES = 0x10;
inline constexpr unsigned MAP_HAS_COMMENT = 0x08;
inline constexpr unsigned MAP_HAS_CREATED_BY = 0x04;

// A tile-index entry: the tile's offset in its sub-file, and the sea flag.
inline constexpr uint64_t MAP_TILE_OFFSET_BITS = 0x7fffffffffULL;
inline constexpr uint64_t MAP_TILE_SEA = 0x8000000000ULL;
inline constexpr int MAP_INDEX_ENTRY = 5;

// Debug maps mark the index, tiles, points and ways with texts of fixed size.
inline constexpr std::string_view MAP_INDEX_SIGNATURE = "+++IndexStart+++";
inline constexpr size_t MAP_SIGNATURE = 32;  // a tile's, a point's or a way's

// An element's special byte: its layer (-5..10, stored plus 5) in the high
// four bits, its number of tags in the low four.
inline constexpr int MAP_LAYER_OFFSET = 5;
inline constexpr unsigned MAP_TAG_COUNT_BITS = 0x0f;

// A point's flags.
inline constexpr unsigned MAP_POI_NAME = 0x80;
inline constexpr unsigned MAP_POI_HOUSE_NUMBER = 0x40;
inline constexpr unsigned MAP_POI_ELEVATION = 0x20;
// A way's flags.
inline constexpr unsigned MAP_WAY_NAME = 0x80;
inline constexpr unsigned MAP_WAY_HOUSE_NUMBER = 0x40;
inline constexpr unsigned MAP_WAY_REF = 0x20;
inline constexpr unsigned MAP_WAY_LABEL = 0x10;
inline constexpr unsigned MAP_WAY_BLOCKS = 0x08;
inline constexpr unsigned MAP_WAY_DOUBLE_DELTA = 0x04;
// A way's sub-tile bitmap: 4×4 tiles two zooms below its base tile, the
// top-left one in the highest bit, row by row.
inline constexpr int MAP_SUB_TILE_ZOOMS = 2;

// ---- encoding -------------------------------------------------------------

void put_u8(std::string& b, unsigned v);
void put_u16(std::string& b, unsigned v);
void put_u32(std::string& b, uint32_t v);
void put_u40(std::string& b, uint64_t v);
void put_u64(std::string& b, uint64_t v);
void put_vbe_u(std::string& b, uint64_t v);
void put_vbe_s(std::string& b, int64_t v);
void put_string(std::string& b, std::string_view s);

// ---- decoding -------------------------------------------------------------

// Bytes read as a map's reader takes them: nothing past `end`, variable-length
// numbers no wider than its 32-bit ones. A read that fails sets `bad` and
// gives 0 (or an empty text); every read after it fails too.
struct MapBytes {
    const char* p;
    const char* end;
    bool bad = false;

    MapBytes(const char* from, const char* to) : p(from), end(to) {}
    explicit MapBytes(std::string_view s) : p(s.data()), end(s.data() + s.size()) {}

    size_t left() const { return size_t(end - p); }
    bool skip(uint64_t n);
    unsigned u8();
    uint64_t num(int n);  // big-endian, n bytes
    int32_t i32() { return int32_t(uint32_t(num(4))); }
    int64_t vbe_u();  // -1 when bad
    int64_t vbe_s();
    std::string_view str();
    // Skips a debug signature that starts with `start`; false when absent.
    bool signature(std::string_view start);
};

struct MapSubFile {
    int base = 0, min = 0, max = 0;
    uint64_t start = 0, size = 0;
};

// A map's header as written.
struct MapHeader {
    uint32_t header_size = 0;  // after the magic and the size field
    uint64_t version = 0, file_size = 0, date = 0;
    int32_t box[4] = {0, 0, 0, 0};  // min lat, min lon, max lat, max lon, micro-degrees
    uint64_t tile_size = 0;
    std::string projection;
    unsigned flags = 0;
    std::optional<std::pair<int32_t, int32_t>> start_position;  // lat, lon
    std::optional<int> start_zoom;
    std::string languages, comment, created_by;
    std::vector<std::string> poi_tags, way_tags;
    uint64_t zoom_intervals = 0;  // as the header counts them
    std::vector<MapSubFile> sub_files;
    bool truncated = false;  // the header ended before its sub-files

    uint64_t data_start() const { return MAP_MAGIC.size() + 4 + header_size; }
};

// The header's size from the first MAP_MAGIC.size() + 4 bytes of a file, or
// nothing when the magic text is missing.
std::optional<uint32_t> map_header_size(std::string_view first_bytes);

// Decodes the header's own bytes (after the magic and the size field). Fields
// past its end read as zero, and `truncated` is set.
MapHeader decode_map_header(std::string_view header, uint32_t header_size);

// What is wrong with a decoded header of a file of `file_size` bytes, in a
// few words (empty when none): version, size, box, tile size, projection and
// sub-files. With `meant`, the box must also be that one.
std::string map_header_problem(const MapHeader& h, uint64_t file_size,
                               const int32_t* meant = nullptr);

// The kind of value a tile carries for each tag of a version-5 header ('b',
// 'h', 'i', 'f', 's' for a tag "key=%x"), or 0 for a tag whose value is in
// the header.
std::vector<char> map_value_kinds(const std::vector<std::string>& tags, uint64_t version);

}  // namespace tavro

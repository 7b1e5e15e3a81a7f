// Reading polygon shapefiles with their dBASE tables: shape type, column
// names and attribute values decoded in a chosen encoding.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/common.hpp"
#include "platform/text_encoding.hpp"

// shapelib's shape record (shapefil.h), read through ShapefileReader.
struct tagSHPObject;
typedef struct tagSHPObject SHPObject;

namespace tavro {

// A shapefile's three files held in memory rather than on disk. The bytes
// must outlive every reader opened on them. Without a table, the shapefile
// counts as one whose .dbf is missing.
struct ShapefileBytes {
    std::string_view shp;
    std::string_view shx;
    std::optional<std::string_view> dbf;
};

struct ShapeDeleter {
    void operator()(SHPObject* shape) const;
};
// One shape record, owned.
using ShapePtr = std::unique_ptr<SHPObject, ShapeDeleter>;

// An open shapefile: the .shp/.shx through shapelib, the .dbf when present.
class ShapefileReader {
public:
    // Opens the files at `shp_path`, or, when `bytes` is given, reads those
    // instead (`shp_path` then only names the shapefile in messages).
    // Throws Error with shapelib's text when a file cannot be read.
    ShapefileReader(const fs::path& shp_path, const std::string& dbf_encoding,
                    const ShapefileBytes* bytes = nullptr);
    ~ShapefileReader();
    ShapefileReader(const ShapefileReader&) = delete;
    ShapefileReader& operator=(const ShapefileReader&) = delete;

    int shape_type() const { return shape_type_; }
    int record_count() const { return record_count_; }
    // Column names in file order (empty when there is no .dbf).
    const std::vector<std::string>& field_names() const { return field_names_; }
    int dbf_record_count() const;

    // The value of one column of one row as text: empty for a null value.
    // Text columns are decoded; numbers give their digits (whole numbers) or
    // the short number form (decimals); dates give YYYY-MM-DD; logicals give
    // true/false.
    std::string value_text(int row, int field);
    // The same, and sets `dropped` when undecodable bytes were left out.
    std::string value_text(int row, int field, bool& dropped);
    // The stored bytes of one value, without its blank and NUL padding.
    std::string_view raw_value(int row, int field);
    // The column's dBASE type letter (C text, N number, D date, L logical...).
    char field_type(int field) const { return field_type_[size_t(field)]; }
    const std::string& encoding() const { return encoding_; }

    // Shape record `i`, or an empty pointer when it cannot be read.
    ShapePtr read_shape(int i) const;
    // The bytes that records [begin, end) take in the .shp by its index,
    // never more than the .shp holds: room enough for their coordinates.
    uint64_t record_bytes(int begin, int end) const;

private:
    struct Handles;  // the owned shapelib handles
    std::unique_ptr<Handles> h_;
    int shape_type_ = 0;
    int record_count_ = 0;
    std::vector<std::string> field_names_;
    std::vector<int> field_offset_;
    std::vector<int> field_width_;
    std::vector<int> field_decimals_;
    std::vector<char> field_type_;
    std::string encoding_;
    uint64_t shp_size_ = 0;
    // The stored bytes of one value, full width; none out of range.
    std::optional<std::string_view> stored(int row, int field);
    TextDecoder decoder_;
};

// An attribute value as text: empty for a null value or one that cannot be
// read. `type` is the column's dBASE type letter. `dropped` is set when
// undecodable bytes of a text value were left out.
std::string safe_str(char type, int decimals, std::string_view raw, TextDecoder& decoder);
std::string safe_str(char type, int decimals, std::string_view raw, TextDecoder& decoder,
                     bool& dropped);

// True for Polygon (5), PolygonZ (15) and PolygonM (25).
bool is_polygon_shape(const ShapefileReader& reader);
// The shape type's name as the format's description spells it: "PolyLine",
// "PointZ", "MultiPatch"; "type {n}" for a number it does not define.
std::string shape_type_name(int type);

// The box of a .shp's coordinates as its header gives it (x, y as stored);
// none when the file cannot be read or is no shapefile.
struct ShpExtent {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
std::optional<ShpExtent> read_shp_extent(const fs::path& shp_path);

// True when the shapefile's index (.shx, either letter case) lies beside it.
bool has_shx(const fs::path& shp_path);
// True when its table (.dbf, either letter case) lies beside it.
bool has_dbf(const fs::path& shp_path);
// The index of a .shp, rebuilt from its records: what its .shx would hold.
// None when the .shp cannot be read or is no shapefile. ShapefileReader
// uses it, in memory, for a shapefile without its .shx.
std::optional<std::string> rebuild_shx(const fs::path& shp_path);

// Column names of a shapefile's table, decoded with `encoding`.
std::vector<std::string> read_dbf_field_names(const fs::path& shp_path,
                                              const std::string& encoding);

// A column of a shapefile's table with the first record's value, so that a
// wrong encoding or a code column shows before a run.
struct DbfColumn {
    std::string name;
    char type = 'C';
    std::string first_value;  // empty when the table has no records
    // The first non-empty value among the first records (SAMPLE_ROWS).
    std::string sample;
    // "SIG_KOR_NM (종로구)"; the bare name when the table has no records.
    std::string label() const;
    bool has_first_value = false;
};
std::vector<DbfColumn> read_dbf_columns(const fs::path& shp_path, const std::string& encoding);

// How many records read_dbf_columns looks through for a non-empty value.
inline constexpr int SAMPLE_ROWS = 1000;

// True when the text holds a Hangul syllable or letter.
bool has_hangul(std::string_view utf8);

// The column that most likely names the polygons. The candidates are the
// text columns whose name suggests a name (NAME, *_NM, *NM, 명, 이름; any
// letter case) and whose first value is not only digits; the first of them
// whose first non-empty value holds Hangul wins (a Korean map is labelled
// in Korean: SIG_KOR_NM over SIG_ENG_NM), else the first candidate, else the
// first column. Empty when there are no columns.
std::string suggest_name_column(const std::vector<DbfColumn>& columns);

// The first column whose name equals `asked` in any letter case, or empty.
std::string column_matching_nocase(const std::vector<std::string>& columns,
                                   const std::string& asked);

inline constexpr const char* NOT_POLYGON_MESSAGE = "Polygon SHP만 지원합니다.";
// "Polygon SHP만 지원합니다: D:/a/roads.shp (형식: PolyLine)"
std::string not_polygon_text(const fs::path& shp_path, int shape_type);

}  // namespace tavro

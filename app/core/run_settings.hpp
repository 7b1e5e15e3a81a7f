// User input, as typed into the window or given on the command line, made
// into the settings of a run once, by one set of rules for both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/run_job.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/shapefile.hpp"

namespace tavro {

// Raw input as text, straight from the widgets or the arguments.
struct RawRunInput {
    bool batch_mode = true;
    bool include_subfolders = false;
    std::string folder;
    std::string shp_path;
    std::string epsg = "auto";     // an EPSG code, or "auto": each file's .prj
    std::string encoding;          // empty: cp949; "auto": each file's .cpg/.dbf header
    std::string name_field;        // empty: the first column
    bool name_field_auto = false;  // each file's likeliest name column
    std::string center_method = "inside";
    bool keep_intermediate = true;
    bool skip_null = false;  // leave records with a null shape out
    std::string margin = format_short(DEFAULT_BBOX_MARGIN_DEG);
    std::string min_zoom = "default";  // "default", "auto" or 0 to 21
    std::string engine = "osmosis";    // who writes the .map: "osmosis" or "native"
    std::string one_map;  // folder mode: the one map of every file; empty: one per file
    std::string map_memory_mb;  // the built-in writer's memory in MB; empty: its default
};

// Input that cannot make a run; the message is for the user.
class SettingsError : public Error {
public:
    using Error::Error;
};

inline constexpr const char* MARGIN_NOT_A_NUMBER_MESSAGE = "bbox margin은 숫자여야 합니다.";
inline constexpr const char* MAP_ENGINE_INVALID_MESSAGE =
    "MAP 작성 방식은 osmosis 또는 native여야 합니다.";
inline constexpr const char* MIN_ZOOM_INVALID_MESSAGE =
    "표시 줌은 auto, default 또는 0~21 사이의 정수여야 합니다.";

// The engine of a run whose user named none: Osmosis where it was found,
// else the built-in writer, which the log then tells with
// NATIVE_ENGINE_AUTO_LINE (an [AUTO] line). The window's box starts at it; the command line
// takes it when --engine is not given.
inline constexpr const char* NATIVE_ENGINE_AUTO_LINE = "MAP 작성: 내장 (osmosis 없음)";
MapEngine default_map_engine(const RunEnvironment& env);

// Trims the paths, the name column and the encoding (empty means cp949),
// reads the EPSG code and the margin. Throws SettingsError for an EPSG that
// is neither a number nor "auto", and for a margin that is not a number, is
// negative or is not finite.
RunSettings make_run_settings(const RawRunInput& raw);

// A path as the user typed or gave it, cleaned as a run cleans it: trimmed.
std::string cleaned_path(const std::string& typed);
// A DBF encoding as given: trimmed, DEFAULT_DBF_ENCODING when that leaves
// nothing ("auto" stays as it is).
std::string cleaned_encoding(const std::string& typed);

// The margin text as degrees, by the same rules.
double parse_bbox_margin(const std::string& text);

// The columns a picker offers: those of a shapefile, or of a folder's first
// shapefile (with its subfolders when asked), read in `encoding`. With
// AUTO_ENCODING the file's .cpg or .dbf header decides, else `fallback`.
struct DbfFields {
    fs::path shp;  // the file read; empty for a folder without shapefiles
    std::vector<DbfColumn> columns;
    std::string encoding;  // the encoding they were read in
    DbfEncodingHint encoding_hint;
    ShpCrs crs;             // what the file says about its system (.prj, else its numbers)
    std::string suggested;  // suggest_name_column(columns)
    std::vector<std::string> names() const;
    std::vector<std::string> labels() const;  // "NAME (first value)"
};
DbfFields dbf_fields_for(const fs::path& path, bool include_subfolders, const std::string& encoding,
                         const std::string& fallback = DEFAULT_DBF_ENCODING);

}  // namespace tavro

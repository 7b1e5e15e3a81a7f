// A shapefile's settings as a run takes them (what the file says about its
// system, encoding and name column, with the lines that tell the user), its
// output paths, and the checks of a path given as a shapefile or a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "conversion/crs.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/geojson.hpp"
#include "conversion/map_build.hpp"
#include "platform/run_environment.hpp"

namespace tavro {

struct ShpJobSettings {
    int src_epsg = DEFAULT_EPSG;                 // AUTO_EPSG: each file's .prj, else DEFAULT_EPSG
    std::string dbf_enc = DEFAULT_DBF_ENCODING;  // AUTO_ENCODING: each file's .cpg/.dbf header
    std::string name_field;                      // empty: the first column
    bool name_field_auto = false;                // each file's likeliest name column
    // A run of many files: a file without a column of `name_field` takes
    // its own likeliest name column instead of the first.
    bool name_field_per_file = false;
    std::string center_method = "inside";
    bool keep_intermediate = true;
    // Leave records with a null shape out instead of failing the file.
    bool skip_null = false;
    double bbox_margin_deg = DEFAULT_BBOX_MARGIN_DEG;
    MinZoom min_zoom{};  // Default: the map-writer's own tag mapping
    // Native: the built-in writer makes the map from the split products, and
    // the .osm and .osm.gz are written only when kept.
    MapEngine engine = MapEngine::Osmosis;
};

// The output paths of a shapefile, named from its base name; the tag-mapping
// file and the render theme are written only for a display zoom other than
// Default.
struct ShpOutputs {
    fs::path lines_geojson, centers_geojson, osm, osm_gz, map, tag_mapping, render_theme;
};
ShpOutputs shp_outputs(const fs::path& shp_path);

// The folder's .shp files (case-insensitive), sorted by full path.
std::vector<fs::path> list_shp_files(const fs::path& folder, bool include_subfolders);

// What is wrong with a path given as a shapefile to convert, in the words
// the user sees in the log, the preview and the run alike: no such file, not
// a .shp, its .dbf missing. Empty when nothing is.
inline constexpr const char* SHP_NOT_FOUND_MESSAGE = "SHP 파일이 없습니다: ";
inline constexpr const char* NOT_SHP_FILE_MESSAGE = "SHP 파일이 아닙니다: ";
inline constexpr const char* DBF_MISSING_MESSAGE = ".dbf 파일이 없습니다: ";
std::string shapefile_input_problem(const fs::path& shp_path);
// Throws Error with shapefile_input_problem() when there is one.
void check_shapefile_input(const fs::path& shp_path);

// What is wrong with a path given as the folder of a run, in the same words
// in the log, the preview and the run: nothing chosen, no such folder, a
// file instead of a folder. Empty when nothing is.
inline constexpr const char* CHOOSE_FOLDER_MESSAGE = "입력 폴더를 선택하세요.";
inline constexpr const char* NO_SHP_IN_FOLDER_MESSAGE = "선택한 폴더에 SHP 파일이 없습니다.";
std::string folder_input_problem(const fs::path& folder);
// "선택한 폴더에 SHP 파일이 없습니다: D:/a": a folder whose listing is empty.
std::string no_shp_in_folder_text(const fs::path& folder);

// The [AUTO] and [WARN] lines about a file, in the one order the run's log,
// the window's pickers and the command line's `fields` tell them: the index
// rebuilt from the .shp (with `tell_shx`, for a file without its .shx), then
// `epsg_lines` (its system), then the encoding's (dbf_encoding_notes of
// `encoding_setting` against the file's `hint`, read as `encoding`).
std::vector<LogLine> file_notes(const fs::path& shp_path, bool tell_shx,
                                std::vector<LogLine> epsg_lines,
                                const std::string& encoding_setting, const DbfEncodingHint& hint,
                                const std::string& encoding);

// The settings for one file: automatic ones taken from what the file says,
// with the [AUTO] and [WARN] lines that tell the user, in order. `prj_epsg`
// is the code the file's .prj names (or matches), when it gives one.
struct FileSettings {
    int epsg = DEFAULT_EPSG;
    std::string encoding;
    std::string name_field;
    std::optional<int> prj_epsg;
    std::vector<LogLine> notes;
};
FileSettings settings_for_file(const fs::path& shp_path, const ShpJobSettings& s);
// The settings a run takes for one file, checked as a run checks them:
// check_shapefile_input, settings_for_file, then the shape type (Error NOT_POLYGON_MESSAGE for a
// file of points or lines) and, with name_field_auto, the file's likeliest
// name column with its [AUTO] line; with name_field_per_file and a file that
// has no column of that name, its likeliest one, with the [AUTO] line naming
// the file. The conversion and the preview call it.
FileSettings settings_for_polygon_file(const fs::path& shp_path, const ShpJobSettings& s);

// "[AUTO] 좌표계: EPSG:5186 (.prj)", "[AUTO] name 컬럼: SIG_KOR_NM": the
// lines both the job and the window's pickers write. A system matched by
// the .prj's parameters reads "(.prj 매개변수)", one guessed from the
// coordinates "(.prj 없음, 좌표 범위)" (or "(좌표 범위)" after a .prj that
// matched nothing).
LogLine auto_epsg_line(int epsg, CrsSource source = CrsSource::Prj, bool has_prj = true);
// The lines that tell what a file says about its system, as a pick or a
// run under 자동 logs them: the [AUTO] line of what was found, the [WARN]
// line of a .prj that matched nothing (naming `used`), nothing for a file
// that says nothing.
std::vector<LogLine> detected_epsg_lines(const fs::path& shp_path, const ShpCrs& crs, int used);
// "[WARN] .shx가 없어 .shp에서 색인을 다시 만들었습니다: a.shp"
LogLine rebuilt_shx_line(const fs::path& shp_path);
LogLine auto_name_field_line(const std::string& column);
// "[AUTO] name 컬럼: EMD_KOR_NM (TL_SCCO_EMD.shp)"
LogLine own_name_field_line(const std::string& column, const fs::path& shp_path);
// "[WARN] a.shp: .prj의 좌표계를 알아낼 수 없습니다 → EPSG:5186 사용"
LogLine unknown_prj_line(const fs::path& shp_path, int used);

// True when more than half of the label points lie outside `area`, the
// area of use of the system they were converted from: most often a wrong
// EPSG code. The conversion warns of it, the preview shows it.
bool mostly_outside(const std::vector<CenterPoint>& centers, const AreaOfUse& area);

}  // namespace tavro

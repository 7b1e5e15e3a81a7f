/*
 * Turns the settings of a job into those of one shapefile: its EPSG code, table encoding and name
 * column, with the log lines that explain each choice. The input is checked first, then the
 * coordinate system and the encoding are detected, and the name column comes last because reading
 * the columns needs the encoding. Explicit settings win over what the file says, and a
 * disagreement becomes a warning in the notes. Problems with the input are worded as text, which a
 * caller can show or have thrown as an Error.
 */
#include "conversion/file_settings.hpp"

#include <algorithm>
#include <optional>

#include "conversion/crs.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/geojson.hpp"
#include "conversion/render_theme.hpp"
#include "conversion/shapefile.hpp"
#include "platform/files.hpp"

namespace tavro {

// The values are given by position, so their order has to follow the members of ShpOutputs. The
// last two paths are derived from the .map path rather than from the shapefile's.
ShpOutputs shp_outputs(const fs::path& shp_path) {
    fs::path dir = shp_path.parent_path();
    std::string base = base_name(shp_path);
    auto out = [&](const char* suffix) { return dir / path_from_text(base + suffix); };
    return {out("_polyline.geojson"),
            out("_centers.geojson"),
            out(".osm"),
            out(".osm.gz"),
            out(".map"),
            tag_mapping_path(out(".map")),
            render_theme_path(out(".map"))};
}

std::vector<fs::path> list_shp_files(const fs::path& folder, bool include_subfolders) {
    return list_files_with_suffixes(folder, include_subfolders, {".shp"});
}

// `has_prj` matters for the Extent source alone, where it tells a .prj that matched nothing from a
// missing one; the other two sources imply a .prj.
LogLine auto_epsg_line(int epsg, CrsSource source, bool has_prj) {
    const char* how = source == CrsSource::Prj             ? " (.prj)"
                      : source == CrsSource::PrjParameters ? " (.prj 매개변수)"
                      : has_prj                            ? " (좌표 범위)"
                                                           : " (.prj 없음, 좌표 범위)";
    return {LogLevel::Auto, "좌표계: EPSG:" + std::to_string(epsg) + how};
}

LogLine rebuilt_shx_line(const fs::path& shp_path) {
    return {LogLevel::Warn,
            ".shx가 없어 .shp에서 색인을 다시 만들었습니다: " + file_name(shp_path)};
}

LogLine auto_name_field_line(const std::string& column) {
    return {LogLevel::Auto, "name 컬럼: " + column};
}

LogLine own_name_field_line(const std::string& column, const fs::path& shp_path) {
    LogLine line = auto_name_field_line(column);
    line.text += " (" + file_name(shp_path) + ")";
    return line;
}

LogLine unknown_prj_line(const fs::path& shp_path, int used) {
    return {LogLevel::Warn, file_name(shp_path) + ": .prj의 좌표계를 알아낼 수 없습니다 → EPSG:" +
                                std::to_string(used) + " 사용"};
}

// A .prj that matched nothing while the coordinates did gives two lines, the warning and then the
// guess. Neither a .prj nor a match gives none; settings_for_file() adds the line about the
// default for that case.
std::vector<LogLine> detected_epsg_lines(const fs::path& shp_path, const ShpCrs& crs, int used) {
    std::vector<LogLine> lines;
    const bool guessed = crs.match && crs.match->source == CrsSource::Extent;
    if (crs.has_prj && (!crs.match || guessed)) lines.push_back(unknown_prj_line(shp_path, used));
    if (crs.match) lines.push_back(auto_epsg_line(crs.match->epsg, crs.match->source, crs.has_prj));
    return lines;
}

namespace {

// True when the file's coordinates, read in EPSG:`epsg`, lie in Korea (a
// chosen system that explains them as well as the guessed one, such as
// 4737 for degrees).
bool extent_fits(const fs::path& shp_path, int epsg) {
    const std::optional<ShpExtent> box = read_shp_extent(shp_path);
    // Without a box the answer is false, so the caller's warning is given.
    return box && extent_in_korea(epsg, box->min_x, box->min_y, box->max_x, box->max_y);
}

}  // namespace

// Keeps a fixed order: the rebuilt index, the coordinate system, the encoding. A .shp that is not
// a regular file gets no line about its index.
std::vector<LogLine> file_notes(const fs::path& shp_path, bool tell_shx,
                                std::vector<LogLine> epsg_lines,
                                const std::string& encoding_setting, const DbfEncodingHint& hint,
                                const std::string& encoding) {
    std::vector<LogLine> notes;
    std::error_code ec;
    if (tell_shx && fs::is_regular_file(shp_path, ec) && !has_shx(shp_path))
        notes.push_back(rebuilt_shx_line(shp_path));
    for (auto& line : epsg_lines) notes.push_back(std::move(line));
    for (auto& line : dbf_encoding_notes(encoding_setting, hint, encoding, file_name(shp_path)))
        notes.push_back(std::move(line));
    return notes;
}

FileSettings settings_for_file(const fs::path& shp_path, const ShpJobSettings& s) {
    FileSettings f;
    const std::string file = file_name(shp_path);
    const ShpCrs crs = detect_shp_crs(shp_path);
    // Recorded under an explicit setting too. A system guessed from the coordinates does not count
    // as the .prj's.
    f.prj_epsg = crs.prj_epsg();
    std::vector<LogLine> epsg_lines;
    if (s.src_epsg == AUTO_EPSG) {
        f.epsg = crs.match ? crs.match->epsg : DEFAULT_EPSG;
        epsg_lines = detected_epsg_lines(shp_path, crs, f.epsg);
        // The one case for which detected_epsg_lines() returns nothing, so the default is told
        // here and not twice.
        if (!crs.has_prj && !crs.match)
            epsg_lines.push_back({LogLevel::Auto, "좌표계: EPSG:" + std::to_string(f.epsg) +
                                                      " (.prj 없음, 기본값)"});
    } else {
        f.epsg = s.src_epsg;
        // The chosen code stays in force; this branch only tells of the difference. A guess from
        // the extent is weaker than a .prj, so the branch after it warns only if the chosen system
        // also fails to place the box in Korea.
        if (f.prj_epsg && *f.prj_epsg != f.epsg)
            epsg_lines.push_back(
                {LogLevel::Warn, file + ": .prj는 EPSG:" + std::to_string(*f.prj_epsg) +
                                     ", 사용한 EPSG:" + std::to_string(f.epsg)});
        else if (crs.match && crs.match->source == CrsSource::Extent && crs.match->epsg != f.epsg &&
                 !extent_fits(shp_path, f.epsg))
            epsg_lines.push_back(
                {LogLevel::Warn, file + ": 좌표 범위로는 EPSG:" + std::to_string(crs.match->epsg) +
                                     ", 사용한 EPSG:" + std::to_string(f.epsg)});
    }
    const DbfEncodingHint hint = detect_dbf_encoding(shp_path);
    // The notes below name the encoding really used, so it has to be resolved before they are
    // built.
    f.encoding = resolve_dbf_encoding(s.dbf_enc, hint);
    f.notes = file_notes(shp_path, true, std::move(epsg_lines), s.dbf_enc, hint, f.encoding);
    f.name_field = s.name_field;
    return f;
}

// Returns the first problem found, or an empty text when there is none. The order matters: a
// missing .shp is reported as such, not as a missing .dbf.
std::string shapefile_input_problem(const fs::path& shp_path) {
    std::error_code ec;
    const fs::file_status st = fs::status(shp_path, ec);
    // A path whose status cannot be read counts as not found as well, since exists() is false for
    // an unknown status.
    if (!fs::exists(st)) return SHP_NOT_FOUND_MESSAGE + path_text(shp_path);
    // The directory test comes on top of the suffix test because a folder may itself be named with
    // .shp.
    if (fs::is_directory(st) || !ends_with_nocase(path_text(shp_path), ".shp"))
        return NOT_SHP_FILE_MESSAGE + path_text(shp_path);
    if (!has_dbf(shp_path)) {
        fs::path dbf = shp_path;
        dbf.replace_extension(".dbf");
        return DBF_MISSING_MESSAGE + path_text(dbf);
    }
    return {};
}

std::string folder_input_problem(const fs::path& folder) {
    if (folder.empty()) return CHOOSE_FOLDER_MESSAGE;
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    const std::string choose = std::string(CHOOSE_FOLDER_MESSAGE) + " ";
    if (!fs::exists(st)) return choose + "폴더가 없습니다: " + path_text(folder);
    if (!fs::is_directory(st)) return choose + "폴더가 아니라 파일입니다: " + path_text(folder);
    return {};
}

std::string no_shp_in_folder_text(const fs::path& folder) {
    std::string text = NO_SHP_IN_FOLDER_MESSAGE;
    // Removes a single byte, so the message must end in an ASCII full stop; a Korean letter there
    // would be cut apart.
    text.pop_back();  // the full stop gives way to the folder
    return text + ": " + path_text(folder);
}

void check_shapefile_input(const fs::path& shp_path) {
    const std::string problem = shapefile_input_problem(shp_path);
    if (!problem.empty()) throw Error(problem);
}

// The input check comes first so that a missing table stops with its own message before detection
// starts. Throws Error for that and for shapes that are not polygons.
FileSettings settings_for_polygon_file(const fs::path& shp_path, const ShpJobSettings& s) {
    check_shapefile_input(shp_path);
    FileSettings f = settings_for_file(shp_path, s);
    {
        // The block ends the reader's life before the columns are read from the same shapefile.
        ShapefileReader reader(shp_path, f.encoding);
        if (!is_polygon_shape(reader)) throw Error(not_polygon_text(shp_path, reader.shape_type()));
    }
    // Here the file's own suggestion replaces any column in the settings. When nothing is
    // suggested the name field is left empty and no line is logged.
    if (s.name_field_auto) {
        f.name_field = suggest_name_column(read_dbf_columns(shp_path, f.encoding));
        if (!f.name_field.empty()) f.notes.push_back(auto_name_field_line(f.name_field));
    } else if (s.name_field_per_file && !s.name_field.empty()) {
        // The column chosen for the first file of a folder, missing from
        // another: that file's own name column, not its first.
        const std::vector<DbfColumn> columns = read_dbf_columns(shp_path, f.encoding);
        const bool has = std::any_of(columns.begin(), columns.end(),
                                     [&](const DbfColumn& c) { return c.name == s.name_field; });
        // Stays empty when the file has the requested column or offers no suggestion; the
        // requested name then remains in f.name_field. With "NAME" requested and a file that lacks
        // it, the suggested column is used and the log line names the file.
        const std::string own = has ? std::string() : suggest_name_column(columns);
        if (!own.empty()) {
            f.name_field = own;
            f.notes.push_back(own_name_field_line(own, shp_path));
        }
    }
    return f;
}

bool mostly_outside(const std::vector<CenterPoint>& centers, const AreaOfUse& area) {
    size_t outside = 0;
    for (const CenterPoint& c : centers)
        if (!area.contains(c.lon, c.lat)) ++outside;
    // Strictly more than half: 3 of 4 centres outside is true, 2 of 4 is not. An empty list gives
    // 0 > 0, which is false.
    return outside * 2 > centers.size();
}

}  // namespace tavro

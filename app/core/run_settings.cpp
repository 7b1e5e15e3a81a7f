/*
 * Turns typed text into a RunSettings value and, separately, reads the columns a name picker
 * offers from a shapefile. The parsing helpers hold no shared state and either return a usable
 * value or throw SettingsError, so make_run_settings stops at the first bad field and hands out no
 * half-filled settings. Both paths clean the encoding through cleaned_encoding, so blank input
 * means the same default in the picker and in a run.
 */
#include "app/core/run_settings.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "conversion/crs.hpp"
#include "conversion/geojson.hpp"
#include "conversion/file_settings.hpp"
#include "mapfile/map_engine.hpp"
#include "platform/files.hpp"

namespace tavro {

std::string cleaned_path(const std::string& typed) { return trim(typed); }

std::string cleaned_encoding(const std::string& typed) {
    const std::string enc = trim(typed);
    return enc.empty() ? std::string(DEFAULT_DBF_ENCODING) : enc;
}

double parse_bbox_margin(const std::string& text) {
    double margin = 0;
    if (!parse_double(text, margin)) throw SettingsError(MARGIN_NOT_A_NUMBER_MESSAGE);
    // The user's own text in the message, not its number form.
    if (!is_valid_bbox_margin(margin)) throw SettingsError(MARGIN_INVALID_MESSAGE + trim(text));
    return margin;
}

namespace {

// Only "auto" and "AUTO" in exactly these spellings, or blank text, give AUTO_EPSG; "Auto" goes on
// to the number parse and is refused.
int parse_epsg(const std::string& raw) {
    const std::string text = trim(raw);
    if (text.empty() || text == "auto" || text == "AUTO") return AUTO_EPSG;
    int code = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, code);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "5186x", which would otherwise pass as 5186. A code too large for int sets ec.
    if (ec != std::errc() || ptr != end || code <= 0)
        throw SettingsError("EPSG 코드는 숫자 또는 auto여야 합니다: " + text);
    return code;
}

}  // namespace

MapEngine default_map_engine(const RunEnvironment& env) {
    return env.OSMOSIS_BAT.empty() ? MapEngine::Native : MapEngine::Osmosis;
}

RunSettings make_run_settings(const RawRunInput& raw) {
    RunSettings s;
    s.batch_mode = raw.batch_mode;
    s.include_subfolders = raw.include_subfolders;
    s.folder = cleaned_path(raw.folder);
    s.shp_path = cleaned_path(raw.shp_path);
    s.job.src_epsg = parse_epsg(raw.epsg);
    s.job.dbf_enc = cleaned_encoding(raw.encoding);
    s.job.name_field = trim(raw.name_field);
    s.job.name_field_auto = raw.name_field_auto;
    s.job.center_method = raw.center_method;
    s.job.keep_intermediate = raw.keep_intermediate;
    s.job.skip_null = raw.skip_null;
    s.job.bbox_margin_deg = parse_bbox_margin(raw.margin);
    const std::optional<MinZoom> zoom = parse_min_zoom(raw.min_zoom);
    if (!zoom) throw SettingsError(MIN_ZOOM_INVALID_MESSAGE);
    s.job.min_zoom = *zoom;
    const std::optional<MapEngine> engine = parse_map_engine(raw.engine);
    if (!engine) throw SettingsError(MAP_ENGINE_INVALID_MESSAGE);
    s.job.engine = *engine;
    // In single-file mode the field stays empty, whatever text was given for it.
    if (raw.batch_mode) s.one_map = trim(raw.one_map);
    if (!trim(raw.map_memory_mb).empty()) {
        const std::string t = trim(raw.map_memory_mb);
        uint64_t mb = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), mb);
        // The cap of 2^30 MB keeps the shift below within 64 bits: at most 2^50 bytes. A minus
        // sign fails the unsigned parse; 0 is accepted.
        if (ec != std::errc() || p != t.data() + t.size() || mb > (uint64_t(1) << 30))
            throw SettingsError("지도 작성 메모리(MB)는 0 이상의 정수여야 합니다: " + t);
        // MB to bytes: 64 becomes 67108864. Blank text skips this and leaves the default.
        s.map_memory_bytes = mb << 20;
    }
    // Has to come after both the engine and one_map are set, since it judges them together.
    if (const std::string problem = one_map_engine_problem(s); !problem.empty())
        throw SettingsError(problem);
    return s;
}

std::vector<std::string> DbfFields::names() const {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(c.name);
    return out;
}

// Same order as names(), so one index means the same column in both lists.
std::vector<std::string> DbfFields::labels() const {
    std::vector<std::string> out;
    for (const auto& c : columns) out.push_back(c.label());
    return out;
}

DbfFields dbf_fields_for(const fs::path& path, bool include_subfolders, const std::string& encoding,
                         const std::string& fallback) {
    DbfFields f;
    // A folder, or a path that names no shapefile (a folder that cannot be
    // listed fails with the file system's own text).
    if (is_folder(path)) {
        const std::vector<fs::path> files = list_shp_files(path, include_subfolders);
        // Returns with shp empty, and keeps front() from being called on an empty list.
        if (files.empty()) return f;
        f.shp = files.front();
        // A first file without its table is told as such, not as no columns.
        check_shapefile_input(f.shp);
    } else {
        check_shapefile_input(path);
        f.shp = path;
    }
    f.encoding_hint = detect_dbf_encoding(f.shp);
    const std::string enc = cleaned_encoding(encoding);
    f.encoding = resolve_dbf_encoding(enc, f.encoding_hint);
    // The fallback counts only when auto was asked and the file gave no hint; a named encoding is
    // kept. It must be settled before the columns are read with it.
    if (canonical_encoding(enc) == AUTO_ENCODING && f.encoding_hint.encoding.empty())
        f.encoding = cleaned_encoding(fallback);
    f.columns = read_dbf_columns(f.shp, f.encoding);
    f.crs = detect_shp_crs(f.shp);
    f.suggested = suggest_name_column(f.columns);
    return f;
}

}  // namespace tavro

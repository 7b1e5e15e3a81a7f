#include "mapfile/map_engine.hpp"

#include "conversion/crs.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/render_theme.hpp"
#include "mapfile/map_check.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_writer.hpp"

namespace tavro {

std::optional<MapEngine> parse_map_engine(std::string_view text) {
    const std::string t = trim(text);
    if (t == "osmosis") return MapEngine::Osmosis;
    if (t == "native") return MapEngine::Native;
    return std::nullopt;
}

std::string map_engine_text(MapEngine engine) {
    return engine == MapEngine::Native ? "native" : "osmosis";
}

namespace {

// Writes `data` and what `spill` holds on disk as `map`: logs "[MAP] 내장
// 작성기: {map}", keeps the older map until the new one is complete and
// checked (a map the reader would refuse anywhere in its tiles, or not of
// `bbox`, is removed and the run fails), then logs "[OK] MAP 생성: {map}".
// When part of the data is on disk, all of it is written from there.
void write_native_data(MapData& data, MapSpill& spill, const fs::path& map, const BBox& bbox,
                       const LogFn& log_fn, const TileProgress& progress) {
    log_fn(LogLevel::Map, "내장 작성기: " + path_text(map));
    OlderMapGuard older(map, log_fn);
    if (!spill.empty()) spill.settle(data, true);
    write_map_file(data, bbox, map, progress, &spill);
    const std::string problem = map_file_problem(map, bbox, MapWalk::Tiles);
    if (!problem.empty()) {
        std::error_code ec;
        fs::remove(map, ec);
        throw Error("MAP 파일이 올바르게 만들어지지 않았습니다: " + path_text(map) + " (" +
                    problem + ")");
    }
    older.keep_new();
    log_fn(LogLevel::Ok, "MAP 생성: " + path_text(map));
}

}  // namespace

void write_native_map(const MapSource& source, const fs::path& map, const BBox& bbox,
                      const PreparedZoom& zoom, const LogFn& log_fn, const TileProgress& progress,
                      uint64_t memory_bytes) {
    MapData data;
    MapSpill spill(map, memory_bytes);
    data.rules = builtin_tag_rules(zoom.level);
    if (source.lines && source.centers)
        add_lines_and_centers(data, *source.lines, *source.centers);
    else
        add_osm_file(data, source.osm.empty() ? source.osm_gz : source.osm, nullptr,
                     [&] { spill.settle(data); });
    spill.settle(data);
    write_native_data(data, spill, map, bbox, log_fn, progress);
}

PreparedZoom write_native_map_of_document(const fs::path& osm, const fs::path& map,
                                          const BBox& bbox, const MinZoom& min_zoom,
                                          const LogFn& log_fn, const TileProgress& progress,
                                          uint64_t memory_bytes) {
    MapData data;
    data.rules = builtin_tag_rules(std::nullopt);
    std::vector<double> sizes;
    // What is read goes to disk, beside the map, as it outgrows the budget.
    MapSpill spill(map, memory_bytes);
    add_osm_file(data, osm, min_zoom.kind == MinZoom::Kind::Auto ? &sizes : nullptr,
                 [&] { spill.settle(data); });
    const PreparedZoom zoom = prepare_tag_mapping(
        min_zoom, map, [&] { return median_size(std::move(sizes)); },
        (bbox.min_lat + bbox.max_lat) / 2, log_fn);
    if (zoom.level) set_tag_rules(data, builtin_tag_rules(zoom.level));
    write_native_data(data, spill, map, bbox, log_fn, progress);
    return zoom;
}

namespace {

// The tags and kinds of `d`, without its elements.
MapData tables_of(const MapData& d) {
    MapData t;
    t.rules = d.rules;
    t.poi_tags = d.poi_tags;
    t.way_tags = d.way_tags;
    t.poi_tag_ids = d.poi_tag_ids;
    t.way_tag_ids = d.way_tag_ids;
    t.poi_kinds = d.poi_kinds;
    t.way_kinds = d.way_kinds;
    return t;
}

// The level a file's points and lines carry until its zoom is known.
const std::string PENDING_LEVEL = std::string(LEVEL_KEY) + "=?";

// The mapping elements are kept with, and the one they are shown with.
TagRules tag_rules_of(const PreparedZoom& zoom) {
    return zoom.levels.empty() ? builtin_tag_rules(zoom.level) : level_tag_rules(zoom.levels);
}

}  // namespace

OneMapBuilder::OneMapBuilder(const fs::path& map, uint64_t memory_bytes, bool levels)
    : map_(map), spill_(map, memory_bytes), levels_(levels) {
    data_.rules = builtin_tag_rules(std::nullopt);
    if (levels_) {
        const TagRule pending{PENDING_LEVEL, AUTO_ZOOM_HIGH, true, false, {}};
        data_.rules.poi.emplace(PENDING_LEVEL, pending);
        data_.rules.way.emplace(PENDING_LEVEL, pending);
    }
}

void OneMapBuilder::start_file() {
    if (broken_) throw Error("지도 임시 파일을 쓰지 못했습니다: " + path_text(spill_.folder()));
    // What earlier files left in memory goes to disk: what the file adds is
    // then all that memory holds, and can be taken back apart from theirs.
    try {
        spill_.settle(data_, true);
        file_start_ = spill_.mark();
    } catch (...) {
        broken_ = true;
        throw;
    }
    file_tables_ = tables_of(data_);
    centers_in_file_ = 0;
}

void OneMapBuilder::drop_file() {
    if (!file_start_ || broken_) return;
    try {
        spill_.drop_since(*file_start_);
    } catch (...) {
        broken_ = true;
        throw;
    }
    data_ = std::move(*file_tables_);
    file_start_.reset();
    file_tables_.reset();
}

void OneMapBuilder::add(const LineCollection& lines, const std::vector<CenterPoint>& centers) {
    if (broken_) throw Error("지도 임시 파일을 쓰지 못했습니다: " + path_text(spill_.folder()));
    // The tables a failed file may have grown go back as they were.
    const MapData before = tables_of(data_);
    try {
        static const OsmTags pending = {{LEVEL_KEY, "?"}};
        add_lines_and_centers(data_, lines, centers, centers_in_file_,
                              levels_ ? pending : OsmTags{});
    } catch (...) {
        data_ = before;
        throw;
    }
    centers_in_file_ += centers.size();
    // The lines are borrowed: they are copied, or go to disk, before the
    // caller frees them.
    try {
        if (!spill_.settle(data_)) own_borrowed(data_);
    } catch (...) {
        broken_ = true;
        throw;
    }
}

void OneMapBuilder::set_file_level(int zoom) {
    if (!levels_) return;
    rename_tag(data_, PENDING_LEVEL, level_tag(zoom));
    file_start_.reset();
    file_tables_.reset();
}

void OneMapBuilder::write(const BBox& bbox, const PreparedZoom& zoom, const LogFn& log_fn,
                          const TileProgress& progress) {
    if (broken_) throw Error("지도 임시 파일을 쓰지 못했습니다: " + path_text(spill_.folder()));
    if (data_.poi_tag_ids.count(PENDING_LEVEL) || data_.way_tag_ids.count(PENDING_LEVEL))
        throw Error("지도 1개로: 표시 줌이 정해지지 않은 파일이 있습니다");
    if (zoom.level) set_tag_rules(data_, tag_rules_of(zoom));
    write_native_data(data_, spill_, map_, bbox, log_fn, progress);
}

MapReadBack read_back_osmosis_map(const fs::path& map, const BBox& bbox) {
    const MapProblem p = check_map_file(map, bbox, MapWalk::Tiles);
    return {p.text, p.line_too_long
                        ? "- 긴 선을 나누거나 줄여 쓰는 내장 작성기로 만들기: --engine native "
                          "(창에서는 MAP 작성: 내장)"
                        : ""};
}

namespace {

// Osmosis writes `map`; the older map stays until the new one is read back
// whole.
void write_osmosis_map(const RunEnvironment& env, const fs::path& osm_gz, const fs::path& map,
                       const BBox& bbox, const PreparedZoom& zoom, const LogFn& log_fn) {
    const std::vector<std::string> args =
        osmosis_command(env, osm_gz, map, bbox, zoom.tag_conf_file);
    OlderMapGuard older(map, log_fn);
    const std::string exception = run_mapsforge(args, map, log_fn);
    // A map the reader would refuse goes, and the older one comes back.
    const MapReadBack read = read_back_osmosis_map(map, bbox);
    if (!read.problem.empty())
        throw Error("mapsforge 생성 실패:\nosmosis가 만든 MAP 파일을 읽을 수 없어 지웠습니다: " +
                    path_text(map) + " (" + read.problem + ")" +
                    (read.hint.empty() ? "" : "\n" + read.hint));
    older.keep_new();
    if (!exception.empty()) log_fn(LogLevel::Warn, osmosis_exception_warning(exception));
    log_fn(LogLevel::Ok, "MAP 생성: " + path_text(map));
}

}  // namespace

void write_map(MapEngine engine, const RunEnvironment& env, const MapSource& source,
               const fs::path& map, const BBox& bbox, const PreparedZoom& zoom,
               const LogFn& log_fn, const TileProgress& progress) {
    // Neither engine is given a box no map can hold.
    check_map_box(bbox);
    if (engine == MapEngine::Native)
        write_native_map(source, map, bbox, zoom, log_fn, progress);
    else
        write_osmosis_map(env, source.osm_gz, map, bbox, zoom, log_fn);
}

PreparedZoom finish_map(const MapFinish& f, const LogFn& log_fn,
                        const std::function<void()>& before_zoom,
                        const std::function<PreparedZoom()>& zoom_of,
                        const std::function<void(PreparedZoom&)>& write) {
    check_map_box(f.box);
    log_fn(LogLevel::Info, f.box_line + bbox_text(f.box));
    if (before_zoom) before_zoom();
    PreparedZoom zoom = zoom_of ? zoom_of() : PreparedZoom{};
    write(zoom);
    // The theme is an output like the map: kept whatever happens to the
    // intermediates.
    if (!zoom.levels.empty())
        write_render_theme(f.map, zoom.levels, log_fn);
    else if (zoom.level)
        write_render_theme(f.map, *zoom.level, log_fn);
    if (!f.keep_mapping && !zoom.tag_conf_file.empty())
        finish_unless_ending([&] {
            std::error_code ec;
            fs::remove(zoom.tag_conf_file, ec);
        });
    return zoom;
}

}  // namespace tavro

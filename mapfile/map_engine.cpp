#include "mapfile/map_engine.hpp"

#include "conversion/crs.hpp"
#include "conversion/display_zoom.hpp"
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

// Writes `data` as `map`, keeping the older map until the new one is
// complete and checked: a map the reader would refuse, or not of `bbox`,
// is removed and the run fails.
void write_data(const MapData& data, const fs::path& map, const BBox& bbox) {
    write_map_file(data, bbox, map);
    const std::string problem = map_file_problem(map, bbox);
    if (problem.empty()) return;
    std::error_code ec;
    fs::remove(map, ec);
    throw Error("MAP 파일이 올바르게 만들어지지 않았습니다: " + path_text(map) + " (" + problem +
                ")");
}

}  // namespace

void write_native_map(const MapSource& source, const fs::path& map, const BBox& bbox,
                      const PreparedZoom& zoom, const LogFn& log_fn) {
    log_fn("[MAP] 내장 작성기: " + path_text(map));
    OlderMapGuard older(map, log_fn);
    {
        MapData data;
        data.rules = builtin_tag_rules(zoom.level);
        if (source.lines && source.centers)
            add_lines_and_centers(data, *source.lines, *source.centers);
        else
            add_osm_file(data, source.osm.empty() ? source.osm_gz : source.osm);
        write_data(data, map, bbox);
    }
    older.keep_new();
    log_fn("[OK] MAP 생성: " + path_text(map));
}

PreparedZoom write_native_map_of_document(const fs::path& osm, const fs::path& map,
                                          const BBox& bbox, const MinZoom& min_zoom,
                                          const LogFn& log_fn) {
    check_map_box(bbox);
    MapData data;
    data.rules = builtin_tag_rules(std::nullopt);
    std::vector<double> sizes;
    add_osm_file(data, osm, min_zoom.kind == MinZoom::Kind::Auto ? &sizes : nullptr);
    const PreparedZoom zoom = prepare_tag_mapping(
        min_zoom, map, [&] { return median_size(std::move(sizes)); },
        (bbox.min_lat + bbox.max_lat) / 2, log_fn);
    if (zoom.level) set_tag_rules(data, builtin_tag_rules(zoom.level));
    log_fn("[MAP] 내장 작성기: " + path_text(map));
    OlderMapGuard older(map, log_fn);
    write_data(data, map, bbox);
    older.keep_new();
    log_fn("[OK] MAP 생성: " + path_text(map));
    return zoom;
}

void write_map(MapEngine engine, const RunEnvironment& env, const MapSource& source,
               const fs::path& map, const BBox& bbox, const PreparedZoom& zoom,
               const LogFn& log_fn) {
    // Neither engine is given a box no map can hold.
    check_map_box(bbox);
    if (engine == MapEngine::Native)
        write_native_map(source, map, bbox, zoom, log_fn);
    else
        run_mapsforge(env, source.osm_gz, map, bbox, log_fn, zoom.tag_conf_file);
}

MapWriter map_writer_for(MapEngine engine, const RunEnvironment& env) {
    return [engine, &env](const MapSource& source, const fs::path& map, const BBox& bbox,
                          const PreparedZoom& zoom, const LogFn& log_fn) {
        write_map(engine, env, source, map, bbox, zoom, log_fn);
    };
}

}  // namespace tavro

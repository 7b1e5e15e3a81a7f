#include "conversion/shp_job.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>

#include "conversion/crs.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/geojson.hpp"
#include "conversion/map_build.hpp"
#include "conversion/osm_document.hpp"
#include "conversion/osm_from_shapes.hpp"
#include "conversion/render_theme.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/splitting.hpp"
#include "conversion/transform.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"

namespace tavro {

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

std::string auto_epsg_line(int epsg, CrsSource source, bool has_prj) {
    const char* how = source == CrsSource::Prj             ? " (.prj)"
                      : source == CrsSource::PrjParameters ? " (.prj 매개변수)"
                      : has_prj                            ? " (좌표 범위)"
                                                           : " (.prj 없음, 좌표 범위)";
    return "[AUTO] 좌표계: EPSG:" + std::to_string(epsg) + how;
}

std::string rebuilt_shx_line(const fs::path& shp_path) {
    return "[WARN] .shx가 없어 .shp에서 색인을 다시 만들었습니다: " + file_name(shp_path);
}

std::string auto_name_field_line(const std::string& column) {
    return "[AUTO] name 컬럼: " + column;
}

std::string own_name_field_line(const std::string& column, const fs::path& shp_path) {
    return auto_name_field_line(column) + " (" + file_name(shp_path) + ")";
}

std::string unknown_prj_line(const fs::path& shp_path, int used) {
    return "[WARN] " + file_name(shp_path) +
           ": .prj의 좌표계를 알아낼 수 없습니다 → EPSG:" + std::to_string(used) + " 사용";
}

std::vector<std::string> detected_epsg_lines(const fs::path& shp_path, const ShpCrs& crs,
                                             int used) {
    std::vector<std::string> lines;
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
    return box && extent_in_korea(epsg, box->min_x, box->min_y, box->max_x, box->max_y);
}

}  // namespace

FileSettings settings_for_file(const fs::path& shp_path, const ShpJobSettings& s) {
    FileSettings f;
    const std::string file = file_name(shp_path);
    std::error_code ec;
    if (fs::is_regular_file(shp_path, ec) && !has_shx(shp_path))
        f.notes.push_back(rebuilt_shx_line(shp_path));
    const ShpCrs crs = detect_shp_crs(shp_path);
    f.prj_epsg = crs.prj_epsg();
    if (s.src_epsg == AUTO_EPSG) {
        f.epsg = crs.match ? crs.match->epsg : DEFAULT_EPSG;
        std::vector<std::string> lines = detected_epsg_lines(shp_path, crs, f.epsg);
        if (!crs.has_prj && !crs.match)
            lines.push_back("[AUTO] 좌표계: EPSG:" + std::to_string(f.epsg) +
                            " (.prj 없음, 기본값)");
        for (auto& line : lines) f.notes.push_back(std::move(line));
    } else {
        f.epsg = s.src_epsg;
        if (f.prj_epsg && *f.prj_epsg != f.epsg)
            f.notes.push_back("[WARN] " + file + ": .prj는 EPSG:" + std::to_string(*f.prj_epsg) +
                              ", 사용한 EPSG:" + std::to_string(f.epsg));
        else if (crs.match && crs.match->source == CrsSource::Extent && crs.match->epsg != f.epsg &&
                 !extent_fits(shp_path, f.epsg))
            f.notes.push_back("[WARN] " + file +
                              ": 좌표 범위로는 EPSG:" + std::to_string(crs.match->epsg) +
                              ", 사용한 EPSG:" + std::to_string(f.epsg));
    }
    const DbfEncodingHint hint = detect_dbf_encoding(shp_path);
    f.encoding = resolve_dbf_encoding(s.dbf_enc, hint);
    for (auto& line : dbf_encoding_notes(s.dbf_enc, hint, f.encoding, file))
        f.notes.push_back(std::move(line));
    f.name_field = s.name_field;
    return f;
}

std::string shapefile_input_problem(const fs::path& shp_path) {
    std::error_code ec;
    const fs::file_status st = fs::status(shp_path, ec);
    if (!fs::exists(st)) return SHP_NOT_FOUND_MESSAGE + path_text(shp_path);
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
    text.pop_back();  // the full stop gives way to the folder
    return text + ": " + path_text(folder);
}

void check_shapefile_input(const fs::path& shp_path) {
    const std::string problem = shapefile_input_problem(shp_path);
    if (!problem.empty()) throw Error(problem);
}

FileSettings settings_for_polygon_file(const fs::path& shp_path, const ShpJobSettings& s) {
    check_shapefile_input(shp_path);
    FileSettings f = settings_for_file(shp_path, s);
    {
        ShapefileReader reader(shp_path, f.encoding);
        if (!is_polygon_shape(reader)) throw Error(not_polygon_text(shp_path, reader.shape_type()));
    }
    if (s.name_field_auto) {
        f.name_field = suggest_name_column(read_dbf_columns(shp_path, f.encoding));
        if (!f.name_field.empty()) f.notes.push_back(auto_name_field_line(f.name_field));
    } else if (s.name_field_per_file && !s.name_field.empty()) {
        // The column chosen for the first file of a folder, missing from
        // another: that file's own name column, not its first.
        const std::vector<DbfColumn> columns = read_dbf_columns(shp_path, f.encoding);
        const bool has = std::any_of(columns.begin(), columns.end(),
                                     [&](const DbfColumn& c) { return c.name == s.name_field; });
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
    return outside * 2 > centers.size();
}

namespace {

std::string outside_area_line(int epsg, const AreaOfUse& area) {
    return "[WARN] 변환된 좌표가 EPSG:" + std::to_string(epsg) + "의 사용 범위(" + area.name +
           ") 밖입니다: 좌표계를 확인하세요";
}

// "[WARN] ..." when more than half of the label points lie outside the
// area where EPSG:`epsg` is meant to be used; empty otherwise.
std::string area_warning(const std::vector<CenterPoint>& centers, int epsg) {
    if (centers.empty()) return {};
    const std::optional<AreaOfUse> area = area_of_use(epsg);
    if (!area || !mostly_outside(centers, *area)) return {};
    return outside_area_line(epsg, *area);
}

// How a conversion splits a file: with its settings, and its vertices
// checked against the area of its coordinate system.
SplitSettings split_settings(const fs::path& shp_path, const ShpJobSettings& s,
                             const FileSettings& f, const RunEnvironment& env) {
    SplitSettings split{shp_path,   f.epsg,  f.name_field,
                        s.center_method, f.encoding, bundled_proj_data_dir(env.RUNTIME_DIR),
                        nullptr,    s.skip_null};
    split.area = area_of_use(f.epsg);
    return split;
}

// The built-in writer without intermediates: the split goes to `part` range
// by range, while the box, the polygons' sizes and the area check are
// gathered from each range; then, with part.write, the file's own map.
// Logs as the whole split's conversion does. Returns the display zoom.
PreparedZoom stream_to_map(const fs::path& shp_path, const ShpJobSettings& s,
                           const ShpOutputs& out, const FileSettings& f,
                           const RunEnvironment& env, const LogFn& log_fn, OneMapPart& part) {
    std::optional<BBox> lines_box, centers_box;
    std::vector<double> sizes;
    const bool own_map = bool(part.write);
    const bool want_sizes = own_map ? s.min_zoom.kind == MinZoom::Kind::Auto : part.want_sizes;
    const std::optional<AreaOfUse> area = area_of_use(f.epsg);
    size_t centers = 0, outside = 0;
    split_in_ranges(split_settings(shp_path, s, f, env), log_fn, [&](SplitResult& r) {
                        if (!r.lines.coords.empty()) {
                            const BBox b = compute_bbox_lonlat_from_geojson_obj(r.lines);
                            lines_box = lines_box ? join_bbox(*lines_box, b) : b;
                        }
                        if (!r.centers.empty()) {
                            const BBox b = compute_bbox_from_centers(r.centers);
                            centers_box = centers_box ? join_bbox(*centers_box, b) : b;
                        }
                        if (want_sizes) {
                            const std::vector<double> more = polygon_sizes_m(r.lines);
                            sizes.insert(sizes.end(), more.begin(), more.end());
                        }
                        centers += r.centers.size();
                        if (area)
                            for (const CenterPoint& c : r.centers)
                                if (!area->contains(c.lon, c.lat)) ++outside;
                        part.collect(r.lines, r.centers);
                    });
    if (!lines_box || !centers_box) throw Error(NO_POSITIONS_MESSAGE);
    const BBox data = join_bbox(*lines_box, *centers_box);
    if (!is_lonlat_box(data)) {
        std::string msg = "좌표가 위경도 범위를 벗어났습니다: EPSG:" + std::to_string(f.epsg) +
                          " 설정을 확인하세요";
        if (f.prj_epsg) msg += " (.prj: EPSG:" + std::to_string(*f.prj_epsg) + ")";
        throw Error(msg);
    }
    const BBox box = expand_bbox(data, s.bbox_margin_deg);
    part.data_box = data;
    log_fn("[INFO] bbox(minLat,minLon,maxLat,maxLon) = " + bbox_text(box));
    if (centers > 0 && area && outside * 2 > centers) log_fn(outside_area_line(f.epsg, *area));
    if (!own_map) {
        part.sizes = std::move(sizes);
        return {};
    }
    const PreparedZoom zoom = prepare_tag_mapping(
        s.min_zoom, out.map, [&] { return median_size(std::move(sizes)); },
        (box.min_lat + box.max_lat) / 2, log_fn);
    part.write(out.map, box, zoom, log_fn);
    return zoom;
}

}  // namespace

void process_one_shp(const fs::path& shp_path, const ShpJobSettings& s, const RunEnvironment& env,
                     const LogFn& log_fn, const MapWriter& write_map, OneMapPart* one_map) {
    const bool native = s.engine == MapEngine::Native;
    if (one_map && (!native || !one_map->collect))
        throw Error("지도 1개로는 내장 작성기로만 만들 수 있습니다");
    if (!write_map && !one_map) throw Error("MAP 작성기가 연결되지 않았습니다");
    // The built-in writer reads the split products: the OSM document is then
    // only an intermediate to keep.
    const bool write_osm = !native || s.keep_intermediate;
    const ShpOutputs out = shp_outputs(shp_path);
    check_bbox_margin(s.bbox_margin_deg);
    // Intermediates the user did not ask to keep go once the map is made,
    // but not once the program has begun to end: what a run cut short leaves
    // is then up to the run, which kept the earlier files until it ends.
    auto drop_intermediates = [&] {
        if (s.keep_intermediate) return;
        std::vector<fs::path> files = {out.lines_geojson, out.centers_geojson, out.osm,
                                       out.osm_gz};
        if (s.min_zoom.kind != MinZoom::Kind::Default) files.push_back(out.tag_mapping);
        finish_unless_ending([&] {
            for (const auto& p : files) {
                std::error_code ec;
                fs::remove(p, ec);
            }
        });
    };
    const FileSettings f = settings_for_polygon_file(shp_path, s);
    for (const auto& line : f.notes) log_fn(line);
    BBox box, data_box;
    PreparedZoom zoom;
    if (one_map && !s.keep_intermediate) {
        zoom = stream_to_map(shp_path, s, out, f, env, log_fn, *one_map);
    } else {
        // The split result is dropped before Osmosis runs.
        SplitResult split = polygon_boundary_and_centers(split_settings(shp_path, s, f, env), log_fn);

        // Coordinates read in the wrong system are no place on Earth: stop
        // before any output of this run is written or replaced, so that the
        // files of an earlier good run stay as they were. A file without
        // positions fails after its (empty) GeoJSON files, in step order.
        std::optional<BBox> data;
        std::exception_ptr no_positions;
        try {
            data = join_bbox(compute_bbox_lonlat_from_geojson_obj(split.lines),
                             compute_bbox_from_centers(split.centers));
        } catch (...) {
            no_positions = std::current_exception();
        }
        if (data && !is_lonlat_box(*data)) {
            std::string msg = std::string(LONLAT_RANGE_MESSAGE) + "EPSG:" +
                              std::to_string(f.epsg) + " 설정을 확인하세요";
            if (f.prj_epsg) msg += " (.prj: EPSG:" + std::to_string(*f.prj_epsg) + ")";
            throw Error(msg);
        }

        // The GeoJSON files are written on a thread of their own while the
        // OSM document is made; the document is committed, and every line
        // logged, only in the order of the steps, after the GeoJSON files.
        std::future<void> geojson;
        if (s.keep_intermediate) {
            geojson = std::async(std::launch::async, [&] {
                save_lines_geojson(split.lines, out.lines_geojson);
                save_centers_geojson(split.centers, out.centers_geojson);
            });
        }
        auto finish_geojson = [&] {
            if (!geojson.valid()) return;
            geojson.get();
            log_fn("[OK] 저장: " + path_text(out.lines_geojson));
            log_fn("[OK] 저장: " + path_text(out.centers_geojson));
        };

        std::optional<OsmDocumentWriter> doc;
        std::string area_note;
        try {
            if (no_positions) std::rethrow_exception(no_positions);
            data_box = *data;
            area_note = area_warning(split.centers, f.epsg);
            box = expand_bbox(*data, s.bbox_margin_deg);
            // The document is compressed as it is written: the same bytes
            // gzip_file would make from the finished file.
            if (write_osm) {
                doc.emplace(out.osm, &out.osm_gz);
                write_lines_and_centers(*doc, split.lines, split.centers);
            }
        } catch (...) {
            finish_geojson();  // a GeoJSON failure comes first, as it would in order
            throw;
        }
        finish_geojson();
        log_fn("[INFO] bbox(minLat,minLon,maxLat,maxLon) = " + bbox_text(box));
        if (!area_note.empty()) log_fn(area_note);
        if (doc) {
            doc->close();
            log_fn("[OK] OSM 생성: " + path_text(out.osm));
            log_fn("[OK] OSM.GZ 생성: " + path_text(out.osm_gz));
        }
        if (one_map && !one_map->write) {
            if (one_map->want_sizes) one_map->sizes = polygon_sizes_m(split.lines);
            one_map->collect(split.lines, split.centers);
            one_map->data_box = data_box;
        } else {
            zoom = prepare_tag_mapping(
                s.min_zoom, out.map, [&] { return median_polygon_size_m(split.lines); },
                (box.min_lat + box.max_lat) / 2, log_fn);
            if (one_map) {
                one_map->collect(split.lines, split.centers);
                one_map->write(out.map, box, zoom, log_fn);
            } else if (native) {
                write_map({out.osm, out.osm_gz, &split.lines, &split.centers}, out.map, box,
                          zoom, log_fn);
            }
        }
    }
    if (!native) write_map({out.osm, out.osm_gz}, out.map, box, zoom, log_fn);
    // The theme is an output like the map: kept whatever happens to the
    // intermediates.
    if (zoom.level) write_render_theme(out.map, *zoom.level, log_fn);

    drop_intermediates();
}

}  // namespace tavro

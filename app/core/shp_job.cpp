#include "app/core/shp_job.hpp"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "conversion/crs.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/geojson.hpp"
#include "conversion/osm_document.hpp"
#include "conversion/osm_from_shapes.hpp"
#include "conversion/splitting.hpp"
#include "conversion/transform.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

std::string outside_area_line(int epsg, const AreaOfUse& area) {
    return "변환된 좌표가 EPSG:" + std::to_string(epsg) + "의 사용 범위(" + area.name +
           ") 밖입니다: 좌표계를 확인하세요";
}

// The warning when more than half of the label points lie outside the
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

void log_box(const BBox& box, const LogFn& log_fn) {
    log_fn(LogLevel::Info, MAP_BOX_LINE + bbox_text(box));
}

// The file's settings, checked and told, before any step.
FileSettings start_file(const fs::path& shp_path, const ShpJobSettings& s, const LogFn& log_fn) {
    check_bbox_margin(s.bbox_margin_deg);
    FileSettings f = settings_for_polygon_file(shp_path, s);
    for (const auto& line : f.notes) log_line(log_fn, line);
    return f;
}

// Intermediates the user did not ask to keep go once the map is made, but
// not once the program has begun to end: what a run cut short leaves is then
// up to the run, which kept the earlier files until it ends.
void drop_intermediates(const ShpOutputs& out, const ShpJobSettings& s) {
    if (s.keep_intermediate) return;
    std::vector<fs::path> files = {out.lines_geojson, out.centers_geojson, out.osm, out.osm_gz};
    if (s.min_zoom.kind != MinZoom::Kind::Default) files.push_back(out.tag_mapping);
    finish_unless_ending([&] {
        for (const auto& p : files) {
            std::error_code ec;
            fs::remove(p, ec);
        }
    });
}

// A file split whole, with its GeoJSON files and OSM document written as
// asked.
struct WholeSplit {
    SplitResult split;
    BBox data, box;         // the data's box, and widened by the margin
    std::string area_note;  // the warning of points outside the system's area
    std::unique_ptr<OsmDocumentWriter> doc;  // complete, not yet in place

    // Logged after the box: the area warning, then the OSM document put in
    // place.
    void commit(const ShpOutputs& out, const LogFn& log_fn) {
        if (!area_note.empty()) log_fn(LogLevel::Warn, area_note);
        if (!doc) return;
        doc->close();
        log_fn(LogLevel::Ok, "OSM 생성: " + path_text(out.osm));
        log_fn(LogLevel::Ok, "OSM.GZ 생성: " + path_text(out.osm_gz));
    }
};

// Splits the file in one piece; writes the GeoJSON files when kept and,
// with `write_osm`, the OSM document and its gzip copy, which commit() puts
// in place.
WholeSplit split_whole(const fs::path& shp_path, const ShpJobSettings& s, const FileSettings& f,
                       const ShpOutputs& out, const RunEnvironment& env, const LogFn& log_fn,
                       bool write_osm) {
    WholeSplit w{polygon_boundary_and_centers(split_settings(shp_path, s, f, env), log_fn),
                 {}, {}, {}, nullptr};
    const SplitResult& split = w.split;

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
        std::string msg = std::string(LONLAT_RANGE_MESSAGE) + "EPSG:" + std::to_string(f.epsg) +
                          " 설정을 확인하세요";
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
        log_fn(LogLevel::Ok, "저장: " + path_text(out.lines_geojson));
        log_fn(LogLevel::Ok, "저장: " + path_text(out.centers_geojson));
    };

    try {
        if (no_positions) std::rethrow_exception(no_positions);
        w.data = *data;
        w.area_note = area_warning(split.centers, f.epsg);
        w.box = expand_bbox(*data, s.bbox_margin_deg);
        // The document is compressed as it is written: the same bytes
        // gzip_file would make from the finished file.
        if (write_osm) {
            w.doc = std::make_unique<OsmDocumentWriter>(out.osm, &out.osm_gz);
            write_lines_and_centers(*w.doc, split.lines, split.centers);
        }
    } catch (...) {
        finish_geojson();  // a GeoJSON failure comes first, as it would in order
        throw;
    }
    finish_geojson();
    return w;
}

// What the split of a file handed over range by range leaves.
struct StreamedSplit {
    BBox data, box;             // the data's box, and widened by the margin
    std::vector<double> sizes;  // with want_sizes
    std::string area_note;      // the warning of points outside the system's area
};

// The built-in writer without intermediates: the split goes to `take` range
// by range, while the box, the polygons' sizes and the area check are
// gathered from each range.
StreamedSplit split_in_pieces(
    const fs::path& shp_path, const ShpJobSettings& s, const FileSettings& f,
    const RunEnvironment& env, const LogFn& log_fn, bool want_sizes,
    const std::function<void(const LineCollection&, const std::vector<CenterPoint>&)>& take) {
    std::optional<BBox> lines_box, centers_box;
    StreamedSplit r;
    const std::optional<AreaOfUse> area = area_of_use(f.epsg);
    size_t centers = 0, outside = 0;
    split_in_ranges(split_settings(shp_path, s, f, env), log_fn, [&](SplitResult& part) {
        if (!part.lines.coords.empty()) {
            const BBox b = compute_bbox_lonlat_from_geojson_obj(part.lines);
            lines_box = lines_box ? join_bbox(*lines_box, b) : b;
        }
        if (!part.centers.empty()) {
            const BBox b = compute_bbox_from_centers(part.centers);
            centers_box = centers_box ? join_bbox(*centers_box, b) : b;
        }
        if (want_sizes) {
            const std::vector<double> more = polygon_sizes_m(part.lines);
            r.sizes.insert(r.sizes.end(), more.begin(), more.end());
        }
        centers += part.centers.size();
        if (area)
            for (const CenterPoint& c : part.centers)
                if (!area->contains(c.lon, c.lat)) ++outside;
        take(part.lines, part.centers);
    });
    if (!lines_box || !centers_box) throw Error(NO_POSITIONS_MESSAGE);
    r.data = join_bbox(*lines_box, *centers_box);
    if (!is_lonlat_box(r.data)) {
        std::string msg = "좌표가 위경도 범위를 벗어났습니다: EPSG:" + std::to_string(f.epsg) +
                          " 설정을 확인하세요";
        if (f.prj_epsg) msg += " (.prj: EPSG:" + std::to_string(*f.prj_epsg) + ")";
        throw Error(msg);
    }
    r.box = expand_bbox(r.data, s.bbox_margin_deg);
    if (centers > 0 && area && outside * 2 > centers) r.area_note = outside_area_line(f.epsg, *area);
    return r;
}

double middle_lat(const BBox& box) { return (box.min_lat + box.max_lat) / 2; }

}  // namespace

void process_one_shp(const fs::path& shp_path, const ShpJobSettings& s, const RunEnvironment& env,
                     const LogFn& log_fn, const TileProgress& progress, uint64_t memory_bytes) {
    const bool native = s.engine == MapEngine::Native;
    const ShpOutputs out = shp_outputs(shp_path);
    const FileSettings f = start_file(shp_path, s, log_fn);
    MapFinish finish;
    finish.map = out.map;
    finish.keep_mapping = s.keep_intermediate;
    if (native && !s.keep_intermediate) {
        // Only a range of records is in memory at a time.
        OneMapBuilder builder(out.map, memory_bytes);
        builder.start_file();
        StreamedSplit r = split_in_pieces(
            shp_path, s, f, env, log_fn, s.min_zoom.kind == MinZoom::Kind::Auto,
            [&](const LineCollection& lines, const std::vector<CenterPoint>& centers) {
                builder.add(lines, centers);
            });
        finish.box = r.box;
        finish_map(
            finish, log_fn,
            [&] {
                if (!r.area_note.empty()) log_fn(LogLevel::Warn, r.area_note);
            },
            [&] {
                return prepare_tag_mapping(
                    s.min_zoom, out.map, [&] { return median_size(std::move(r.sizes)); },
                    middle_lat(r.box), log_fn);
            },
            [&](PreparedZoom& zoom) { builder.write(r.box, zoom, log_fn, progress); });
    } else {
        // The built-in writer reads the split products: the OSM document is
        // then only an intermediate to keep.
        std::optional<WholeSplit> w =
            split_whole(shp_path, s, f, out, env, log_fn, !native || s.keep_intermediate);
        const BBox box = w->box;
        finish.box = box;
        finish_map(
            finish, log_fn, [&] { w->commit(out, log_fn); },
            [&] {
                return prepare_tag_mapping(
                    s.min_zoom, out.map, [&] { return median_polygon_size_m(w->split.lines); },
                    middle_lat(box), log_fn);
            },
            [&](PreparedZoom& zoom) {
                if (native) {
                    write_native_map({out.osm, out.osm_gz, &w->split.lines, &w->split.centers},
                                     out.map, box, zoom, log_fn, progress, memory_bytes);
                } else {
                    // The split is dropped before Osmosis runs.
                    w.reset();
                    write_map(MapEngine::Osmosis, env, {out.osm, out.osm_gz}, out.map, box, zoom,
                              log_fn);
                }
            });
    }
    drop_intermediates(out, s);
}

OneMapFile add_to_one_map(const fs::path& shp_path, const ShpJobSettings& s,
                          const RunEnvironment& env, const LogFn& log_fn, OneMapBuilder& builder,
                          bool want_sizes) {
    const ShpOutputs out = shp_outputs(shp_path);
    const FileSettings f = start_file(shp_path, s, log_fn);
    OneMapFile file;
    if (!s.keep_intermediate) {
        StreamedSplit r = split_in_pieces(
            shp_path, s, f, env, log_fn, want_sizes,
            [&](const LineCollection& lines, const std::vector<CenterPoint>& centers) {
                builder.add(lines, centers);
            });
        log_box(r.box, log_fn);
        if (!r.area_note.empty()) log_fn(LogLevel::Warn, r.area_note);
        file = {r.data, std::move(r.sizes)};
    } else {
        WholeSplit w = split_whole(shp_path, s, f, out, env, log_fn, true);
        log_box(w.box, log_fn);
        w.commit(out, log_fn);
        if (want_sizes) file.sizes = polygon_sizes_m(w.split.lines);
        builder.add(w.split.lines, w.split.centers);
        file.data_box = w.data;
    }
    drop_intermediates(out, s);
    return file;
}

}  // namespace tavro

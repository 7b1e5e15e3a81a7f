#include "conversion/shp_job.hpp"

#include <future>
#include <optional>

#include "platform/files.hpp"
#include "conversion/geojson.hpp"
#include "conversion/map_build.hpp"
#include "conversion/osm_document.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/splitting.hpp"
#include "conversion/transform.hpp"

namespace tavro {

ShpOutputs shp_outputs(const fs::path& shp_path) {
    fs::path dir = shp_path.parent_path();
    std::string base = base_name(shp_path);
    auto out = [&](const char* suffix) { return dir / path_from_text(base + suffix); };
    return {out("_polyline.geojson"), out("_centers.geojson"), out(".osm"), out(".osm.gz"),
            out(".map")};
}

std::vector<fs::path> list_shp_files(const fs::path& folder, bool include_subfolders) {
    return list_files_with_suffixes(folder, include_subfolders, {".shp"});
}

void process_one_shp(const fs::path& shp_path, const ShpJobSettings& s, const RunEnvironment& env,
                     const LogFn& log_fn) {
    const ShpOutputs out = shp_outputs(shp_path);
    {
        ShapefileReader reader(shp_path, s.dbf_enc);
        if (!is_polygon_shape(reader)) throw Error(NOT_POLYGON_MESSAGE);
    }
    BBox box;
    {
        // The split result is dropped before Osmosis runs.
        SplitResult split = polygon_boundary_and_centers(
            {shp_path, s.src_epsg, s.name_field, s.center_method, s.dbf_enc,
             bundled_proj_data_dir(env.RUNTIME_DIR)},
            log_fn);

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
        try {
            box = expand_bbox(join_bbox(compute_bbox_lonlat_from_geojson_obj(split.lines),
                                        compute_bbox_from_centers(split.centers)),
                              s.bbox_margin_deg);
            // The document is compressed as it is written: the same bytes
            // gzip_file would make from the finished file.
            doc.emplace(out.osm, &out.osm_gz);
            write_lines_and_centers(*doc, split.lines, split.centers);
        } catch (...) {
            finish_geojson();  // a GeoJSON failure comes first, as it would in order
            throw;
        }
        finish_geojson();
        log_fn("[INFO] bbox(minLat,minLon,maxLat,maxLon) = " + bbox_text(box));
        doc->close();
        log_fn("[OK] OSM 생성: " + path_text(out.osm));
        log_fn("[OK] OSM.GZ 생성: " + path_text(out.osm_gz));
    }
    run_mapsforge(env, out.osm_gz, out.map, box, log_fn);

    if (!s.keep_intermediate) {
        for (const auto& p : {out.lines_geojson, out.centers_geojson, out.osm, out.osm_gz}) {
            std::error_code ec;
            fs::remove(p, ec);
        }
    }
}

}  // namespace tavro

/*
 * Turns run settings into a preview request and loads the shapefile it names into a PreviewData.
 * Loading picks the file, resolves its settings, splits it into lines and centres, and then
 * computes boxes and label order from them. The result is filled step by step, so a failure leaves
 * in place what earlier steps stored and adds a message.
 */
#include "app/core/preview.hpp"

#include <algorithm>
#include <cmath>

#include "conversion/crs.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/file_settings.hpp"
#include "conversion/splitting.hpp"
#include "mapfile/map_check.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

// The shapefile a request shows: the file itself, or a folder's first. A
// path that holds none fails with the words a run would use.
fs::path shown_file(const PreviewRequest& req) {
    if (req.folder) {
        if (const std::string problem = folder_input_problem(req.path); !problem.empty())
            throw Error(problem);
    } else if (!is_folder(req.path)) {
        return req.path;
    }
    // Reached for a folder request and also for a plain path that turns out to be a folder.
    const std::vector<fs::path> files = list_shp_files(req.path, req.include_subfolders);
    if (files.empty()) throw Error(no_shp_in_folder_text(req.path));
    return files.front();
}

// Needs d.lines and d.centers in place. Works upwards from positions to line, feature and
// whole-data boxes, then ranks the centres by feature size.
void compute_boxes(PreviewData& d) {
    const LineCollection& lines = d.lines;
    d.line_boxes.assign(lines.line_count() * 4, NAN);
    std::vector<double> feature_size(lines.feature_count(), 0);
    double min_lon = INFINITY, min_lat = INFINITY, max_lon = -INFINITY, max_lat = -INFINITY;
    for (size_t f = 0; f < lines.feature_count(); ++f) {
        double f_min_lon = INFINITY, f_min_lat = INFINITY, f_max_lon = -INFINITY,
               f_max_lat = -INFINITY;
        // The start arrays hold offsets: feature f owns lines feature_start[f] up to, not
        // including, feature_start[f + 1], and line_start does the same for positions.
        for (uint64_t l = lines.feature_start[f]; l < lines.feature_start[f + 1]; ++l) {
            double a = INFINITY, b = INFINITY, c = -INFINITY, e = -INFINITY;
            for (uint64_t i = lines.line_start[l]; i < lines.line_start[l + 1]; ++i) {
                const double* p = lines.position(i);
                if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
                a = std::min(a, p[0]);
                b = std::min(b, p[1]);
                c = std::max(c, p[0]);
                e = std::max(e, p[1]);
            }
            // Without a finite position a stays +infinity and c -infinity, so the line keeps its
            // NaN box. A single point passes, since a equals c.
            if (!(a <= c)) continue;
            float* box = &d.line_boxes[4 * l];
            box[0] = float(a), box[1] = float(b), box[2] = float(c), box[3] = float(e);
            f_min_lon = std::min(f_min_lon, a), f_min_lat = std::min(f_min_lat, b);
            f_max_lon = std::max(f_max_lon, c), f_max_lat = std::max(f_max_lat, e);
        }
        if (f_min_lon <= f_max_lon) {
            // The longer side counts: a feature spanning longitudes 10 to 12 and latitudes 50 to
            // 51 gets size 2.
            feature_size[f] = std::max(f_max_lon - f_min_lon, f_max_lat - f_min_lat);
            min_lon = std::min(min_lon, f_min_lon), min_lat = std::min(min_lat, f_min_lat);
            max_lon = std::max(max_lon, f_max_lon), max_lat = std::max(max_lat, f_max_lat);
        }
    }
    // Label points widen the data box too, so one lying outside its outline still falls within it.
    for (const CenterPoint& c : d.centers) {
        if (!std::isfinite(c.lon) || !std::isfinite(c.lat)) continue;
        min_lon = std::min(min_lon, c.lon), min_lat = std::min(min_lat, c.lat);
        max_lon = std::max(max_lon, c.lon), max_lat = std::max(max_lat, c.lat);
    }
    // BBox takes latitude first, while line_boxes stores longitude first. With no finite position
    // at all, data_box stays empty.
    if (min_lon <= max_lon) d.data_box = BBox{min_lat, min_lon, max_lat, max_lon};
    // One centre per feature, in the same order.
    d.center_weight.assign(d.centers.size(), 0);
    // Bounded by both sizes, so a centre without a matching feature keeps weight 0.
    for (size_t i = 0; i < d.centers.size() && i < feature_size.size(); ++i)
        d.center_weight[i] = float(feature_size[i]);
    d.label_order.resize(d.centers.size());
    for (size_t i = 0; i < d.label_order.size(); ++i) d.label_order[i] = uint32_t(i);
    // Sorts indices, leaving d.centers in feature order. Weights 1, 3, 3 give the order 1, 2, 0:
    // the stable sort keeps equal sizes in file order.
    std::stable_sort(d.label_order.begin(), d.label_order.end(), [&](uint32_t a, uint32_t b) {
        return d.center_weight[a] > d.center_weight[b];
    });
}

}  // namespace

std::optional<PreviewRequest> preview_request_for(const RunSettings& s,
                                                  const fs::path& proj_data_dir) {
    const std::string& path = s.batch_mode ? s.folder : s.shp_path;
    if (path.empty()) return std::nullopt;
    PreviewRequest r;
    r.path = path_from_text(path);
    r.folder = s.batch_mode;
    r.include_subfolders = s.batch_mode && s.include_subfolders;
    r.job = s.job;
    // A folder's first file, named as a run of the folder names it.
    r.job.name_field_per_file = s.batch_mode;
    r.proj_data_dir = proj_data_dir;
    return r;
}

PreviewData load_preview(const PreviewRequest& req, const std::atomic<bool>* cancel) {
    PreviewData d;
    // Holds the requested code until the file's settings are read, so a failure before that
    // reports this value.
    d.src_epsg = req.job.src_epsg;
    try {
        d.shp = shown_file(req);
        const FileSettings f = settings_for_polygon_file(d.shp, req.job);
        d.src_epsg = f.epsg;
        const std::optional<AreaOfUse> area = area_of_use(f.epsg);
        // A box that crosses the antimeridian is not drawn.
        if (area && area->west <= area->east) {
            d.area_of_use = BBox{area->south, area->west, area->north, area->east};
            d.area_name = area->name;
        }
        // Stored before the split, so the notes survive if the split throws.
        d.notes = f.notes;
        SplitSettings s{d.shp,      f.epsg,           f.name_field, req.job.center_method,
                        f.encoding, req.proj_data_dir};
        s.cancel = cancel;
        s.skip_null = true;
        SplitResult split = polygon_boundary_and_centers(s, [](LogLevel, const std::string&) {});
        d.lines = std::move(split.lines);
        d.centers = std::move(split.centers);
        d.null_shapes = split.null_shapes;
        // Reads d.centers, so it must follow the move out of `split`. Without a known area the
        // flag stays false.
        d.outside_area = area && mostly_outside(d.centers, *area);
        compute_boxes(d);
        std::error_code ec;
        const fs::path map = shp_outputs(d.shp).map;
        if (req.show_result && !req.one_map.empty()) {
            // The one map counts as a result only if its box can be read; otherwise result_map
            // stays empty.
            d.map_box = map_file_box(req.one_map);
            if (d.map_box) d.result_map = req.one_map;
        } else if (req.show_result && d.data_box && fs::exists(map, ec)) {
            // The box is recomputed from the data and the margin, not read from the map file.
            d.result_map = map;
            d.map_box = expand_bbox(*d.data_box, req.job.bbox_margin_deg);
        }
    } catch (const SplitCancelled&) {
        // Caught ahead of std::exception so that a cancel reaches the caller instead of becoming a
        // message.
        throw;
    } catch (const std::exception& e) {
        d.message = e.what();
    }
    return d;
}

}  // namespace tavro

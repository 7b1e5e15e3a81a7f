// What the preview shows: a shapefile split exactly as the conversion splits
// it (same EPSG, encoding, name column and label point), with the boxes the
// drawing needs. Toolkit-free; the window and the command line draw it.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/core/run_job.hpp"
#include "conversion/common.hpp"
#include "conversion/geojson.hpp"
#include "conversion/file_settings.hpp"

namespace tavro {

struct PreviewRequest {
    fs::path path;  // a .shp, or a folder whose first .shp (sorted) is shown
    bool folder = false;  // `path` was given as a folder (folder mode)
    bool include_subfolders = false;
    // A run's settings: the shown file is read as the conversion reads it
    // (AUTO_EPSG, AUTO_ENCODING and name_field_auto take the file's own).
    ShpJobSettings job;
    fs::path proj_data_dir;  // as the conversion's (bundled_proj_data_dir)
    // After a run: frame the map the run wrote beside the shown file (when
    // it exists), widened by the run's margin (job.bbox_margin_deg) as the
    // conversion widened it.
    bool show_result = false;
    // After a 지도 1개로 run: the one map it wrote, framed by the box its
    // header gives, in place of a map beside the shown file.
    fs::path one_map;
};

struct PreviewData {
    fs::path shp;                 // the file shown; empty when there is none
    int src_epsg = DEFAULT_EPSG;  // the system used, the file's own under AUTO_EPSG
    // What was taken from the file, and disagreements with it: the
    // conversion's [AUTO] and [WARN] lines.
    std::vector<LogLine> notes;
    LineCollection lines;
    std::vector<CenterPoint> centers;
    // Records with a null shape: the preview draws the others whatever the
    // run's skip_null says, and tells how many it left out.
    size_t null_shapes = 0;
    // Per line: min_lon, min_lat, max_lon, max_lat of its finite positions
    // (NaN for a line without any), for culling and level of detail.
    std::vector<float> line_boxes;
    // Per centre: the size of its polygon's box in degrees, larger names
    // are placed first.
    std::vector<float> center_weight;
    std::vector<uint32_t> label_order;  // centre indices, largest polygon first
    std::optional<BBox> data_box;       // finite positions only
    std::optional<BBox> area_of_use;    // where the source system is checked (area_of_use)
    std::string area_name;
    // More than half the label points lie outside the area of use, the
    // conversion's own test for a wrong EPSG code.
    bool outside_area = false;
    fs::path result_map;
    std::optional<BBox> map_box;  // the area the map was written for
    std::string message;          // why nothing can be shown, or empty
};

// What a run with `s` would convert first, as a preview: its file, or its
// folder's first file, with the run's settings. Nothing without a path.
std::optional<PreviewRequest> preview_request_for(const RunSettings& s,
                                                  const fs::path& proj_data_dir);

// Loads what `req` names. Failures (no file, an unknown EPSG, a broken
// shapefile) come back as `message`, in the words the conversion would use.
// Throws SplitCancelled when `cancel` is raised meanwhile.
PreviewData load_preview(const PreviewRequest& req, const std::atomic<bool>* cancel = nullptr);

}  // namespace tavro

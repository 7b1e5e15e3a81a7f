// Converting one polygon shapefile into a .map beside it.
#pragma once

#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "platform/run_environment.hpp"

namespace tavro {

struct ShpJobSettings {
    int src_epsg = DEFAULT_EPSG;
    std::string dbf_enc = DEFAULT_DBF_ENCODING;
    std::string name_field;
    std::string center_method = "inside";
    bool keep_intermediate = true;
    double bbox_margin_deg = 0.001;
};

// The five output paths of a shapefile, named from its base name.
struct ShpOutputs {
    fs::path lines_geojson, centers_geojson, osm, osm_gz, map;
};
ShpOutputs shp_outputs(const fs::path& shp_path);

// The folder's .shp files (case-insensitive), sorted by full path.
std::vector<fs::path> list_shp_files(const fs::path& folder, bool include_subfolders);

// Converts one polygon shapefile into its .map beside it: splits it, writes
// the GeoJSON intermediates when asked, the OSM document and its gzip copy,
// and runs Osmosis for the widened box; without keep_intermediate the four
// intermediates are then deleted. Throws Error on the first failing step
// (NOT_POLYGON_MESSAGE, the splitting's or reader's text, the bbox failure,
// a write error, Osmosis' failure); what earlier steps wrote stays. Called
// by run_shp_job for each file, on its worker thread.
void process_one_shp(const fs::path& shp_path, const ShpJobSettings& settings,
                     const RunEnvironment& env, const LogFn& log_fn);

}  // namespace tavro

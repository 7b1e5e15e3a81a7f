// One polygon shapefile converted: into its own .map beside it, or into the
// one map of a folder. What a failing file leaves on disk: the outputs of
// the steps before the one that failed (GeoJSON, OSM document), never a
// broken map: the older map stays until the new one is complete.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion/file_settings.hpp"
#include "mapfile/map_engine.hpp"
#include "platform/run_environment.hpp"

namespace tavro {

// Converts one polygon shapefile into its .map beside it: splits it, writes
// the GeoJSON intermediates when asked, the OSM document and its gzip copy
// (the built-in writer reads the split itself: the document is then written
// only when kept), and writes the map with the chosen engine for the widened
// box; without keep_intermediate the intermediates are then deleted. With
// the built-in writer and no intermediates the split goes to the writer
// range by range, and the writer's data to disk beside the map past
// `memory_bytes`. Throws Error on the first failing step (NOT_POLYGON_MESSAGE,
// the splitting's or reader's text, the box, a write error, the engine's
// failure); what earlier steps wrote stays. The built-in writer reports its
// tiles to `progress`. Called by run_shp_job for each file, on its worker
// thread.
void process_one_shp(const fs::path& shp_path, const ShpJobSettings& settings,
                     const RunEnvironment& env, const LogFn& log_fn,
                     const TileProgress& progress = {},
                     uint64_t memory_bytes = DEFAULT_MAP_MEMORY_BYTES);

// What a file handed to one map of many files: its data's box, not widened,
// and with `want_sizes` its polygons' sizes (a display zoom of `auto`).
struct OneMapFile {
    BBox data_box;
    std::vector<double> sizes;
};

// Converts one polygon shapefile into `builder`'s map (the built-in writer):
// as process_one_shp up to the map, which is written after the last file;
// no map, tag mapping or theme of its own. The caller opens the file in the
// builder (start_file) and takes it back on failure (drop_file).
OneMapFile add_to_one_map(const fs::path& shp_path, const ShpJobSettings& settings,
                          const RunEnvironment& env, const LogFn& log_fn, OneMapBuilder& builder,
                          bool want_sizes);

}  // namespace tavro

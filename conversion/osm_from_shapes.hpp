// The shapefile job's OSM document: the products of polygon splitting
// written in the system's one OSM form.
#pragma once

#include <vector>

#include "conversion/geojson.hpp"
#include "conversion/osm_document.hpp"

namespace tavro {

// Writes the label points as named place nodes, then every boundary line as
// untagged nodes followed by a way tagged highway=path.
void write_lines_and_centers(OsmDocumentWriter& doc, const LineCollection& line_geojson,
                             const std::vector<CenterPoint>& centers);
// The same as a whole document written to `out_osm_path`.
void build_osm_from_lines_and_centers(const LineCollection& line_geojson,
                                      const std::vector<CenterPoint>& centers,
                                      const fs::path& out_osm_path, const LogFn& log_fn,
                                      const fs::path* gzip_copy = nullptr);

}  // namespace tavro

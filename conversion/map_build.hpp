// The steps every map-producing job shares: gzip of the OSM document and the
// run of Osmosis with its map-writer.
#pragma once

#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "platform/run_environment.hpp"

namespace tavro {

// Streams `in` into a gzip file `out` at level 9. The header carries the
// current time and, when it can be written in ISO 8859-1, the output's name
// less ".gz". Replaces `out` only once complete.
void gzip_file(const fs::path& in, const fs::path& out);

// The argument list handed to the launcher, launcher first. A tag-mapping
// file, when given, comes last as "tag-conf-file=".
std::vector<std::string> mapsforge_arguments(const fs::path& launcher, const fs::path& osm_gz_path,
                                             const fs::path& out_map_path, const BBox& bbox,
                                             const fs::path& tag_conf_file = {});

// Runs Osmosis to write `out_map_path` for `bbox`, with the map-writer's own
// tag mapping or `tag_conf_file`. Logs the "[RUN] " line and "[OK] MAP 생성:
// ..." on success; throws Error otherwise.
void run_mapsforge(const RunEnvironment& env, const fs::path& osm_gz_path,
                   const fs::path& out_map_path, const BBox& bbox, const LogFn& log_fn,
                   const fs::path& tag_conf_file = {});

}  // namespace tavro

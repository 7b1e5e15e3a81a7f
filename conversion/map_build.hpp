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

// The argument list handed to the launcher, launcher first.
std::vector<std::string> mapsforge_arguments(const fs::path& launcher, const fs::path& osm_gz_path,
                                             const fs::path& out_map_path, const BBox& bbox);

// Runs Osmosis to write `out_map_path` for `bbox`. Logs the "[RUN] " line
// and "[OK] MAP 생성: ..." on success; throws Error otherwise.
void run_mapsforge(const RunEnvironment& env, const fs::path& osm_gz_path,
                   const fs::path& out_map_path, const BBox& bbox, const LogFn& log_fn);

}  // namespace tavro

// The map step both jobs call: the engine the user chose writes the .map.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "conversion/map_build.hpp"

namespace tavro {

// "osmosis" or "native"; nothing for anything else.
std::optional<MapEngine> parse_map_engine(std::string_view text);
std::string map_engine_text(MapEngine engine);

// Writes `map` with the built-in writer: logs "[MAP] 내장 작성기: {map}",
// reads the split products when `source` has them, else its OSM document,
// applies the display zoom's tag mapping, checks the written header and logs
// "[OK] MAP 생성: {map}". The older map stays until the new one is complete.
void write_native_map(const MapSource& source, const fs::path& map, const BBox& bbox,
                      const PreparedZoom& zoom, const LogFn& log_fn);

// A merged OSM document `osm` written as `map` by the built-in writer, read
// once: the display zoom is prepared as prepare_tag_mapping() does (for
// "auto" from the document's median way size, measured during the same
// read), then the map is written as write_native_map() does. Returns the
// prepared zoom.
PreparedZoom write_native_map_of_document(const fs::path& osm, const fs::path& map,
                                          const BBox& bbox, const MinZoom& min_zoom,
                                          const LogFn& log_fn);

// Writes `map` with `engine`: Osmosis reads `source.osm_gz`.
void write_map(MapEngine engine, const RunEnvironment& env, const MapSource& source,
               const fs::path& map, const BBox& bbox, const PreparedZoom& zoom,
               const LogFn& log_fn);

// write_map bound to an engine and an environment, for the conversion.
MapWriter map_writer_for(MapEngine engine, const RunEnvironment& env);

}  // namespace tavro

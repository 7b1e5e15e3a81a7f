// The steps every map-producing job shares: gzip of the OSM document and the
// run of Osmosis with its map-writer, the older map kept until a new one is
// complete, and the seam through which a job has its map written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/common.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/geojson.hpp"
#include "platform/exit_cleanup.hpp"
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

// The last line of the error for a missing Osmosis: the built-in writer.
inline constexpr const char* OSMOSIS_ALTERNATIVE_LINE =
    "- Osmosis 없이 만들기: --engine native (창에서는 MAP 작성: 내장)";

// A written map read back as a map application reads it: `problem` empty
// when it reads, else what is wrong; `hint`, when not empty, a line on what
// would have made a readable map.
struct MapReadBack {
    std::string problem, hint;
};
using MapCheck = std::function<MapReadBack(const fs::path& map, const BBox& bbox)>;

// The first line of a Java exception in Osmosis's output ("java.lang.
// StackOverflowError", "Exception in thread ..."), or empty.
std::string osmosis_exception_line(std::string_view output);

// Runs Osmosis to write `out_map_path` for `bbox`, with the map-writer's own
// tag mapping or `tag_conf_file`, and reads what it wrote back with `check`
// before the older map is let go. Logs the "[RUN] " line and "[OK] MAP 생성:
// ..." on success; throws Error otherwise, with no new map left.
void run_mapsforge(const RunEnvironment& env, const fs::path& osm_gz_path,
                   const fs::path& out_map_path, const BBox& bbox, const LogFn& log_fn,
                   const MapCheck& check, const fs::path& tag_conf_file = {});

// Whether `p` starts with the map format's magic bytes.
bool has_map_magic(const fs::path& p);

// An older map moved aside ("X.map.old-N") while a new one is written, and
// put back unless keep_new() is called, also when the program ends first;
// with no older map, what was written is removed instead. Maps set aside by
// a run that was killed are put back first. Throws Error when `map` is a
// folder.
class OlderMapGuard {
public:
    OlderMapGuard(const fs::path& map, const LogFn& log_fn);
    ~OlderMapGuard();
    OlderMapGuard(const OlderMapGuard&) = delete;
    OlderMapGuard& operator=(const OlderMapGuard&) = delete;
    void keep_new();

private:
    fs::path map_, aside_;
    std::optional<ExitCleanup> put_back_;
};

// Which program writes a job's .map: Osmosis with its map-writer, or the
// writer built into this program (mapfile/).
enum class MapEngine { Osmosis, Native };

// What a map is written from: the OSM document and its gzip copy, and for a
// conversion its split products (the built-in writer reads those instead).
struct MapSource {
    fs::path osm, osm_gz;
    const LineCollection* lines = nullptr;
    const std::vector<CenterPoint>* centers = nullptr;
};

// Writes `map` from `source` for `bbox` with the display zoom `zoom`; logs
// its lines, keeps the older map on failure, and throws Error.
using MapWriter = std::function<void(const MapSource& source, const fs::path& map, const BBox& bbox,
                                     const PreparedZoom& zoom, const LogFn& log_fn)>;

// A file's part of one map made from many files: `collect` takes its split
// products (freed once it returns); the file's box and, for a display zoom
// of "auto", its polygons' sizes are handed back for the map written after
// the last file.
// Without intermediates the split is handed over range by range. With
// `write`, the file's own map is written from what was collected, as a
// conversion's map (its display zoom and theme): only a range of records is
// then in memory at a time.
struct OneMapPart {
    std::function<void(const LineCollection& lines, const std::vector<CenterPoint>& centers)>
        collect;
    std::function<void(const fs::path& map, const BBox& bbox, const PreparedZoom& zoom,
                       const LogFn& log_fn)>
        write;
    bool want_sizes = false;
    BBox data_box;               // out: the file's data, not widened
    std::vector<double> sizes;   // out, with want_sizes
};

}  // namespace tavro

// The steps every map-producing job shares: gzip of the OSM document, the
// run of Osmosis with its map-writer, the older map kept until a new one is
// complete.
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

// The first line of a Java exception in Osmosis's output ("java.lang.
// StackOverflowError", "Exception in thread ..."), or empty.
std::string osmosis_exception_line(std::string_view output);

// The launcher's argument list (mapsforge_arguments) for writing
// `out_map_path` for `bbox`, with the map-writer's own tag mapping or
// `tag_conf_file`; throws Error, ending with OSMOSIS_ALTERNATIVE_LINE, when
// Osmosis is not where `env` says.
std::vector<std::string> osmosis_command(const RunEnvironment& env, const fs::path& osm_gz_path,
                                         const fs::path& out_map_path, const BBox& bbox,
                                         const fs::path& tag_conf_file = {});

// Runs the launcher with `args` (osmosis_command), logging the "[RUN] "
// line. Throws Error ("mapsforge 생성 실패: ...") when it fails, reports a
// failure, or leaves at `out_map_path` no file that starts with the format's
// magic bytes. Returns the first line of a Java exception it logged and went
// on after (osmosis_exception_line), or empty. Whoever calls it holds the
// older map (OlderMapGuard) and reads the new one back.
std::string run_mapsforge(const std::vector<std::string>& args, const fs::path& out_map_path,
                          const LogFn& log_fn);

// The warning "osmosis가 예외를 기록하고 계속했습니다. ...": the map is kept,
// and the user told that part of it may be missing.
std::string osmosis_exception_warning(const std::string& exception);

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

}  // namespace tavro

// The OSM merger: joins OSM XML files, plain or gzip-compressed, into one
// renumbered document of the system's own form and returns the box of every
// node it took.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/common.hpp"

namespace tavro {

// The error when no input gave a single node with coordinates.
inline constexpr const char* NO_VALID_NODE_MESSAGE =
    "병합 결과에 유효한 노드 좌표가 없어 bbox를 만들 수 없습니다.";

// The ".osm" and ".osm.gz" files of `folder` (names compared
// case-insensitively), by the same listing rule as the shapefiles: a walk of
// the tree with `include_subfolders`, else the folder's direct entries;
// sorted by plain character codes of the full path.
std::vector<fs::path> list_osm_any_files(const fs::path& folder, bool include_subfolders);

// (files done, files in all, name of the current file without its folder)
using ProgressFn =
    std::function<void(long long cur, long long total, const std::string& file_name)>;

// Merges `osm_paths` in order into `out_osm_path`. Only nodes with
// coordinates, ways and their tags are taken; ids are renumbered from -1
// downwards across the whole merge, and a way keeps only the references to
// nodes of its own file. A file that cannot be read is logged and left out
// whole; the merge goes on with the next one. Returns the box of the node
// coordinates as read (not rounded, not widened). Throws
// Error(NO_VALID_NODE_MESSAGE), writing nothing, when no node was taken, and
// the write error when the output cannot be written; an older output file
// stays intact in both cases.
BBox merge_osm_files_return_bbox(const std::vector<fs::path>& osm_paths,
                                 const fs::path& out_osm_path, const LogFn& log_fn,
                                 const ProgressFn& progress_cb = {});

// An input held in memory: the bytes of one file and its name (gzip when it
// ends in ".gz"; the log and errors name it).
struct OsmBuffer {
    fs::path name;
    std::string_view bytes;
};

// The same merge over inputs in memory, the document appended to `out_doc`
// (left as it was when the merge throws).
BBox merge_osm_buffers_return_bbox(const std::vector<OsmBuffer>& inputs, std::string& out_doc,
                                   const LogFn& log_fn);

}  // namespace tavro

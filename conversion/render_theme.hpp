// The render theme written beside a map with a display zoom: viewers draw
// our outlines (highway=path) and names (place=locality) with it from that
// zoom, where their own themes show names only from zoom 14.
#pragma once

#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "platform/files.hpp"

namespace tavro {

// A render theme in the XML form viewers of the map format load from a
// file: a plain background, highway=path as a solid line and place=locality
// as a bold, dark, haloed caption of `name`, both from `zoom`, a little
// wider and larger at higher zooms.
std::string render_theme_text(int zoom);

// The theme of one map of many files with levels (`levels` ascending and
// distinct, the elements tagged LEVEL_KEY=N): each level's outlines and
// names from its own zoom, as render_theme_text(int) draws them for the
// finest level; each coarser level with a heavier line drawn over the finer
// ones, a larger caption and a higher priority, so that where captions
// collide the coarser name is the one shown.
std::string render_theme_text(const std::vector<int>& levels);

// The theme of a map: beside it, named from its base name ("X_theme.xml").
fs::path render_theme_path(const fs::path& map_path);

// Writes the theme of `map_path` for `zoom` (replaced only once complete)
// and logs "[OK] 테마 저장: {file}".
void write_render_theme(const fs::path& map_path, int zoom, const LogFn& log_fn);
// The same for one map with levels.
void write_render_theme(const fs::path& map_path, const std::vector<int>& levels,
                        const LogFn& log_fn);

}  // namespace tavro

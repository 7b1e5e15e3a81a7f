// A written map read back as a map application's reader reads it: the
// header and its box, the sub-files and every entry of their tile indexes,
// and, when asked, every tile's points and ways. A map that would be
// refused, or that is not the map meant, is an error.
#pragma once

#include <optional>
#include <string>

#include "conversion/common.hpp"

namespace tavro {

// How far a map is read back: its header and tile indexes, or also every
// tile of every sub-file, element by element.
enum class MapWalk { Index, Tiles };

struct MapProblem {
    std::string text;            // empty when the map reads; else in a few words
    bool line_too_long = false;  // a line of more nodes than the format holds
};

// What is wrong with `map` as a map of `bbox` (its micro-degrees as
// written), read as far as `walk` says; the first problem found.
MapProblem check_map_file(const fs::path& map, const BBox& bbox, MapWalk walk);

// The box a map's header gives, in degrees; nothing when `map` cannot be
// read as a map or its box is no latitude/longitude box.
std::optional<BBox> map_file_box(const fs::path& map);

// check_map_file's text: empty when `map` holds a readable map of `bbox`.
std::string map_file_problem(const fs::path& map, const BBox& bbox, MapWalk walk = MapWalk::Index);

}  // namespace tavro

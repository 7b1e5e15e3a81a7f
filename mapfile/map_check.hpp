// A written map read back as a map application's reader reads it: the
// header and its box, the sub-files and every entry of their tile indexes.
// A map that would be refused, or that is not the map meant, is an error.
#pragma once

#include <string>

#include "conversion/common.hpp"

namespace tavro {

// Empty when `map` holds a readable map of `bbox` (its micro-degrees as
// written); otherwise what is wrong, in a few words.
std::string map_file_problem(const fs::path& map, const BBox& bbox);

}  // namespace tavro

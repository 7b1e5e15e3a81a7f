// Maps read back with the mapsforge reader (tests/tools/MapTileDump.java),
// and two maps compared tile by tile as a map application would see them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/common.hpp"

namespace tavro::test {

struct ReadPoi {
    double lat, lon;
    std::string tags;
};
struct ReadWay {
    std::string tags;
    std::optional<std::pair<double, double>> label;  // lat, lon
    std::vector<std::vector<std::pair<double, double>>> lines;  // lat, lon
};
struct ReadTile {
    bool null = false;
    std::vector<ReadPoi> pois;
    std::vector<ReadWay> ways;
};
using TileKey = std::tuple<int, long, long>;  // zoom, x, y
using ReadMap = std::map<TileKey, ReadTile>;

// The reader's jars and javac are installed.
bool map_reader_available();
// Every tile over the map's box at zooms `zooms`.
ReadMap read_tiles(const fs::path& map, const std::vector<int>& zooms);
// Reads every tile of zooms zmin..zmax; returns the reader's summary line
// and, in `problems`, every line it wrote to standard error.
std::string read_every_tile(const fs::path& map, int zmin, int zmax, std::string& problems);

// The differences between two read maps (empty when they agree): the same
// points (tags, and positions to one micro-degree) per tile in the same
// order, and per tile and tags the same lines to within `tolerance_px(zoom)`
// pixels of that zoom, inside the tile, and the same label positions (to two
// micro-degrees).
std::vector<std::string> compare_maps(const ReadMap& a, const ReadMap& b,
                                      double (*tolerance_px)(int zoom));

// The tiles over `a`'s box at `zoom` drawn from both maps with the default
// render theme: the pixels in all and those that differ (-1 when the
// renderer could not run). `png`, when given, gets both side by side;
// `theme`, when given, is drawn with instead of the default theme.
struct RenderDifference {
    long long pixels = -1, differing = -1;
};
bool map_renderer_available();
RenderDifference render_difference(const fs::path& a, const fs::path& b, int zoom,
                                   const fs::path& png = {}, const fs::path& theme = {});

}  // namespace tavro::test

// One streaming read of an OSM XML file (plain or gzip) for what has a
// place: each node with its position and tags, then each way with the
// positions of its nodes and its tags. The map writer and the display zoom
// both read OSM documents through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/common.hpp"

namespace tavro {

// Degrees as the map format stores them: whole micro-degrees, cut towards 0.
inline int32_t to_micro(double degrees) { return int32_t(degrees * 1e6); }

using OsmTextTags = std::vector<std::pair<std::string, std::string>>;

// A way as read: the positions of the nodes it names that were read before
// it (lat, lon, lat, lon, ...), in degrees (T = double) or micro-degrees
// (T = int32_t, half the memory per node held), and whether it named only
// such nodes.
template <typename T>
struct OsmWayNodes {
    std::vector<T> lat_lon;
    bool complete = true;
};

template <typename T>
struct OsmPositionHandler {
    // A node with an integer id and finite coordinates, and its tags.
    std::function<void(int64_t id, double lat, double lon, const OsmTextTags& tags)> node;
    // A way element with content, and its tags.
    std::function<void(const OsmWayNodes<T>& way, const OsmTextTags& tags)> way;
};

// Reads `osm` from start to end, calling the handler's functions (either may
// be empty) in document order. Throws Error when the file cannot be read or
// is not well-formed XML.
template <typename T>
void read_osm_positions(const fs::path& osm, const OsmPositionHandler<T>& handler);

extern template void read_osm_positions<double>(const fs::path&,
                                                const OsmPositionHandler<double>&);
extern template void read_osm_positions<int32_t>(const fs::path&,
                                                 const OsmPositionHandler<int32_t>&);

}  // namespace tavro

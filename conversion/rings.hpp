// Ring assembly: the rings of one shapefile record grouped into polygons,
// each ring reversed for GeoJSON's right-hand rule.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tavro {

// One record's positions as the shapefile holds them: part p's positions
// run from part_start[p] to the next part's start (the last part to the
// end of x and y).
struct RecordRings {
    std::span<const int> part_start;
    std::span<const double> x;
    std::span<const double> y;
};

// One polygon: its rings as [begin, end) position ranges of the assembled
// buffer, shell first, then its holes in file order.
struct PolygonRings {
    std::vector<std::pair<size_t, size_t>> rings;
};

// Writes every ring's positions into `xy` (interleaved x, y) in the reverse
// of their file order, keeping the first position first and closing the
// ring: p0 p1 p2 p3 p0 becomes p0 p3 p2 p1 p0, and p0 p1 p2 becomes
// p0 p2 p1 p0. Then groups the rings into polygons: clockwise rings in file
// order are shells; a counter-clockwise ring is a hole of the smallest
// shell that holds its first position (a shell of fewer than four
// positions holds nothing), and a hole that no shell holds stands as a
// polygon of its own, as does an empty part. A ring without area counts as
// a hole. When all rings
// turn the same way, or there is only one, each ring is a polygon of its
// own. Polygons follow their shells' file order. Parts whose start lies
// outside the record are passed over.
std::vector<PolygonRings> assemble_rings(const RecordRings& record, std::vector<double>& xy);

}  // namespace tavro

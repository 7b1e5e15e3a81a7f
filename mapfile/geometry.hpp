// The geometry of map tiles: the Mercator tile grid, clipping to a tile and
// simplification of lines for the low zoom levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavro {

double tile_x_to_lon(long x, int zoom);
double tile_y_to_lat(long y, int zoom);
long lon_to_tile_x(double lon, int zoom);
long lat_to_tile_y(double lat, int zoom);
// Pixel position at `zoom` (256-pixel tiles).
double lon_to_pixel_x(double lon, int zoom);
double lat_to_pixel_y(double lat, int zoom);
double pixel_x_to_lon(double x, int zoom);
double pixel_y_to_lat(double y, int zoom);

struct Point {
    double lat, lon;
};
struct Rect {
    double min_lat, min_lon, max_lat, max_lon;
};

// The tile's area widened by `buffer_m` metres on every side.
Rect tile_rect(long x, long y, int zoom, double buffer_m);

// The parts of an open line inside `r`, each of two or more points.
std::vector<std::vector<Point>> clip_line(const std::vector<Point>& line, const Rect& r);
// A closed ring cut to `r`, closed again; empty when nothing is left.
std::vector<Point> clip_ring(const std::vector<Point>& ring, const Rect& r);
// The points of a line or ring without those a clip to `r` passes over
// unseen: of a run of points on the same outer side of `r` (to its left, to
// its right, or else below or above it) only the run's ends stay, and the
// first and the last two points always. clip_line() and clip_ring() give the
// same from these points as from all; and when `r` spans all latitudes, the
// same for any rectangle between its longitudes.
std::vector<Point> without_outside_runs(const std::vector<Point>& pts, const Rect& r);
// Whether a line of these points (or, for a ring, its inside) meets `r`.
bool line_meets(const std::vector<Point>& line, const Rect& r);
bool ring_contains(const std::vector<Point>& ring, double lat, double lon);

// A point inside a closed ring, where a label goes: on the horizontal line
// halfway between the vertex latitudes nearest above and at or below the
// ring's middle, the middle of the widest stretch of that line inside the
// ring. The ring's first point when it has no inside.
Point interior_point(const std::vector<Point>& ring);

// The tiles at `zoom` a way through `pts` reaches, as y << 32 | x, sorted:
// those its segments (straight lines in degrees) pass through and the tiles
// next to them (which a margin of less than a tile reaches), and for an area
// (a closed ring) the tiles inside it too. Positions beyond the grid count
// in its edge tiles. The cost follows the way's length in tiles, not its box.
std::vector<uint64_t> way_tiles(const std::vector<Point>& pts, int zoom, bool area);

// Douglas-Peucker on the positions in degrees, keeping every point farther
// than `tolerance_deg` from the simplified line and every point without which
// the line would cross itself; the ends stay, a ring keeps four points.
std::vector<Point> simplify(const std::vector<Point>& line, double tolerance_deg);
// simplify() at the first of the tolerances 1e-7, 2e-7, 4e-7... degrees
// (below 360) that keeps at most `most` points; at the last of them when
// none does. The line's halvings are found once for all of them.
std::vector<Point> simplify_to_fit(const std::vector<Point>& line, size_t most);
// `tolerance_px` pixels at `zoom` in degrees, as long as a pixel is wide on
// the ground at the line's northernmost point.
double simplify_tolerance_deg(const std::vector<Point>& line, int zoom, double tolerance_px);

}  // namespace tavro

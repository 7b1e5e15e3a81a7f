// The tile geometry of the built-in writer: which tiles a way goes into,
// and the simplification that thins pieces, against plain references.
#include "mapfile/geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>

#include "mapfile/map_writer.hpp"

using namespace tavro;

namespace {

bool same(const Point& a, const Point& b) { return a.lat == b.lat && a.lon == b.lon; }

int orientation(const Point& p, const Point& q, const Point& r) {
    const double v = (q.lon - p.lon) * (r.lat - p.lat) - (q.lat - p.lat) * (r.lon - p.lon);
    return (v > 0) - (v < 0);
}

bool within_box(const Point& p, const Point& q, const Point& r) {
    return std::min(p.lon, q.lon) <= r.lon && r.lon <= std::max(p.lon, q.lon) &&
           std::min(p.lat, q.lat) <= r.lat && r.lat <= std::max(p.lat, q.lat);
}

bool meets_inside(const Point& a, const Point& b, const Point& c, const Point& d) {
    if (std::max(a.lon, b.lon) < std::min(c.lon, d.lon) ||
        std::max(c.lon, d.lon) < std::min(a.lon, b.lon) ||
        std::max(a.lat, b.lat) < std::min(c.lat, d.lat) ||
        std::max(c.lat, d.lat) < std::min(a.lat, b.lat))
        return false;
    const int o1 = orientation(a, b, c), o2 = orientation(a, b, d);
    const int o3 = orientation(c, d, a), o4 = orientation(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    auto inside_either = [&](const Point& p) {
        return !((same(p, a) || same(p, b)) && (same(p, c) || same(p, d)));
    };
    return (o1 == 0 && within_box(a, b, c) && inside_either(c)) ||
           (o2 == 0 && within_box(a, b, d) && inside_either(d)) ||
           (o3 == 0 && within_box(c, d, a) && inside_either(a)) ||
           (o4 == 0 && within_box(c, d, b) && inside_either(b));
}

// The simplification done the plain way: every point of a section scanned
// for the farthest, every chord tested against every segment.
std::vector<Point> reference_simplify(const std::vector<Point>& p, double tolerance) {
    const size_t n = p.size();
    if (n < 3) return p;
    const size_t minimum = same(p.front(), p.back()) ? 4 : 2;
    std::vector<uint8_t> keep(n, 0);
    keep[0] = keep[n - 1] = 1;
    std::vector<std::pair<size_t, size_t>> written;
    std::vector<std::array<size_t, 3>> todo{{0, n - 1, 0}};
    while (!todo.empty()) {
        const auto [i, j, parent_depth] = todo.back();
        todo.pop_back();
        const size_t depth = parent_depth + 1;
        if (i + 1 == j) {
            written.emplace_back(i, j);
            continue;
        }
        const size_t result = written.empty() ? 0 : written.size() + 1;
        bool flatten = !(result < minimum && depth + 1 < minimum);
        const double dx = p[j].lon - p[i].lon, dy = p[j].lat - p[i].lat;
        const double len2 = dx * dx + dy * dy;
        double best = -1;
        size_t at = i + 1;
        for (size_t k = i + 1; k < j; ++k) {
            double t = len2 > 0 ? ((p[k].lon - p[i].lon) * dx + (p[k].lat - p[i].lat) * dy) / len2
                                : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double px = p[i].lon + t * dx - p[k].lon, py = p[i].lat + t * dy - p[k].lat;
            const double d = std::sqrt(px * px + py * py);
            if (d > best) {
                best = d;
                at = k;
            }
        }
        if (best > tolerance) flatten = false;
        if (flatten) {
            for (const auto& [s, e] : written)
                if (meets_inside(p[i], p[j], p[s], p[e])) flatten = false;
            for (size_t k = j; flatten && k + 1 < n; ++k)
                if (meets_inside(p[i], p[j], p[k], p[k + 1])) flatten = false;
        }
        if (flatten) {
            written.emplace_back(i, j);
            continue;
        }
        keep[at] = 1;
        todo.push_back({at, j, depth});
        todo.push_back({i, at, depth});
    }
    std::vector<Point> out;
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(p[i]);
    return out;
}

// A comb ring of `teeth` rectangular teeth, 4 points a tooth, on micro-degrees.
std::vector<Point> comb(int teeth, double height) {
    std::vector<Point> ring;
    const double pitch = 0.32 / teeth;
    auto micro = [](double v) { return std::round(v * 1e6) / 1e6; };
    for (int t = 0; t < teeth; ++t) {
        const double x = 126.93 + t * pitch;
        ring.push_back({37.5, micro(x)});
        ring.push_back({37.5 + height, micro(x)});
        ring.push_back({37.5 + height, micro(x + pitch / 2)});
        ring.push_back({37.5, micro(x + pitch / 2)});
    }
    ring.push_back({37.45, 127.25});
    ring.push_back({37.45, 126.93});
    ring.push_back(ring.front());
    return ring;
}

// A comb cut to a band across its teeth, as a tile in the teeth cuts it:
// every point on one of the band's two edges, the ring doubling back at
// each of them, so that nearly every section is halved next to one of its
// ends and its farthest points tie.
std::vector<Point> comb_in_band(int teeth) {
    return clip_ring(comb(teeth, 0.2), {37.55, 127.0, 37.65, 127.08});
}

}  // namespace

// The simplification keeps exactly the points the plain scan keeps, on
// lines and rings of every kind: random walks (whose many crossings the
// topology rule must respect), zigzags with ties of distance, combs.
TEST(Geometry, SimplifyKeepsWhatThePlainScanKeeps) {
    std::mt19937 rnd(34);
    std::uniform_real_distribution<double> step(-0.001, 0.001);
    std::vector<std::vector<Point>> shapes;
    for (int n : {3, 10, 129, 300, 2000, 5000}) {
        std::vector<Point> walk{{37.5, 127.0}};
        for (int k = 1; k < n; ++k)
            walk.push_back({walk.back().lat + step(rnd), walk.back().lon + step(rnd)});
        shapes.push_back(walk);
        walk.push_back(walk.front());
        shapes.push_back(walk);
    }
    std::vector<Point> zigzag;
    for (int k = 0; k < 3000; ++k) zigzag.push_back({37.5 + (k % 2 ? 1e-4 : 0), 127.0 + k * 1e-5});
    shapes.push_back(zigzag);
    for (int teeth : {50, 700}) {
        shapes.push_back(comb(teeth, 0.2));
        shapes.push_back(comb(teeth, 1e-5));
    }
    shapes.push_back(comb_in_band(2000));
    for (size_t s = 0; s < shapes.size(); ++s)
        for (double tolerance : {0.0, 1e-7, 2e-6, 1e-4, 0.003, 0.1}) {
            SCOPED_TRACE("shape " + std::to_string(s) + ", tolerance " + std::to_string(tolerance));
            const std::vector<Point> ours = simplify(shapes[s], tolerance);
            const std::vector<Point> plain = reference_simplify(shapes[s], tolerance);
            ASSERT_EQ(ours.size(), plain.size());
            for (size_t k = 0; k < ours.size(); ++k) ASSERT_TRUE(same(ours[k], plain[k])) << k;
        }
}

// Thinning a ring until it fits keeps what the plain scan keeps at the first
// of the doubling tolerances that fits: on combs, whose every tolerance up to
// their teeth's height keeps too many (also cut to a band, where the ring
// doubles back at every point), and on a tangled walk, where only the rule
// against crossings keeps too many.
TEST(Geometry, SimplifyToFitStopsWhereThePlainScanFirstFits) {
    std::mt19937 rnd(35);
    std::uniform_real_distribution<double> step(-0.001, 0.001);
    std::vector<Point> walk{{37.5, 127.0}};
    for (int k = 1; k < 1500; ++k)
        walk.push_back({walk.back().lat + step(rnd), walk.back().lon + step(rnd)});
    walk.push_back(walk.front());
    struct Case {
        std::vector<Point> shape;
        size_t most;
    };
    const Case cases[] = {{comb(700, 0.2), 100}, {comb(700, 0.2), 2000}, {comb(50, 1e-5), 30},
                          {walk, 400},          {walk, 50},           {walk, 4},
                          {comb_in_band(2000), 300}};
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        std::vector<Point> plain;
        for (double tolerance = 1e-7; tolerance < 360; tolerance *= 2) {
            plain = reference_simplify(cases[c].shape, tolerance);
            if (plain.size() <= cases[c].most) break;
        }
        const std::vector<Point> ours = simplify_to_fit(cases[c].shape, cases[c].most);
        ASSERT_EQ(ours.size(), plain.size());
        for (size_t k = 0; k < ours.size(); ++k) ASSERT_TRUE(same(ours[k], plain[k])) << k;
    }
}

// A way goes into the tiles it reaches, not into every tile of its box: a
// line into those it crosses, an area into those and the tiles inside it,
// with the tiles next to them that the 20 m margin may reach. Every tile
// where the way has a piece is among them, and no tile far from one.
TEST(Geometry, AWayGoesIntoTheTilesItReaches) {
    struct Case {
        const char* name;
        std::vector<Point> pts;
        bool area;
        int zoom;
    };
    const Case cases[] = {
        {"pole to pole", {{-85, -179}, {85, 179}}, false, 10},
        {"a stray vertex at (0, 0)",
         {{37.5, 127.0}, {37.5, 127.1}, {37.6, 127.1}, {0, 0}, {37.5, 127.0}}, false, 10},
        {"beyond the grid", {{89, 10}, {-89.5, 11}, {-89.5, 40}}, false, 8},
        {"a triangle", {{10, 10}, {30, 40}, {-20, 35}, {10, 10}}, true, 8},
        {"a U", {{0, 0}, {0, 30}, {20, 30}, {20, 25}, {5, 25}, {5, 5}, {20, 5}, {20, 0}, {0, 0}},
         true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint64_t> tiles = way_tiles(c.pts, c.zoom, c.area);
        auto has = [&](long x, long y) {
            return std::binary_search(tiles.begin(), tiles.end(), uint64_t(y) << 32 | uint64_t(x));
        };
        const long last = (1L << c.zoom) - 1;
        std::set<std::pair<long, long>> reached;
        for (long y = 0; y <= last; ++y)
            for (long x = 0; x <= last; ++x) {
                const Rect r = tile_rect(x, y, c.zoom, MAP_TILE_BUFFER_M);
                if (r.max_lat < -90 || r.min_lat > 90) continue;
                const bool piece = c.area ? clip_ring(c.pts, r).size() >= 4
                                          : !clip_line(c.pts, r).empty();
                if (!piece) continue;
                reached.insert({x, y});
                EXPECT_TRUE(has(x, y)) << x << ", " << y;
            }
        ASSERT_FALSE(reached.empty());
        for (uint64_t t : tiles) {
            const long x = long(t & 0xffffffff), y = long(t >> 32);
            // Beyond the grid counts in its edge rows (and their neighbours).
            if (y <= 1 || y >= last - 1) continue;
            bool near = false;
            for (long dy = -1; dy <= 1; ++dy)
                for (long dx = -1; dx <= 1; ++dx) near |= reached.count({x + dx, y + dy}) > 0;
            EXPECT_TRUE(near) << x << ", " << y;
        }
    }
}


// A way over many tiles is cut to each from its points without the runs
// wholly beside the tile (or beside its column): the cut pieces are the same
// to the bit, on rings and lines that wander in and out across every side,
// run along the edges, turn at the corners and cross the tile's middle.
TEST(Geometry, CuttingWithoutTheRunsBesideChangesNothing) {
    const Rect tile{37.50, 127.00, 37.60, 127.10};
    std::mt19937 rnd(36);
    // Positions on a grid that holds the tile's edges, so points lie on
    // them and on their corners too.
    std::uniform_int_distribution<int> cell(-4, 14);
    auto at = [](int i, int j) { return Point{37.50 + i * 0.01, 127.00 + j * 0.01}; };
    std::vector<std::vector<Point>> shapes;
    for (int n : {4, 5, 12, 200, 3000}) {
        std::vector<Point> walk;
        for (int k = 0; k < n; ++k) walk.push_back(at(cell(rnd), cell(rnd)));
        shapes.push_back(walk);
        walk.push_back(walk.front());
        shapes.push_back(walk);
    }
    // Long runs on each side, joined through the tile and around it.
    std::vector<Point> around;
    for (int side = 0; side < 4; ++side)
        for (int k = 0; k < 50; ++k) {
            const int s = k % 7 - 3;
            const Point p[] = {at(s + 5, -3), at(13, s + 5), at(s + 5, 13), at(-3, s + 5)};
            around.push_back(p[side]);
            if (k == 49) around.push_back(at(5, 5));
        }
    around.push_back(around.front());
    shapes.push_back(around);
    shapes.push_back(comb(700, 0.2));
    const Rect column{-HUGE_VAL, tile.min_lon - 0.004, HUGE_VAL, tile.max_lon + 0.004};
    auto same_pieces = [](const std::vector<std::vector<Point>>& a,
                          const std::vector<std::vector<Point>>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].size() != b[i].size()) return false;
            for (size_t k = 0; k < a[i].size(); ++k)
                if (!same(a[i][k], b[i][k])) return false;
        }
        return true;
    };
    size_t dropped = 0;
    for (size_t s = 0; s < shapes.size(); ++s) {
        SCOPED_TRACE("shape " + std::to_string(s));
        const std::vector<Point>& pts = shapes[s];
        const std::vector<Point> in_column = without_outside_runs(pts, column);
        const std::vector<Point> near = without_outside_runs(in_column, tile);
        dropped += pts.size() - near.size();
        for (const std::vector<Point>* cut : {&near, &in_column}) {
            EXPECT_TRUE(same_pieces({clip_ring(*cut, tile)}, {clip_ring(pts, tile)}));
            EXPECT_TRUE(same_pieces(clip_line(*cut, tile), clip_line(pts, tile)));
        }
    }
    EXPECT_GT(dropped, 1000u);  // the cases do drop runs
}

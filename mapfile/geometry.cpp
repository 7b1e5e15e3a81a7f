#include "mapfile/geometry.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace tavro {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double MAX_LAT = 85.05112877980659;
constexpr double METRES_PER_DEGREE = 111319.49079327357;

double map_size(int zoom) { return 256.0 * double(int64_t(1) << zoom); }

}  // namespace

double tile_x_to_lon(long x, int zoom) {
    return double(x) / double(int64_t(1) << zoom) * 360 - 180;
}

double tile_y_to_lat(long y, int zoom) {
    const double n = PI - 2 * PI * double(y) / double(int64_t(1) << zoom);
    return 180 / PI * std::atan(0.5 * (std::exp(n) - std::exp(-n)));
}

double lon_to_pixel_x(double lon, int zoom) { return (lon + 180) / 360 * map_size(zoom); }

double pixel_x_to_lon(double x, int zoom) { return x / map_size(zoom) * 360 - 180; }

double pixel_y_to_lat(double y, int zoom) {
    const double n = PI - 2 * PI * y / map_size(zoom);
    return 180 / PI * std::atan(0.5 * (std::exp(n) - std::exp(-n)));
}

double lat_to_pixel_y(double lat, int zoom) {
    const double s = std::sin(std::clamp(lat, -MAX_LAT, MAX_LAT) * PI / 180);
    return (0.5 - std::log((1 + s) / (1 - s)) / (4 * PI)) * map_size(zoom);
}

long lon_to_tile_x(double lon, int zoom) {
    const long last = long((int64_t(1) << zoom) - 1);
    return std::clamp(long(std::floor(lon_to_pixel_x(lon, zoom) / 256)), 0L, last);
}

long lat_to_tile_y(double lat, int zoom) {
    const long last = long((int64_t(1) << zoom) - 1);
    return std::clamp(long(std::floor(lat_to_pixel_y(lat, zoom) / 256)), 0L, last);
}

Rect tile_rect(long x, long y, int zoom, double buffer_m) {
    Rect r{tile_y_to_lat(y + 1, zoom), tile_x_to_lon(x, zoom), tile_y_to_lat(y, zoom),
           tile_x_to_lon(x + 1, zoom)};
    const double dlat = buffer_m / METRES_PER_DEGREE;
    const double mid = (r.min_lat + r.max_lat) / 2 * PI / 180;
    const double dlon = dlat / std::max(0.01, std::cos(mid));
    return {r.min_lat - dlat, r.min_lon - dlon, r.max_lat + dlat, r.max_lon + dlon};
}

namespace {

enum : unsigned { INSIDE = 0, LEFT = 1, RIGHT = 2, BOTTOM = 4, TOP = 8 };

unsigned outcode(const Point& p, const Rect& r) {
    unsigned c = INSIDE;
    if (p.lon < r.min_lon)
        c |= LEFT;
    else if (p.lon > r.max_lon)
        c |= RIGHT;
    if (p.lat < r.min_lat)
        c |= BOTTOM;
    else if (p.lat > r.max_lat)
        c |= TOP;
    return c;
}

// Cohen-Sutherland: cuts the segment a-b to `r`; false when it misses it.
bool clip_segment(Point& a, Point& b, const Rect& r) {
    unsigned ca = outcode(a, r), cb = outcode(b, r);
    for (int guard = 0; guard < 8; ++guard) {
        if (!(ca | cb)) return true;
        if (ca & cb) return false;
        const unsigned c = ca ? ca : cb;
        Point p;
        if (c & TOP) {
            p = {r.max_lat, a.lon + (b.lon - a.lon) * (r.max_lat - a.lat) / (b.lat - a.lat)};
        } else if (c & BOTTOM) {
            p = {r.min_lat, a.lon + (b.lon - a.lon) * (r.min_lat - a.lat) / (b.lat - a.lat)};
        } else if (c & RIGHT) {
            p = {a.lat + (b.lat - a.lat) * (r.max_lon - a.lon) / (b.lon - a.lon), r.max_lon};
        } else {
            p = {a.lat + (b.lat - a.lat) * (r.min_lon - a.lon) / (b.lon - a.lon), r.min_lon};
        }
        if (c == ca) {
            a = p;
            ca = outcode(a, r);
        } else {
            b = p;
            cb = outcode(b, r);
        }
    }
    return !(ca | cb);
}

}  // namespace

std::vector<std::vector<Point>> clip_line(const std::vector<Point>& line, const Rect& r) {
    std::vector<std::vector<Point>> pieces;
    bool open = false;  // the last piece ends at the current point, inside
    for (size_t i = 1; i < line.size(); ++i) {
        Point a = line[i - 1], b = line[i];
        const bool b_inside = outcode(b, r) == INSIDE;
        if (!clip_segment(a, b, r)) {
            open = false;
            continue;
        }
        if (!open) pieces.push_back({a});
        pieces.back().push_back(b);
        open = b_inside;
    }
    return pieces;
}

std::vector<Point> clip_ring(const std::vector<Point>& ring, const Rect& r) {
    std::vector<Point> poly(ring.begin(), ring.end() - (ring.size() > 1 ? 1 : 0));
    auto clip_edge = [&](auto inside, auto cut) {
        std::vector<Point> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Point& cur = poly[i];
            const Point& prev = poly[(i + poly.size() - 1) % poly.size()];
            const bool ci = inside(cur), pi = inside(prev);
            if (ci) {
                if (!pi) out.push_back(cut(prev, cur));
                out.push_back(cur);
            } else if (pi) {
                out.push_back(cut(prev, cur));
            }
        }
        poly.swap(out);
    };
    auto at_lat = [](double lat) {
        return [lat](const Point& a, const Point& b) {
            return Point{lat, a.lon + (b.lon - a.lon) * (lat - a.lat) / (b.lat - a.lat)};
        };
    };
    auto at_lon = [](double lon) {
        return [lon](const Point& a, const Point& b) {
            return Point{a.lat + (b.lat - a.lat) * (lon - a.lon) / (b.lon - a.lon), lon};
        };
    };
    clip_edge([&](const Point& p) { return p.lon >= r.min_lon; }, at_lon(r.min_lon));
    clip_edge([&](const Point& p) { return p.lon <= r.max_lon; }, at_lon(r.max_lon));
    clip_edge([&](const Point& p) { return p.lat >= r.min_lat; }, at_lat(r.min_lat));
    clip_edge([&](const Point& p) { return p.lat <= r.max_lat; }, at_lat(r.max_lat));
    if (poly.size() < 3) return {};
    poly.push_back(poly.front());
    return poly;
}

std::vector<Point> without_outside_runs(const std::vector<Point>& pts, const Rect& r) {
    // The side a point lies on, in the order the clip takes the sides: a
    // point below or above counts only between the left and right edges.
    auto side = [&](const Point& p) {
        if (p.lon < r.min_lon) return LEFT;
        if (p.lon > r.max_lon) return RIGHT;
        if (p.lat < r.min_lat) return BOTTOM;
        if (p.lat > r.max_lat) return TOP;
        return INSIDE;
    };
    std::vector<Point> out;
    if (pts.size() < 4) return pts;
    unsigned before = side(pts[0]), here = side(pts[1]);
    out.push_back(pts[0]);
    for (size_t k = 1; k + 2 < pts.size(); ++k) {
        const unsigned after = side(pts[k + 1]);
        if (here == INSIDE || here != before || here != after) out.push_back(pts[k]);
        before = here;
        here = after;
    }
    out.push_back(pts[pts.size() - 2]);
    out.push_back(pts.back());
    return out;
}

bool line_meets(const std::vector<Point>& line, const Rect& r) {
    if (line.size() == 1) return outcode(line[0], r) == INSIDE;
    for (size_t i = 1; i < line.size(); ++i) {
        Point a = line[i - 1], b = line[i];
        if (clip_segment(a, b, r)) return true;
    }
    return false;
}

bool ring_contains(const std::vector<Point>& ring, double lat, double lon) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point &a = ring[i], &b = ring[j];
        if ((a.lat > lat) != (b.lat > lat) &&
            lon < (b.lon - a.lon) * (lat - a.lat) / (b.lat - a.lat) + a.lon)
            in = !in;
    }
    return in;
}

Point interior_point(const std::vector<Point>& ring) {
    if (ring.empty()) return {0, 0};
    double min_lat = ring[0].lat, max_lat = ring[0].lat;
    for (const Point& p : ring) {
        min_lat = std::min(min_lat, p.lat);
        max_lat = std::max(max_lat, p.lat);
    }
    const double centre = (min_lat + max_lat) / 2;
    double lo = min_lat, hi = max_lat;
    for (const Point& p : ring) {
        if (p.lat <= centre)
            lo = std::max(lo, p.lat);
        else
            hi = std::min(hi, p.lat);
    }
    const double scan = (lo + hi) / 2;
    std::vector<double> crossings;
    for (size_t i = 1; i < ring.size(); ++i) {
        const Point &a = ring[i - 1], &b = ring[i];
        if (a.lat == b.lat) continue;  // along the line: no crossing
        if (std::min(a.lat, b.lat) > scan || std::max(a.lat, b.lat) < scan) continue;
        // A vertex on the line counts once: for the edge that leaves it upwards.
        if ((a.lat == scan && b.lat < scan) || (b.lat == scan && a.lat < scan)) continue;
        crossings.push_back(a.lon + (b.lon - a.lon) * (scan - a.lat) / (b.lat - a.lat));
    }
    std::sort(crossings.begin(), crossings.end());
    double best = -1;
    Point out = ring[0];
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
        const double width = crossings[i + 1] - crossings[i];
        if (width > best) {
            best = width;
            out = {scan, (crossings[i] + crossings[i + 1]) / 2};
        }
    }
    return out;
}

namespace {

uint64_t tile_key(long x, long y) { return uint64_t(y) << 32 | uint64_t(x); }

// The tiles the segments through `pts` pass through, sorted.
std::vector<uint64_t> crossed_tiles(const std::vector<Point>& pts, int zoom) {
    std::vector<uint64_t> tiles;
    // (A way of many points stays in one tile for long: a tile is noted
    // once for each run of points in it.)
    auto add_tile = [&](long x, long y) {
        const uint64_t t = tile_key(x, y);
        if (tiles.empty() || tiles.back() != t) tiles.push_back(t);
    };
    auto add = [&](double lat, double lon) {
        add_tile(lon_to_tile_x(lon, zoom), lat_to_tile_y(lat, zoom));
    };
    if (pts.empty()) return tiles;
    // The latitudes of the rows' edges, each worked out once (a way that
    // goes up and down crosses the same edges again and again), for up to
    // 65,536 rows the way spans.
    double north = pts[0].lat, south = pts[0].lat;
    for (const Point& q : pts) {
        north = std::max(north, q.lat);
        south = std::min(south, q.lat);
    }
    const long top = lat_to_tile_y(north, zoom), rows = lat_to_tile_y(south, zoom) - top + 1;
    std::vector<double> edges(rows > 0 && rows <= 65536 ? size_t(rows) : 0, HUGE_VAL);
    auto edge_lat = [&](long k) {
        if (size_t(k - top) >= edges.size()) return tile_y_to_lat(k, zoom);
        double& e = edges[size_t(k - top)];
        if (e == HUGE_VAL) e = tile_y_to_lat(k, zoom);
        return e;
    };
    std::vector<double> cuts;  // where a segment passes from one tile to the next
    long xa = lon_to_tile_x(pts[0].lon, zoom), ya = lat_to_tile_y(pts[0].lat, zoom);
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point& a = pts[i];
        add_tile(xa, ya);
        if (i + 1 == pts.size()) break;
        const Point& b = pts[i + 1];
        cuts.clear();
        const long xb = lon_to_tile_x(b.lon, zoom), yb = lat_to_tile_y(b.lat, zoom);
        for (long k = std::min(xa, xb) + 1; k <= std::max(xa, xb); ++k)
            cuts.push_back((tile_x_to_lon(k, zoom) - a.lon) / (b.lon - a.lon));
        for (long k = std::min(ya, yb) + 1; k <= std::max(ya, yb); ++k)
            cuts.push_back((edge_lat(k) - a.lat) / (b.lat - a.lat));
        std::sort(cuts.begin(), cuts.end());
        cuts.push_back(1);
        double from = 0;
        for (double to : cuts) {
            const double t = std::clamp((from + to) / 2, 0.0, 1.0);
            add(a.lat + (b.lat - a.lat) * t, a.lon + (b.lon - a.lon) * t);
            from = to;
        }
        xa = xb;
        ya = yb;
    }
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    return tiles;
}

}  // namespace

std::vector<uint64_t> way_tiles(const std::vector<Point>& pts, int zoom, bool area) {
    const long last = long((int64_t(1) << zoom) - 1);
    const std::vector<uint64_t> border = crossed_tiles(pts, zoom);
    std::vector<uint64_t> tiles;
    tiles.reserve(border.size() * 9);
    for (uint64_t t : border) {
        const long x = long(t & 0xffffffff), y = long(t >> 32);
        for (long ny = std::max(0L, y - 1); ny <= std::min(last, y + 1); ++ny)
            for (long nx = std::max(0L, x - 1); nx <= std::min(last, x + 1); ++nx)
                tiles.push_back(tile_key(nx, ny));
    }
    if (area && !border.empty()) {
        // A run of tiles of a row that the border does not pass through lies
        // wholly inside or wholly outside: the crossings of the ring with the
        // row's middle latitude tell which.
        const long y0 = long(border.front() >> 32), y1 = long(border.back() >> 32);
        std::vector<std::vector<double>> crossings(size_t(y1 - y0 + 1));
        auto middle = [&](long y) { return (tile_y_to_lat(y, zoom) + tile_y_to_lat(y + 1, zoom)) / 2; };
        for (size_t i = 1; i < pts.size(); ++i) {
            const Point &p = pts[i - 1], &q = pts[i];
            if (p.lat == q.lat) continue;
            const long ya = std::max(y0, lat_to_tile_y(std::max(p.lat, q.lat), zoom));
            const long yb = std::min(y1, lat_to_tile_y(std::min(p.lat, q.lat), zoom));
            for (long y = ya; y <= yb; ++y) {
                const double lat = middle(y);
                if ((p.lat > lat) != (q.lat > lat))
                    crossings[size_t(y - y0)].push_back(p.lon + (q.lon - p.lon) * (lat - p.lat) /
                                                                    (q.lat - p.lat));
            }
        }
        for (auto& row : crossings) std::sort(row.begin(), row.end());
        for (size_t i = 1; i < border.size(); ++i) {
            const long y = long(border[i] >> 32);
            if (long(border[i - 1] >> 32) != y) continue;
            const long xa = long(border[i - 1] & 0xffffffff), xb = long(border[i] & 0xffffffff);
            if (xb <= xa + 1) continue;
            const double lon = (tile_x_to_lon(xa + 1, zoom) + tile_x_to_lon(xa + 2, zoom)) / 2;
            const auto& row = crossings[size_t(y - y0)];
            const size_t left = size_t(std::lower_bound(row.begin(), row.end(), lon) - row.begin());
            if (left % 2 == 0) continue;
            for (long x = xa + 1; x < xb; ++x) tiles.push_back(tile_key(x, y));
        }
    }
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    return tiles;
}

namespace {

int orientation(const Point& p, const Point& q, const Point& r) {
    const double v = (q.lon - p.lon) * (r.lat - p.lat) - (q.lat - p.lat) * (r.lon - p.lon);
    return (v > 0) - (v < 0);
}

bool within_box(const Point& p, const Point& q, const Point& r) {
    return std::min(p.lon, q.lon) <= r.lon && r.lon <= std::max(p.lon, q.lon) &&
           std::min(p.lat, q.lat) <= r.lat && r.lat <= std::max(p.lat, q.lat);
}

bool same(const Point& a, const Point& b) { return a.lat == b.lat && a.lon == b.lon; }

// Whether segments a-b and c-d meet anywhere but at an end they share: a
// crossing, or a touch or overlap at a point inside either of them.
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

// Douglas-Peucker in degrees that keeps a line's shape whole: a section is
// not flattened when its chord would cross the line as it then stands (the
// segments already written and the original ones still to come), and while
// fewer points are kept than a ring needs (4; 2 for an open line), the top
// levels of the recursion split at their farthest point whatever its
// distance.
//
// Where a section is halved does not depend on the tolerance: it is always
// its farthest point. So the halvings found once serve every tolerance the
// same line is simplified with (simplify_to_fit() tries one after another), and only the
// decisions to flatten are made again.
struct Simplifier {
    const std::vector<Point>& p;
    size_t minimum;
    double tolerance = 0;
    std::vector<uint8_t> keep;
    size_t kept = 0;     // points kept so far
    size_t written = 0;  // segments of the result so far, from the first point on
    // The halvings found so far: the section whose farthest point is `at`
    // lies that far from its chord (splits[at].best), and its two parts are
    // halved at splits[at].left and splits[at].right; 0 where not yet known
    // (no section is halved at the line's first point). The whole line at
    // `whole`.
    struct Split {
        double best = 0;
        size_t left = 0, right = 0;
    };
    std::vector<Split> splits;
    size_t whole = 0;
    // A section waiting to be looked at, with the place of its halving.
    struct Part {
        size_t i, j, depth;
        size_t* split;
    };

    explicit Simplifier(const std::vector<Point>& line)
        : p(line), minimum(same(line.front(), line.back()) ? 4 : 2), splits(line.size()) {
        index_blocks();
    }
    // The boxes of runs of points: level 0 of blocks of BLOCK segments (the
    // BLOCK + 1 points from k * BLOCK), each level above of runs of two
    // below. A segment between two points of a run lies in its box, so a
    // chord is tested only against segments in runs whose box it meets.
    static constexpr size_t BLOCK = 32;
    std::vector<std::vector<Rect>> levels;
    // The boxes of stretches of blocks: spans[k][b] that of blocks b to
    // b + 2^k - 1, so that two of them cover any stretch.
    std::vector<std::vector<Rect>> spans;
    // The segments written so far, each in the lowest run that holds both
    // its ends, and how many each run and the runs below it hold.
    std::vector<std::vector<std::vector<std::pair<size_t, size_t>>>> held;
    std::vector<std::vector<uint32_t>> held_below;

    // Stretches of blocks first..last waiting in farthest(), the one of
    // the farthest box on top.
    struct Run {
        double most;
        size_t first, last;
        bool operator<(const Run& o) const { return most < o.most; }
    };
    std::vector<Run> heap_;

    size_t result_size() const { return written == 0 ? 0 : written + 1; }

    static Rect join(const Rect& a, const Rect& b) {
        return {std::min(a.min_lat, b.min_lat), std::min(a.min_lon, b.min_lon),
                std::max(a.max_lat, b.max_lat), std::max(a.max_lon, b.max_lon)};
    }

    static bool disjoint(const Rect& a, const Rect& b) {
        return a.max_lat < b.min_lat || a.min_lat > b.max_lat || a.max_lon < b.min_lon ||
               a.min_lon > b.max_lon;
    }

    void index_blocks() {
        std::vector<Rect> blocks;
        for (size_t k = 0; k + 1 < p.size(); k += BLOCK) {
            Rect r{p[k].lat, p[k].lon, p[k].lat, p[k].lon};
            for (size_t m = k + 1; m <= std::min(k + BLOCK, p.size() - 1); ++m) {
                r.min_lat = std::min(r.min_lat, p[m].lat);
                r.max_lat = std::max(r.max_lat, p[m].lat);
                r.min_lon = std::min(r.min_lon, p[m].lon);
                r.max_lon = std::max(r.max_lon, p[m].lon);
            }
            blocks.push_back(r);
        }
        levels.push_back(std::move(blocks));
        while (levels.back().size() > 1) {
            const std::vector<Rect>& below = levels.back();
            std::vector<Rect> above;
            for (size_t r = 0; r < below.size(); r += 2) {
                above.push_back(r + 1 < below.size() ? join(below[r], below[r + 1]) : below[r]);
            }
            levels.push_back(std::move(above));
        }
        // Only a section of more than 4 * BLOCK points looks at stretches.
        if (p.size() > 4 * BLOCK + 1) {
            spans.push_back(levels[0]);
            for (size_t width = 2; width <= spans[0].size(); width *= 2) {
                const std::vector<Rect>& half = spans.back();
                std::vector<Rect> next(spans[0].size() + 1 - width);
                for (size_t b = 0; b < next.size(); ++b) next[b] = join(half[b], half[b + width / 2]);
                spans.push_back(std::move(next));
            }
        }
        held.resize(levels.size());
        held_below.resize(levels.size());
        for (size_t l = 0; l < levels.size(); ++l) {
            held[l].resize(levels[l].size());
            held_below[l].resize(levels[l].size());
        }
    }

    // A fresh result for `tolerance_deg`, with the boxes and halvings kept.
    void start(double tolerance_deg) {
        tolerance = tolerance_deg;
        keep.assign(p.size(), 0);
        keep.front() = keep.back() = 1;
        written = 0;
        kept = 2;
        for (auto& level : held)
            for (auto& run : level) run.clear();
        for (auto& level : held_below) std::fill(level.begin(), level.end(), 0);
    }

    std::vector<Point> result() const {
        std::vector<Point> out;
        for (size_t i = 0; i < p.size(); ++i)
            if (keep[i]) out.push_back(p[i]);
        return out;
    }

    void write(size_t s, size_t e) {
        ++written;
        size_t a = s / BLOCK, b = (e - 1) / BLOCK, level = 0;
        while (a != b) {
            a >>= 1;
            b >>= 1;
            ++level;
        }
        held[level][a].emplace_back(s, e);
        for (size_t l = level; l < levels.size(); ++l, a >>= 1) ++held_below[l][a];
    }

    // Whether the chord a-b meets a written segment, or an original one from
    // point `from` on, in run `r` of `level` or the runs below it.
    bool meets_in(const Point& a, const Point& b, const Rect& c, size_t from, size_t level,
                  size_t r) const {
        // A run before `from` that holds no written segment has none to test.
        if (held_below[level][r] == 0 && run_first(level, r + 1) <= from) return false;
        if (disjoint(levels[level][r], c)) return false;
        for (const auto& [s, e] : held[level][r])
            if (meets_inside(a, b, p[s], p[e])) return true;
        const size_t first = (r << level) * BLOCK, end = ((r + 1) << level) * BLOCK;
        if (level == 0) {
            for (size_t k = std::max(first, from); k < end && k + 1 < p.size(); ++k)
                if (meets_inside(a, b, p[k], p[k + 1])) return true;
            return false;
        }
        for (size_t child = 2 * r; child <= 2 * r + 1 && child < levels[level - 1].size(); ++child)
            if (meets_in(a, b, c, from, level - 1, child)) return true;
        return false;
    }

    bool chord_crosses(size_t i, size_t j) const {
        const Point &a = p[i], &b = p[j];
        const Rect c{std::min(a.lat, b.lat), std::min(a.lon, b.lon), std::max(a.lat, b.lat),
                     std::max(a.lon, b.lon)};
        return meets_in(a, b, c, j, levels.size() - 1, 0);
    }

    // The distance of `q` to the segment i-j, squared (dx, dy its extent,
    // len2 its length squared).
    // (The square root is monotonic: the greatest of several distances is
    // the root of the greatest of their squares, to the last bit, so the
    // root is taken only of a square that beats the best so far.)
    double distance_sq(size_t i, double dx, double dy, double len2, const Point& q) const {
        double t = len2 > 0 ? ((q.lon - p[i].lon) * dx + (q.lat - p[i].lat) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double px = p[i].lon + t * dx - q.lon, py = p[i].lat + t * dy - q.lat;
        return px * px + py * py;
    }
    // The most a point in box `b` can lie from the segment: the distance is
    // convex, so at most that of a corner of the box (up to the rounding of
    // either, some 1e-13 degrees).
    double bound(size_t i, double dx, double dy, double len2, const Rect& b) const {
        double most = 0;
        for (const Point& corner : {Point{b.min_lat, b.min_lon}, Point{b.min_lat, b.max_lon},
                                    Point{b.max_lat, b.min_lon}, Point{b.max_lat, b.max_lon}})
            most = std::max(most, distance_sq(i, dx, dy, len2, corner));
        return std::sqrt(most);
    }

    // The points of run `r` of `level`: from (r << level) * BLOCK to the
    // next run's first point.
    static size_t run_first(size_t level, size_t r) { return (r << level) * BLOCK; }

    // The box of blocks a..c: the two stretches of `spans` that cover them.
    Rect blocks_box(size_t a, size_t c) const {
        const size_t k = size_t(std::bit_width(c - a + 1)) - 1;
        return join(spans[k][a], spans[k][c + 1 - (size_t(1) << k)]);
    }

    // The point of i+1..j-1 farthest from the segment i-j and its distance,
    // the first of them on a tie. A long section is looked at as its whole
    // blocks and the points before and after them: first those points, then
    // stretches of the blocks, the one of the farthest box first; a stretch
    // whose box lies no farther than the farthest point found so far is
    // passed over, so a section costs about the points near its farthest and
    // its ends, not all of them (a stretch that could beat it only by
    // rounding, by less than 1e-13 degrees, is passed over too). A section
    // that doubles back on itself is halved next to one of its ends again
    // and again; then its blocks are passed over at once.
    std::pair<double, size_t> farthest(size_t i, size_t j) {
        const double dx = p[j].lon - p[i].lon, dy = p[j].lat - p[i].lat;
        const double len2 = dx * dx + dy * dy;
        // The farthest of points from..to: its distance, that squared and
        // its first point.
        struct Far {
            double best = -1, best_sq = -1;
            size_t at = 0;
        };
        auto scan = [&](size_t from, size_t to) {
            Far f{-1, -1, from};
            for (size_t k = from; k <= to; ++k) {
                const double sq = distance_sq(i, dx, dy, len2, p[k]);
                if (sq <= f.best_sq) continue;
                f.best_sq = sq;
                const double d = std::sqrt(sq);
                if (d > f.best) {
                    f.best = d;
                    f.at = k;
                }
            }
            return f;
        };
        if (j - i <= 4 * BLOCK) {
            const Far f = scan(i + 1, j - 1);
            return {f.best, f.at};
        }
        // Blocks a..c: a the first to begin after i, c the last to end
        // before j.
        const size_t a = (i + BLOCK) / BLOCK, c = (j - 1) / BLOCK - 1;
        const Far before = scan(i + 1, a * BLOCK - 1);
        const Far after = scan(c * BLOCK + BLOCK + 1, j - 1);
        double best = std::max(before.best, after.best);
        double best_sq = std::max(before.best_sq, after.best_sq);
        heap_.clear();
        heap_.push_back({bound(i, dx, dy, len2, blocks_box(a, c)), a, c});
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end());
            const Run run = heap_.back();
            heap_.pop_back();
            if (run.most <= best) break;
            if (run.first == run.last) {
                for (size_t k = run.first * BLOCK; k <= run.first * BLOCK + BLOCK; ++k) {
                    const double sq = distance_sq(i, dx, dy, len2, p[k]);
                    if (sq <= best_sq) continue;
                    best_sq = sq;
                    best = std::max(best, std::sqrt(sq));
                }
                continue;
            }
            const size_t mid = (run.first + run.last) / 2;
            for (const auto& [f, l] : {std::pair{run.first, mid}, std::pair{mid + 1, run.last}}) {
                heap_.push_back({bound(i, dx, dy, len2, blocks_box(f, l)), f, l});
                std::push_heap(heap_.begin(), heap_.end());
            }
        }
        // The first point as far: before the blocks, in them, or after them.
        size_t at = after.at;
        if (best == before.best)
            at = before.at;
        else
            first_at(i, dx, dy, len2, best, a, c, at);
        return {best, at};
    }

    bool first_at(size_t i, double dx, double dy, double len2, double best, size_t first,
                  size_t last, size_t& at) const {
        if (bound(i, dx, dy, len2, blocks_box(first, last)) + 1e-9 < best) return false;
        if (first == last) {
            // A square this far below the best's has a smaller root.
            const double below = best * best * (1 - 1e-12);
            for (size_t k = first * BLOCK; k <= first * BLOCK + BLOCK; ++k) {
                const double sq = distance_sq(i, dx, dy, len2, p[k]);
                if (sq >= below && std::sqrt(sq) == best) {
                    at = k;
                    return true;
                }
            }
            return false;
        }
        const size_t mid = (first + last) / 2;
        return first_at(i, dx, dy, len2, best, first, mid, at) ||
               first_at(i, dx, dy, len2, best, mid + 1, last, at);
    }

    // The halving of the section i-j held at `split`, found when first asked.
    size_t split_of(size_t i, size_t j, size_t& split) {
        if (split == 0) {
            const auto [best, at] = farthest(i, j);
            split = at;
            splits[at].best = best;
        }
        return split;
    }

    // How many points halving alone keeps inside the line at `tolerance_deg`
    // (each section farther than it from its chord halved): no fewer than a
    // simplification at that tolerance keeps, since the rule against
    // crossings and the least size only halve more. Counts no further than
    // past `most`.
    size_t halved(double tolerance_deg, size_t most) {
        size_t count = 0;
        std::vector<Part> todo{{0, p.size() - 1, 0, &whole}};
        while (!todo.empty() && count <= most) {
            const auto [i, j, depth, split] = todo.back();
            todo.pop_back();
            if (i + 1 == j) continue;
            const size_t at = split_of(i, j, *split);
            if (splits[at].best <= tolerance_deg) continue;
            ++count;
            todo.push_back({at, j, depth + 1, &splits[at].right});
            todo.push_back({i, at, depth + 1, &splits[at].left});
        }
        return count;
    }

    // Keeps what the whole line needs, halving a section at its farthest
    // point until each part lies within the tolerance without crossing the
    // line. The parts wait on a stack of their own, left before right, so a
    // line of many points cannot overflow the call stack; each carries the
    // place of its halving in `splits`. Gives up, false, once more than
    // `most` points are kept.
    bool simplify_whole(size_t most = SIZE_MAX) {
        std::vector<Part> todo{{0, p.size() - 1, 0, &whole}};
        while (!todo.empty()) {
            if (kept > most) return false;
            const auto [i, j, parent_depth, split] = todo.back();
            todo.pop_back();
            const size_t depth = parent_depth + 1;
            if (i + 1 == j) {
                write(i, j);
                continue;
            }
            const size_t at = split_of(i, j, *split);
            const double best = splits[at].best;
            bool flatten = true;
            if (result_size() < minimum && depth + 1 < minimum) flatten = false;
            if (best > tolerance) flatten = false;
            if (flatten && chord_crosses(i, j)) flatten = false;
            if (flatten) {
                write(i, j);
                continue;
            }
            keep[at] = 1;
            ++kept;
            todo.push_back({at, j, depth, &splits[at].right});
            todo.push_back({i, at, depth, &splits[at].left});
        }
        return true;
    }
};

}  // namespace

double simplify_tolerance_deg(const std::vector<Point>& line, int zoom, double tolerance_px) {
    double max_lat = -90;
    for (const Point& q : line) max_lat = std::max(max_lat, q.lat);
    return tolerance_px * 360 / map_size(zoom) * std::cos(max_lat * PI / 180);
}

std::vector<Point> simplify(const std::vector<Point>& line, double tolerance_deg) {
    if (line.size() < 3) return line;
    Simplifier s(line);
    s.start(tolerance_deg);
    s.simplify_whole();
    return s.result();
}

std::vector<Point> simplify_to_fit(const std::vector<Point>& line, size_t most) {
    if (line.size() < 3) return line;
    Simplifier s(line);
    std::vector<double> tolerances;
    for (double tolerance = 1e-7; tolerance < 360; tolerance *= 2) tolerances.push_back(tolerance);
    // A tolerance at which halving alone keeps too many cannot fit; halving
    // keeps no fewer the smaller the tolerance, so those are the smallest
    // ones, found from the top (the halvings of the small tolerances, most
    // of the line's, are never looked for). The last tolerance is tried
    // whatever it keeps.
    size_t first = tolerances.size() - 1;
    while (first > 0 && most >= 2 && s.halved(tolerances[first - 1], most - 2) + 2 <= most)
        --first;
    std::vector<Point> out;
    for (size_t k = first; k < tolerances.size(); ++k) {
        const bool last = k + 1 == tolerances.size();
        s.start(tolerances[k]);
        // Only the last tolerance's result is wanted whole when it does not fit.
        if (!s.simplify_whole(last ? SIZE_MAX : most)) continue;
        out = s.result();
        if (out.size() <= most) break;
    }
    return out;
}

}  // namespace tavro

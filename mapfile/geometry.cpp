#include "mapfile/geometry.hpp"

#include <algorithm>
#include <array>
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
struct Simplifier {
    const std::vector<Point>& p;
    double tolerance;
    size_t minimum;
    std::vector<uint8_t> keep;
    std::vector<std::pair<size_t, size_t>> written;
    // Boxes of blocks of original segments, to skip most of them at once.
    static constexpr size_t BLOCK = 32;
    std::vector<Rect> blocks;

    size_t result_size() const { return written.empty() ? 0 : written.size() + 1; }

    void index_blocks() {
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
    }

    bool chord_crosses(size_t i, size_t j) const {
        const Point &a = p[i], &b = p[j];
        const Rect c{std::min(a.lat, b.lat), std::min(a.lon, b.lon), std::max(a.lat, b.lat),
                     std::max(a.lon, b.lon)};
        for (const auto& [s, e] : written)
            if (meets_inside(a, b, p[s], p[e])) return true;
        for (size_t k = j; k + 1 < p.size(); ++k) {
            const Rect& r = blocks[k / BLOCK];
            if (r.max_lat < c.min_lat || r.min_lat > c.max_lat || r.max_lon < c.min_lon ||
                r.min_lon > c.max_lon) {
                k = (k / BLOCK + 1) * BLOCK - 1;
                continue;
            }
            if (meets_inside(a, b, p[k], p[k + 1])) return true;
        }
        return false;
    }

    // Keeps what the section i-j needs, halving it at its farthest point
    // until each part lies within the tolerance without crossing the line.
    // The parts wait on a stack of their own, left before right, so a line
    // of many points cannot overflow the call stack.
    void section(size_t i0, size_t j0, size_t depth0) {
        std::vector<std::array<size_t, 3>> todo{{i0, j0, depth0}};
        while (!todo.empty()) {
            const auto [i, j, parent_depth] = todo.back();
            todo.pop_back();
            const size_t depth = parent_depth + 1;
            if (i + 1 == j) {
                written.emplace_back(i, j);
                continue;
            }
            bool flatten = true;
            if (result_size() < minimum && depth + 1 < minimum) flatten = false;
            const double dx = p[j].lon - p[i].lon, dy = p[j].lat - p[i].lat;
            const double len2 = dx * dx + dy * dy;
            double best = -1;
            size_t at = i + 1;
            for (size_t k = i + 1; k < j; ++k) {
                // Distance to the segment i-j.
                double t = len2 > 0
                               ? ((p[k].lon - p[i].lon) * dx + (p[k].lat - p[i].lat) * dy) / len2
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
            if (flatten && chord_crosses(i, j)) flatten = false;
            if (flatten) {
                written.emplace_back(i, j);
                continue;
            }
            keep[at] = 1;
            todo.push_back({at, j, depth});
            todo.push_back({i, at, depth});
        }
    }
};

}  // namespace

double simplify_tolerance_deg(const std::vector<Point>& line, int zoom, double tolerance_px) {
    double max_lat = -90;
    for (const Point& q : line) max_lat = std::max(max_lat, q.lat);
    return tolerance_px * 360 / map_size(zoom) * std::cos(max_lat * PI / 180);
}

std::vector<Point> simplify(const std::vector<Point>& line, double tolerance_deg) {
    const size_t n = line.size();
    if (n < 3) return line;
    const bool closed = same(line.front(), line.back());
    Simplifier s{line, tolerance_deg, size_t(closed ? 4 : 2), std::vector<uint8_t>(n, 0), {}, {}};
    s.index_blocks();
    s.keep[0] = s.keep[n - 1] = 1;
    s.section(0, n - 1, 0);
    std::vector<Point> out;
    for (size_t i = 0; i < n; ++i)
        if (s.keep[i]) out.push_back(line[i]);
    return out;
}

}  // namespace tavro

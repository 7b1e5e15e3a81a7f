/*
 * Groups one record's rings into polygons in two passes. The first copies each part reversed into
 * the shared buffer and notes its range and signed area; the second uses the sign to tell shells
 * from holes and places each hole by its first position. The returned ranges count positions, not
 * doubles, and refer to `xy`, so they go stale once that buffer is refilled.
 */
#include "conversion/rings.hpp"

#include <cmath>
#include <cstdint>

namespace tavro {

namespace {

// Twice the signed area of a closed ring: negative when clockwise.
double signed_area2(const double* xy, size_t n) {
    // The ring repeats its first position, so n - 1 edges cover it. The clockwise square (0,0)
    // (0,1) (1,1) (1,0) (0,0) gives -2.
    double a = 0;
    for (size_t i = 0; i + 1 < n; ++i)
        a += xy[2 * i] * xy[2 * i + 3] - xy[2 * i + 2] * xy[2 * i + 1];
    return a;
}

// Counts the edges crossed by a ray towards larger x; an odd count means inside. The first test
// passes over horizontal edges, which also keeps yj - yi from being zero in the division.
bool point_in_ring(double x, double y, const double* xy, size_t n) {
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

}  // namespace

std::vector<PolygonRings> assemble_rings(const RecordRings& record, std::vector<double>& xy) {
    xy.clear();
    struct RingInfo {
        size_t begin, end;
        double area2;
    };
    const int nparts = int(record.part_start.size());
    const int nvertices = int(std::min(record.x.size(), record.y.size()));
    const double* px = record.x.data();
    const double* py = record.y.data();
    std::vector<RingInfo> rings;
    for (int p = 0; p < nparts; ++p) {
        int start = record.part_start[size_t(p)];
        int stop = p + 1 < nparts ? record.part_start[size_t(p) + 1] : nvertices;
        if (start < 0 || stop > nvertices || start > stop) continue;
        size_t begin = xy.size() / 2;
        // Reverse the file order but keep the first position first.
        if (stop > start) {
            // A ring that already ends on its first position must not have it copied twice. A part
            // of a single position counts as open and comes out as p0 p0.
            bool closed =
                px[start] == px[stop - 1] && py[start] == py[stop - 1] && stop - start > 1;
            xy.push_back(px[start]);
            xy.push_back(py[start]);
            int last = closed ? stop - 2 : stop - 1;
            for (int i = last; i > start; --i) {
                xy.push_back(px[i]);
                xy.push_back(py[i]);
            }
            xy.push_back(px[start]);
            xy.push_back(py[start]);
        }
        size_t end = xy.size() / 2;
        // The area of the reversed ring has the opposite sign of the file's.
        rings.push_back({begin, end, -signed_area2(xy.data() + 2 * begin, end - begin)});
    }
    std::vector<PolygonRings> polys;
    std::vector<size_t> outer_idx, hole_idx;
    for (size_t i = 0; i < rings.size(); ++i)
        (rings[i].area2 < 0 ? outer_idx : hole_idx).push_back(i);
    if (rings.size() == 1 || outer_idx.empty() || hole_idx.empty()) {
        for (auto& r : rings) polys.push_back({{{r.begin, r.end}}});
        return polys;
    }
    // Indexed by ring number; the entries of holes are never read.
    std::vector<size_t> poly_of_outer(rings.size());
    for (size_t o : outer_idx) {
        poly_of_outer[o] = polys.size();
        polys.push_back({{{rings[o].begin, rings[o].end}}});
    }
    for (size_t h : hole_idx) {
        const RingInfo& hr = rings[h];
        if (hr.begin == hr.end) {  // an empty part has no position to place
            polys.push_back({{{hr.begin, hr.end}}});
            continue;
        }
        double hx = xy[2 * hr.begin], hy = xy[2 * hr.begin + 1];
        size_t best = SIZE_MAX;
        for (size_t o : outer_idx) {
            const RingInfo& r = rings[o];
            if (r.end - r.begin < 4 ||
                !point_in_ring(hx, hy, xy.data() + 2 * r.begin, r.end - r.begin))
                continue;
            // With nested shells the innermost wins: a hole inside shells of doubled area 200 and
            // 8 goes to the second. On a tie the earlier shell stays.
            if (best == SIZE_MAX || std::fabs(r.area2) < std::fabs(rings[best].area2)) best = o;
        }
        if (best == SIZE_MAX)
            polys.push_back({{{hr.begin, hr.end}}});
        else
            polys[poly_of_outer[best]].rings.push_back({hr.begin, hr.end});
    }
    return polys;
}

}  // namespace tavro

/*
 * Runs Java tools over map files and turns what they print into values that tests can compare.
 * read_tiles parses a tile dump into points and ways per tile, and compare_maps sets two such
 * results against each other by tags and then by position, in degrees for points and labels and in
 * pixels for lines. The reader's errors go through a file named after the map, read and then
 * removed, so two runs on one map must not overlap. The availability checks belong before the
 * runs, since a tool that can't start gives no result to compare.
 */
#include "map_reading.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "mapfile/geometry.hpp"
#include "support/test_support.hpp"

namespace tavro::test {

namespace {

// Returns what the tool prints on standard output, and leaves its standard error in `err_file` for
// the caller to read. The exit status is dropped, so a failure shows only in that text. `args`
// goes to the shell unquoted because it holds several words, such as "check 14 16".
std::string run_dump(const fs::path& map, const std::string& args, const fs::path& err_file) {
    const std::string cmd = "java -cp '" + mapsforge_reader_classpath() + "' '" +
                            (source_dir() / "tests/tools/MapTileDump.java").string() + "' '" +
                            map.string() + "' " + args + " 2>'" + err_file.string() + "'";
    std::string out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct Px {
    double x, y;
};

// Gives pixels counted from the world's corner at that zoom, not from the tile's, so points of
// different tiles share one scale.
Px to_px(double lat, double lon, int zoom) {
    return {lon_to_pixel_x(lon, zoom), lat_to_pixel_y(lat, zoom)};
}

// The clamp keeps the nearest point on the segment itself: for p (13, 4) and a segment from (0, 0)
// to (10, 0), t is 1.3, cut to 1, and the distance is 5 to the end, not 4 to the endless line. A
// segment of no length keeps t at 0 and measures to `a`.
double segment_distance(Px p, Px a, Px b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Points along `from`'s lines inside the tile (every vertex and the middle
// of every segment) that lie farther than `tol` pixels from every line of
// `to`; the first such point, if any.
std::string farthest_miss(const ReadWay& from, const std::vector<const ReadWay*>& to, int zoom,
                          long x, long y, double tol) {
    // A tile is 256 pixels wide, so tile 3 spans 768 to 1024. Both borders count as inside.
    const double x0 = 256.0 * x, y0 = 256.0 * y;
    auto inside = [&](Px p) {
        return p.x >= x0 && p.x <= x0 + 256 && p.y >= y0 && p.y <= y0 + 256;
    };
    // With `to` empty this is false for every point, which is how a way whose tags occur in one
    // map only gets reported.
    auto near = [&](Px p) {
        for (const ReadWay* w : to)
            for (const auto& line : w->lines) {
                // A line of one point has no segment for the loop below, so it is measured point
                // to point.
                if (line.size() == 1 &&
                    std::hypot(to_px(line[0].first, line[0].second, zoom).x - p.x,
                               to_px(line[0].first, line[0].second, zoom).y - p.y) <= tol)
                    return true;
                for (size_t i = 1; i < line.size(); ++i)
                    if (segment_distance(p, to_px(line[i - 1].first, line[i - 1].second, zoom),
                                         to_px(line[i].first, line[i].second, zoom)) <= tol)
                        return true;
            }
        return false;
    };
    for (const auto& line : from.lines)
        for (size_t i = 0; i < line.size(); ++i) {
            const Px p = to_px(line[i].first, line[i].second, zoom);
            std::vector<Px> probes = {p};
            // The middle catches a line that agrees at both ends but bends away between them, and
            // a segment that crosses the tile with both ends outside.
            if (i + 1 < line.size()) {
                const Px q = to_px(line[i + 1].first, line[i + 1].second, zoom);
                probes.push_back({(p.x + q.x) / 2, (p.y + q.y) / 2});
            }
            for (const Px& pr : probes)
                if (inside(pr) && !near(pr)) {
                    std::ostringstream s;
                    s.precision(10);
                    s << "pixel (" << pr.x - x0 << ", " << pr.y - y0 << ") of " << from.tags;
                    return s.str();
                }
        }
    return {};
}

}  // namespace

bool map_renderer_available() {
    return map_reader_available() && !mapsforge_renderer_classpath().empty();
}

RenderDifference render_difference(const fs::path& a, const fs::path& b, int zoom,
                                   const fs::path& png, const fs::path& theme) {
    const std::string cmd = "java -Djava.awt.headless=true -cp '" + mapsforge_renderer_classpath() +
                            "' '" + (source_dir() / "tests/tools/MapRenderCompare.java").string() +
                            "' '" + a.string() + "' '" + b.string() + "' " + std::to_string(zoom) +
                            (png.empty() ? "" : " '" + png.string() + "'") +
                            (theme.empty() ? "" : " 'theme=" + theme.string() + "'") + " 2>&1";
    RenderDifference out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[8192];
    while (std::fgets(line, sizeof line, p)) {
        long long tiles = 0, pixels = 0, differing = 0;
        // %*d reads the zoom without storing it, hence 3 and not 4. Other output, error text
        // included, fails to match and is skipped; if several lines match, the last one counts.
        if (std::sscanf(line, "zoom=%*d tiles=%lld pixels=%lld differing=%lld", &tiles, &pixels,
                        &differing) == 3)
            out = {pixels, differing};
    }
    pclose(p);
    return out;
}

// The compiler is needed because the tools are handed to java as .java source files, which it
// compiles at launch.
bool map_reader_available() {
    return !mapsforge_reader_classpath().empty() &&
           std::system("javac -version >/dev/null 2>&1") == 0;
}

ReadMap read_tiles(const fs::path& map, const std::vector<int>& zooms) {
    std::string list;
    for (int z : zooms) list += (list.empty() ? "" : ",") + std::to_string(z);
    const fs::path err = map.string() + ".reader-errors";
    std::istringstream in(run_dump(map, "dump " + list, err));
    ReadMap out;
    // The tile of the last T line. P, W, C and L lines carry no tile of their own and go to this
    // one; any that come before the first T are ignored.
    ReadTile* tile = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (kind == "T") {
            int z;
            long x, y;
            std::string null;
            l >> z >> x >> y >> null;
            tile = &out[{z, x, y}];
            tile->null = null == "null";
        } else if (kind == "P" && tile) {
            ReadPoi p;
            l >> p.lat >> p.lon;
            // Drops the one space after the numbers, so that getline takes the tags whole, with
            // their inner spaces.
            l.get();
            std::getline(l, p.tags);
            tile->pois.push_back(std::move(p));
        } else if (kind == "W" && tile) {
            l.get();
            ReadWay w;
            std::getline(l, w.tags);
            tile->ways.push_back(std::move(w));
        } else if (kind == "C" && tile && !tile->ways.empty()) {
            // A label (C) or line (L) belongs to the latest W, so the order of the output matters
            // here.
            std::pair<double, double> at;
            l >> at.first >> at.second;
            tile->ways.back().label = at;
        } else if (kind == "L" && tile && !tile->ways.empty()) {
            std::vector<std::pair<double, double>> pts;
            double la, lo;
            while (l >> la >> lo) pts.emplace_back(la, lo);
            tile->ways.back().lines.push_back(std::move(pts));
        }
    }
    const std::string errors = slurp(err);
    fs::remove(err);
    // Errors are kept as a point of a tile at zoom -1, which no real tile has, so compare_maps
    // reports them and a failed read can't pass for an equal one.
    if (!errors.empty()) out[{-1, 0, 0}].pois.push_back({0, 0, "reader: " + errors});
    return out;
}

// Returns the tool's summary. `problems` is overwritten, not added to, and is empty when the
// reader had no complaint.
std::string read_every_tile(const fs::path& map, int zmin, int zmax, std::string& problems) {
    const fs::path err = map.string() + ".reader-errors";
    std::string out =
        run_dump(map, "check " + std::to_string(zmin) + " " + std::to_string(zmax), err);
    problems = slurp(err);
    fs::remove(err);
    return out;
}

// A tile found in one map only is compared with an empty one, so it differs only if it holds
// something; the `null` flag is not compared. An empty result means no difference was found.
std::vector<std::string> compare_maps(const ReadMap& a, const ReadMap& b, double (*tol)(int zoom)) {
    std::vector<std::string> diffs;
    auto where = [](const TileKey& k) {
        return "zoom " + std::to_string(std::get<0>(k)) + " tile " +
               std::to_string(std::get<1>(k)) + "/" + std::to_string(std::get<2>(k)) + ": ";
    };
    std::vector<TileKey> keys;
    for (const auto& [k, t] : a) keys.push_back(k);
    for (const auto& [k, t] : b)
        if (!a.count(k)) keys.push_back(k);
    const ReadTile empty;
    for (const TileKey& k : keys) {
        const auto ia = a.find(k), ib = b.find(k);
        const ReadTile& ta = ia == a.end() ? empty : ia->second;
        const ReadTile& tb = ib == b.end() ? empty : ib->second;
        if (std::get<0>(k) < 0) {
            for (const auto& p : ta.pois) diffs.push_back("first map: " + p.tags);
            for (const auto& p : tb.pois) diffs.push_back("second map: " + p.tags);
            continue;
        }
        // Points: the same multiset of tags, each position within a micro-degree.
        auto sorted = [](std::vector<ReadPoi> v) {
            // Tags come first in the order, so equal points line up by index whatever order they
            // were read in.
            std::sort(v.begin(), v.end(), [](const ReadPoi& x, const ReadPoi& y) {
                return std::tie(x.tags, x.lat, x.lon) < std::tie(y.tags, y.lat, y.lon);
            });
            return v;
        };
        const auto pa = sorted(ta.pois), pb = sorted(tb.pois);
        if (pa.size() != pb.size()) {
            diffs.push_back(where(k) + std::to_string(pa.size()) + " points against " +
                            std::to_string(pb.size()));
        } else {
            // The margin over 1e-6 lets a difference of exactly one micro-degree through despite
            // rounding: 37.500001 matches 37.5, 37.500002 does not.
            for (size_t i = 0; i < pa.size(); ++i)
                if (pa[i].tags != pb[i].tags || std::fabs(pa[i].lat - pb[i].lat) > 1.01e-6 ||
                    std::fabs(pa[i].lon - pb[i].lon) > 1.01e-6)
                    diffs.push_back(where(k) + "point " + pa[i].tags + " against " + pb[i].tags);
            // Where labels collide, the first drawn wins: the order counts.
            for (size_t i = 0; i < ta.pois.size(); ++i)
                if (ta.pois[i].tags != tb.pois[i].tags) {
                    diffs.push_back(where(k) + "point " + std::to_string(i) + " is " +
                                    ta.pois[i].tags + " against " + tb.pois[i].tags);
                    // One shifted point puts those after it out of step too, so only the first is
                    // told: A, B, C against C, A, B gives just "point 0 is A against C".
                    break;
                }
        }
        // Ways: per tag set, the lines of each within `tol` of the other's.
        std::map<std::string, std::pair<std::vector<const ReadWay*>, std::vector<const ReadWay*>>>
            by_tags;
        // Grouping by tags leaves the number of ways out of the comparison: a way split in two in
        // one map still matches if its lines cover the same course.
        for (const auto& w : ta.ways) by_tags[w.tags].first.push_back(&w);
        for (const auto& w : tb.ways) by_tags[w.tags].second.push_back(&w);
        const auto [z, x, y] = k;
        for (const auto& [tags, pair] : by_tags) {
            std::vector<std::pair<double, double>> labels[2];
            for (const ReadWay* w : pair.first)
                if (w->label) labels[0].push_back(*w->label);
            for (const ReadWay* w : pair.second)
                if (w->label) labels[1].push_back(*w->label);
            std::sort(labels[0].begin(), labels[0].end());
            std::sort(labels[1].begin(), labels[1].end());
            // The sizes are compared first, so the loop never indexes past the shorter list.
            bool same_labels = labels[0].size() == labels[1].size();
            for (size_t i = 0; same_labels && i < labels[0].size(); ++i)
                same_labels = std::fabs(labels[0][i].first - labels[1][i].first) <= 2.01e-6 &&
                              std::fabs(labels[0][i].second - labels[1][i].second) <= 2.01e-6;
            if (!same_labels)
                diffs.push_back(where(k) + std::to_string(labels[0].size()) + " label positions of " +
                                tags + " against " + std::to_string(labels[1].size()) +
                                " or elsewhere");
            // Both directions are needed: if the second map has lines A and B and the first only
            // A, side 0 finds nothing and side 1 reports B.
            for (int side = 0; side < 2; ++side) {
                const auto& from = side == 0 ? pair.first : pair.second;
                const auto& to = side == 0 ? pair.second : pair.first;
                for (const ReadWay* w : from) {
                    const std::string miss = farthest_miss(*w, to, z, x, y, tol(z));
                    if (!miss.empty()) {
                        diffs.push_back(where(k) + (side == 0 ? "first" : "second") +
                                        " map's line at " + miss + " is not in the other");
                        break;
                    }
                }
            }
        }
        // Checked after a whole tile, so the list can grow somewhat past 21 entries.
        if (diffs.size() > 20) break;
    }
    return diffs;
}

}  // namespace tavro::test

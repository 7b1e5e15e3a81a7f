// The map view's reader: what it reads of a written map is what the
// mapsforge reader reads, tile by tile at zooms on, above and below each
// sub-file's base; a damaged or cut map gives a Korean message naming the
// file, never a crash or a hang.
#include "mapfile/map_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "map_reading.hpp"
#include "mapfile/geometry.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_writer.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

const BBox BOX{37.49, 126.99, 37.53, 127.03};

// Named points, ways of several layers and an area with its label point,
// over tile borders of every sub-file's base zoom.
fs::path write_sample_map(const fs::path& dir) {
    MapData data;
    data.rules = builtin_tag_rules(std::nullopt);
    add_poi(data, 37.5, 127.0, {{"place", "locality"}, {"name", "가 & <b>"}});
    add_poi(data, 37.52, 127.02, {{"place", "locality"}, {"name", "둘"}, {"ele", "120"}});
    add_poi(data, 37.5101, 127.0101, {{"amenity", "cafe"}, {"name", "카페"}});
    add_way(data, {37495000, 126995000, 37525000, 127025000, 37495000, 127025000},
            {{"highway", "path"}, {"name", "길"}});
    add_way(data,
            {37500000, 127000000, 37500000, 127020000, 37520000, 127020000, 37520000, 127000000,
             37500000, 127000000},
            {{"building", "yes"}, {"layer", "2"}, {"name", "집"}});
    add_way(data,
            {37511000, 127011000, 37511000, 127012000, 37512000, 127012000, 37511000, 127011000},
            {{"highway", "path"}, {"ref", "7"}});
    const fs::path map = dir / "sample.map";
    write_map_file(data, BOX, map);
    return map;
}

std::string tags_text(const MapTags& tags, int layer) {
    std::vector<std::string> s;
    for (const MapTag& t : tags) s.push_back(t.key + "=" + t.value);
    std::sort(s.begin(), s.end());
    std::string out = "layer=" + std::to_string(layer + MAP_LAYER_OFFSET);
    for (const std::string& t : s) out += "|" + t;
    return out;
}

// What the view's reader gives for the tiles the mapsforge reader read.
ReadMap read_with_view_reader(const MapFileReader& map, const ReadMap& like) {
    ReadMap out;
    for (const auto& [key, ref] : like) {
        const auto [z, x, y] = key;
        const MapTileData d = map.read_tile(z, x, y);
        ReadTile& t = out[key];
        t.null = ref.null && d.points.empty() && d.ways.empty();
        for (const TilePoint& p : d.points)
            t.pois.push_back({p.pos.lat / 1e6, p.pos.lon / 1e6, tags_text(p.tags, p.layer)});
        for (const TileWay& w : d.ways) {
            ReadWay rw;
            rw.tags = tags_text(w.tags, w.layer);
            if (w.label) rw.label = std::pair{w.label->lat / 1e6, w.label->lon / 1e6};
            for (const auto& line : w.lines) {
                rw.lines.emplace_back();
                for (const MapPos& q : line) rw.lines.back().push_back({q.lat / 1e6, q.lon / 1e6});
            }
            t.ways.push_back(std::move(rw));
        }
    }
    return out;
}

// The writer gives positions from a tile's corner in whole micro-degrees;
// the mapsforge reader adds them to the corner's exact latitude, which moves
// them by less than a micro-degree (a few hundredths of a pixel).
double exact(int) { return 0.1; }

// Opens `map` and reads every tile over its box at zooms 0 to 21: nothing but
// an Error may come out, and one names the file.
std::string read_all(const fs::path& map) {
    try {
        const MapFileReader r(map);
        const BBox b = r.box();
        for (int z = 0; z <= 21; ++z) {
            const long x0 = lon_to_tile_x(b.min_lon, z), x1 = lon_to_tile_x(b.max_lon, z);
            const long y0 = lat_to_tile_y(b.max_lat, z), y1 = lat_to_tile_y(b.min_lat, z);
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) continue;
            for (long y = y0; y <= y1; ++y)
                for (long x = x0; x <= x1; ++x) r.read_tile(z, x, y);
        }
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(MapReader, ReadsWhatTheMapsforgeReaderReads) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    TempDir dir;
    const fs::path map = write_sample_map(dir.path());
    const MapFileReader reader(map);
    EXPECT_EQ(reader.min_zoom(), 0);
    EXPECT_EQ(reader.max_zoom(), 21);
    EXPECT_EQ(reader.header().created_by, APP_TITLE);
    // Each interval's base, a zoom above it (the sub-tile bitmap), two above
    // it and one below (several base tiles a tile).
    const ReadMap ref = read_tiles(map, {5, 7, 8, 10, 11, 12, 14, 15, 16});
    size_t points = 0, ways = 0;
    for (const auto& [k, t] : ref) {
        points += t.pois.size();
        ways += t.ways.size();
    }
    ASSERT_GT(points, 5u);
    ASSERT_GT(ways, 10u);
    const std::vector<std::string> diffs =
        compare_maps(ref, read_with_view_reader(reader, ref), exact);
    std::string first;
    for (size_t i = 0; i < diffs.size() && i < 8; ++i) first += "\n  " + diffs[i];
    EXPECT_TRUE(diffs.empty()) << diffs.size() << " differences:" << first;
}

TEST(MapReader, DamagedMapsGiveAMessageNamingTheFile) {
    TempDir dir;
    const std::string good = slurp(write_sample_map(dir.path()));
    const fs::path bad = dir / "손상.map";
    spit(bad, good);
    ASSERT_EQ(read_all(bad), "");
    // Cut at every length up to past the header, then at a few hundred more.
    std::vector<size_t> cuts;
    for (size_t n = 0; n < std::min<size_t>(good.size(), 400); ++n) cuts.push_back(n);
    for (size_t n = 400; n < good.size(); n += std::max<size_t>(1, good.size() / 300))
        cuts.push_back(n);
    for (size_t n : cuts) {
        spit(bad, good.substr(0, n));
        const std::string m = read_all(bad);
        ASSERT_NE(m.find("MAP 파일"), std::string::npos) << "cut at " << n << ": " << m;
        ASSERT_NE(m.find(path_text(bad)), std::string::npos) << m;
    }
    // Bytes changed at random past the header: read or refused, never more.
    std::mt19937 rng(7);
    size_t refused = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string b = good;
        for (int k = 0; k < 4; ++k) b[rng() % b.size()] = char(rng());
        spit(bad, b);
        const std::string m = read_all(bad);
        if (!m.empty()) {
            ++refused;
            ASSERT_NE(m.find(path_text(bad)), std::string::npos) << m;
        }
    }
    EXPECT_GT(refused, 100u);
    // Not a map at all, and a folder.
    spit(bad, "<osm/>");
    EXPECT_NE(read_all(bad).find("MAP 파일 표시가 없음"), std::string::npos);
    EXPECT_NE(read_all(dir.path()).find("폴더"), std::string::npos);
}

// The map check after writing: a written map passes, and each way a map can
// be broken or not be the map meant is found, in its header and index and,
// read tile by tile, in its points and ways, as the mapsforge reader finds it.
#include "mapfile/map_check.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "map_reading.hpp"
#include "mapfile/geometry.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_writer.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

void put_be(std::string& bytes, size_t at, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i, v >>= 8) bytes[at + size_t(i)] = char(v & 0xff);
}

TEST(MapCheck, FindsEveryWayAWrittenMapCanBeWrong) {
    TempDir dir;
    const BBox box{37.499, 126.999, 37.521, 127.021};
    MapData data;
    data.rules = builtin_tag_rules(std::nullopt);
    add_poi(data, 37.5, 127.0, {{"place", "locality"}, {"name", "a"}});
    add_way(data, {37500000, 127000000, 37520000, 127020000}, {{"highway", "path"}});
    write_map_file(data, box, dir / "good.map");
    ASSERT_EQ(map_file_problem(dir / "good.map", box), "");
    const std::string good = slurp(dir / "good.map");
    const size_t header_end = 24 + size_t(uint8_t(good[22])) * 256 + uint8_t(good[23]);

    struct Case {
        std::string name;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"latitude beyond the pole", [](std::string& b) { put_be(b, 52, 550331195, 4); }},
        {"box not the one meant", [](std::string& b) { put_be(b, 56, 127021001, 4); }},
        {"box upside down",
         [](std::string& b) {
             put_be(b, 44, 37521000, 4);
             put_be(b, 52, 37499000, 4);
         }},
        {"file size field", [](std::string& b) { put_be(b, 28, b.size() + 1, 8); }},
        {"a byte more", [](std::string& b) { b += '\0'; }},
        {"cut short", [](std::string& b) { b.resize(b.size() - 1); }},
        {"first tile past its index", [&](std::string& b) { put_be(b, header_end, 6, 5); }},
        {"a tile beyond its sub-file",
         [&](std::string& b) { put_be(b, header_end, 0x7fffffffffULL, 5); }},
        {"no magic", [](std::string& b) { b[0] = 'M'; }},
        {"header size", [](std::string& b) { put_be(b, 20, 12, 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        spit(dir / "bad.map", bytes);
        EXPECT_NE(map_file_problem(dir / "bad.map", box), "");
    }
    EXPECT_NE(map_file_problem(dir / "missing.map", box), "");
}

// The format's numbers, for maps made by hand.
struct Out {
    std::string b;
    void u8(unsigned v) { b.push_back(char(v & 0xff)); }
    void be(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) u8(unsigned(v >> (8 * i)));
    }
    void vbe_u(uint64_t v) {
        for (; v >= 0x80; v >>= 7) u8(unsigned(v & 0x7f) | 0x80);
        u8(unsigned(v));
    }
    void vbe_s(int64_t v) {
        uint64_t m = v < 0 ? uint64_t(-v) : uint64_t(v);
        for (; m >= 0x40; m >>= 7) u8(unsigned(m & 0x7f) | 0x80);
        u8(unsigned(m) | (v < 0 ? 0x40 : 0));
    }
    void str(std::string_view s) {
        vbe_u(s.size());
        b.append(s);
    }
    void signature(const std::string& s) { b += s + std::string(32 - s.size(), ' '); }
};

// What a hand-made map's one tile holds: a point with a name, a house
// number and an elevation, and a way with a name, a house number, a
// reference, a label position and two data blocks in double delta (a line of
// `nodes` nodes and a closed ring); and how it is spoilt.
struct HandMadeTile {
    bool debug = false;
    uint64_t nodes = 40;
    uint64_t coordinate_blocks = 1;
    unsigned poi_tag = 1, way_tag = 1;  // the header has two of each
    int64_t first_way_shift = 0, way_size_shift = 0;
    size_t cut = 0;  // bytes left off the tile's end
};

// A zoom-14 tile south-west of Seoul's centre, and a box inside it.
constexpr long TILE_X = 13971, TILE_Y = 6348;
const BBox HAND_MADE_BOX{37.4925, 126.9815, 37.4975, 126.9865};

// A map of one sub-file (zoom 14 to 16, base 14) and one tile.
std::string hand_made_map(const HandMadeTile& t) {
    Out tile;
    if (t.debug)
        tile.signature("###TileStart" + std::to_string(TILE_X) + "," + std::to_string(TILE_Y) +
                       "###");
    for (int row = 0; row < 3; ++row) {
        tile.vbe_u(row == 0);
        tile.vbe_u(row == 0);
    }
    Out poi;
    if (t.debug) poi.signature("***POIStart1***");
    poi.vbe_s(-4000);
    poi.vbe_s(2000);
    poi.u8(5 << 4 | 1);
    poi.vbe_u(t.poi_tag);
    poi.u8(0x80 | 0x40 | 0x20);
    poi.str("가게");
    poi.str("12-3");
    poi.vbe_s(-5);
    tile.vbe_u(uint64_t(int64_t(poi.b.size()) + t.first_way_shift));
    tile.b += poi.b;

    Out way;
    way.be(0xffff, 2);
    way.u8(6 << 4 | 1);
    way.vbe_u(t.way_tag);
    way.u8(0x80 | 0x40 | 0x20 | 0x10 | 0x08 | 0x04);
    way.str("큰길");
    way.str("7");
    way.str("A1");
    way.vbe_s(15);
    way.vbe_s(-15);
    way.vbe_u(2);
    way.vbe_u(t.coordinate_blocks);
    for (uint64_t c = 0; c < t.coordinate_blocks; ++c) {
        way.vbe_u(t.nodes);
        for (uint64_t n = 0; n < t.nodes; ++n) {
            way.vbe_s(n == 0 ? -3000 : n == 1 ? 1 : 0);
            way.vbe_s(n == 0 ? 1000 : n == 1 ? 1 : 0);
        }
    }
    way.vbe_u(1);
    way.vbe_u(5);
    for (auto [dlat, dlon] :
         {std::pair{-3500, 1500}, {100, 0}, {-100, 100}, {-100, -100}, {100, 0}}) {
        way.vbe_s(dlat);
        way.vbe_s(dlon);
    }
    if (t.debug) tile.signature("---WayStart1---");
    tile.vbe_u(uint64_t(int64_t(way.b.size()) + t.way_size_shift));
    tile.b += way.b;
    tile.b.resize(tile.b.size() - t.cut);

    Out h;
    h.be(3, 4);
    h.be(0, 8);  // the file's size, below
    h.be(1700000000000ULL, 8);
    for (double v : {HAND_MADE_BOX.min_lat, HAND_MADE_BOX.min_lon, HAND_MADE_BOX.max_lat,
                     HAND_MADE_BOX.max_lon})
        h.be(uint32_t(to_micro(v)), 4);
    h.be(256, 2);
    h.str("Mercator");
    h.u8(t.debug ? 0x80 | 0x04 : 0x04);
    h.str("손으로");
    for (auto tags :
         {std::pair{"amenity=cafe", "shop=bakery"}, {"highway=path", "highway=primary"}}) {
        h.be(2, 2);
        h.str(tags.first);
        h.str(tags.second);
    }
    h.u8(1);
    h.u8(14);
    h.u8(14);
    h.u8(16);
    const std::string index_signature = t.debug ? "+++IndexStart+++" : "";
    const uint64_t start = 24 + h.b.size() + 16;
    const uint64_t index_size = index_signature.size() + 5;
    h.be(start, 8);
    h.be(index_size + tile.b.size(), 8);

    Out map;
    map.b = "mapsforge binary OSM";
    map.be(h.b.size(), 4);
    map.b += h.b;
    map.b += index_signature;
    map.be(index_size, 5);
    map.b += tile.b;
    for (int i = 0; i < 8; ++i)
        map.b[28 + size_t(i)] = char(uint64_t(map.b.size()) >> (56 - 8 * i));
    return map.b;
}

// Each way a tile can be spoilt is found by reading it as the reader does;
// those the mapsforge reader itself warns of, it warns of too. The map the
// spoilt ones come from, with and without the debug signatures, reads.
TEST(MapCheck, ReadsEveryTileAsTheReaderDoes) {
    TempDir dir;
    ASSERT_EQ(lon_to_tile_x(HAND_MADE_BOX.min_lon, 14), TILE_X);
    ASSERT_EQ(lat_to_tile_y(HAND_MADE_BOX.max_lat, 14), TILE_Y);
    const bool reader = map_reader_available();
    std::string problems;
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "plain");
        HandMadeTile t;
        t.debug = debug;
        spit(dir / "good.map", hand_made_map(t));
        EXPECT_EQ(map_file_problem(dir / "good.map", HAND_MADE_BOX, MapWalk::Tiles), "");
        if (reader) {
            const std::string summary = read_every_tile(dir / "good.map", 14, 16, problems);
            EXPECT_EQ(problems, "");
            EXPECT_EQ(summary.find("pois=0"), std::string::npos) << summary;
            EXPECT_EQ(summary.find("ways=0"), std::string::npos) << summary;
        }
    }

    struct Case {
        std::string name;
        std::function<void(HandMadeTile&)> spoil;
        std::string reader_says;  // empty: the reader reads on, misreading
        bool too_long = false;
    };
    const Case cases[] = {
        {"a line of 32,768 nodes", [](HandMadeTile& t) { t.nodes = 32768; },
         "invalid number of way nodes: 32768", true},
        {"a line of one node", [](HandMadeTile& t) { t.nodes = 1; },
         "invalid number of way nodes: 1"},
        {"no coordinate block", [](HandMadeTile& t) { t.coordinate_blocks = 0; },
         "invalid number of way coordinate blocks: 0"},
        {"a point's tag beyond the header's", [](HandMadeTile& t) { t.poi_tag = 2; },
         "invalid tag ID: 2"},
        {"a way's tag beyond the header's", [](HandMadeTile& t) { t.way_tag = 7; },
         "invalid tag ID: 7"},
        {"the first way past the tile", [](HandMadeTile& t) { t.first_way_shift = 500; },
         "invalid first way offset"},
        {"the point runs into the ways", [](HandMadeTile& t) { t.first_way_shift = -1; },
         "invalid buffer position"},
        {"the tile cut short", [](HandMadeTile& t) { t.cut = 1; }, "out of bounds"},
        // Skipped by this size where the way is not in a sub-tile.
        {"a way's size past the tile", [](HandMadeTile& t) { t.way_size_shift = 1; }, ""},
        {"a way's size short of its content", [](HandMadeTile& t) { t.way_size_shift = -1; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadeTile t;
        c.spoil(t);
        spit(dir / "bad.map", hand_made_map(t));
        const MapProblem index = check_map_file(dir / "bad.map", HAND_MADE_BOX, MapWalk::Index);
        EXPECT_EQ(index.text, "") << "the header and index are sound";
        const MapProblem p = check_map_file(dir / "bad.map", HAND_MADE_BOX, MapWalk::Tiles);
        EXPECT_NE(p.text.find("zoom 14 타일 13971,6348"), std::string::npos) << p.text;
        EXPECT_EQ(p.line_too_long, c.too_long) << p.text;
        if (reader && !c.reader_says.empty()) {
            read_every_tile(dir / "bad.map", 14, 16, problems);
            EXPECT_NE(problems.find(c.reader_says), std::string::npos) << problems;
        }
    }
}

}  // namespace

// The map check after writing: a written map passes, and each way a map can
// be broken or not be the map meant is found.
#include "mapfile/map_check.hpp"

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace

// The built-in map writer: read back with the mapsforge reader, and compared
// tile by tile with what Osmosis's map-writer makes of the same input.
#include "mapfile/map_writer.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "conversion/map_build.hpp"
#include "conversion/shp_job.hpp"
#include "map_reading.hpp"
#include "mapfile/map_data.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// A block of `cols` x `rows` parcels of 30 m in EPSG:5186 over Seoul: every
// fifth with a hole, every ninth in two parts; names with markup characters,
// quotes and Hangul.
void write_parcels(const fs::path& shp, int cols, int rows) {
    static const char* names[] = {"필지 & 1", "<b>번지</b>", "\"따옴표\" 'a'", "가나다 라", ""};
    ShapefileSpecimen s;
    s.fields = {{"PNU", FieldKind::Text, 10}, {"NAME", FieldKind::Text, 40}};
    for (int i = 0; i < cols * rows; ++i) {
        const double x = 197000 + 31.0 * (i % cols), y = 550000 + 31.0 * (i / cols);
        Record r = {square_cw(x, y, 30)};
        if (i % 5 == 0) r.push_back(square_ccw(x + 10, y + 10, 8));
        if (i % 9 == 0) r = {square_cw(x, y, 14), square_cw(x + 16, y + 16, 14)};
        s.records.push_back(r);
        s.rows.push_back({std::to_string(i), to_cp949(names[i % 5]) + std::to_string(i)});
    }
    write_shapefile(shp, s);
}

BBox bbox_of_run(const std::vector<std::string>& logs) {
    static const std::regex form(R"( bbox=([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+))");
    for (const auto& l : logs) {
        std::smatch m;
        if (l.rfind("[RUN] ", 0) == 0 && std::regex_search(l, m, form))
            return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    }
    ADD_FAILURE() << "no [RUN] line";
    return {};
}

fs::path native_map_from_osm(const fs::path& osm, const BBox& box, std::optional<int> zoom,
                             const fs::path& out) {
    MapData data;
    data.rules = builtin_tag_rules(zoom);
    add_osm_file(data, osm);
    write_map_file(data, box, out);
    return out;
}

// Lines agree to a pixel where neither map simplifies them; below zoom 12
// both simplify and may keep different points near the tolerance.
double line_tolerance_px(int zoom) { return zoom < 12 ? 1.5 : 1.0; }

}  // namespace

TEST(MapFile, ReaderReadsEveryTileAtEveryZoom) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    TempDir dir;
    MapData data;
    data.rules = builtin_tag_rules(0);
    LineCollection lines;
    std::vector<CenterPoint> centers;
    // Two small rings and their names, one of them over a tile border of zoom 14.
    const double cells[][2] = {{126.9995, 37.5005}, {127.0020, 37.5020}};
    for (const auto& c : cells) {
        for (auto [dx, dy] :
             {std::pair{0.0, 0.0}, {0.0, 0.001}, {0.001, 0.001}, {0.001, 0.0}, {0.0, 0.0}})
            lines.coords.insert(lines.coords.end(), {c[0] + dx, c[1] + dy});
        lines.line_start.push_back(lines.coords.size() / 2);
        lines.feature_start.push_back(lines.line_count());
        lines.feature_multi.push_back(0);
        centers.push_back({c[0] + 0.0005, c[1] + 0.0005, "가 & <b> \"q\""});
    }
    add_lines_and_centers(data, lines, centers);
    const fs::path map = dir / "a.map";
    write_map_file(data, {37.4995, 126.9985, 37.5035, 127.0035}, map);
    std::string problems;
    const std::string summary = read_every_tile(map, 0, 21, problems);
    EXPECT_EQ(problems, "");
    EXPECT_NE(summary.find("tiles="), std::string::npos) << summary;
    EXPECT_EQ(summary.find(" pois=0 "), std::string::npos) << summary;
    EXPECT_EQ(summary.find(" ways=0"), std::string::npos) << summary;
    const ReadMap read = read_tiles(map, {16});
    size_t names = 0;
    for (const auto& [k, t] : read)
        for (const auto& p : t.pois)
            if (p.tags.find("name=가 & <b> \"q\"") != std::string::npos) ++names;
    EXPECT_EQ(names, 2u);
}

// Osmosis and the built-in writer on the same documents, tile by tile at the
// zooms where the intervals and their simplification differ.
TEST(MapFile, SameAsOsmosisTileByTile) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    TempDir dir;
    struct Case {
        const char* name;
        int kind;  // 0 districts, 1 parcels
        MinZoom zoom;
        std::optional<int> level;
    };
    const Case cases[] = {
        {"districts", 0, MinZoom{}, std::nullopt},
        {"districts_z5", 0, MinZoom::fixed(5), 5},
        {"parcels", 1, MinZoom::fixed(12), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shp = dir / c.name / "a.shp";
        fs::create_directories(shp.parent_path());
        ShpJobSettings s;
        if (c.kind == 0) {
            write_seoul_districts(shp);
            s.name_field = "SGG_NM";
        } else {
            write_parcels(shp, 40, 50);
            s.name_field = "NAME";
        }
        s.min_zoom = c.zoom;
        std::vector<std::string> logs;
        process_one_shp(shp, s, env, [&](const std::string& l) { logs.push_back(l); });
        const ShpOutputs out = shp_outputs(shp);
        const fs::path native =
            native_map_from_osm(out.osm, bbox_of_run(logs), c.level, dir / c.name / "n.map");
        const std::vector<int> zooms = {5, 8, 10, 12, 14, 16};
        const ReadMap theirs = read_tiles(out.map, zooms), ours = read_tiles(native, zooms);
        size_t ways = 0;
        for (const auto& [k, t] : ours) ways += t.ways.size();
        EXPECT_GT(ways, 0u);
        const auto diffs = compare_maps(theirs, ours, line_tolerance_px);
        EXPECT_TRUE(diffs.empty()) << diffs.size() << " differences, first: " << diffs[0];
    }
}

// The display zoom: its text forms, the zoom picked from the data, the
// tag-mapping file, and real maps read back with the mapsforge reader.
#include "conversion/display_zoom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "app/core/merge_jobs.hpp"
#include "conversion/map_build.hpp"
#include "conversion/render_theme.hpp"
#include "app/core/shp_job.hpp"
#include "conversion/file_settings.hpp"
#include "mapfile/map_engine.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// What the mapsforge reader finds on each zoom of a map: path ways and
// distinct locality names (tests/tools/MapZoomCheck.java).
struct ZoomContent {
    int ways = 0;
    int labels = 0;
};

std::map<int, ZoomContent> read_map_by_zoom(const fs::path& map, int zmin, int zmax) {
    const std::string cmd = "java -cp '" + mapsforge_reader_classpath() + "' '" +
                            (source_dir() / "tests/tools/MapZoomCheck.java").string() + "' '" +
                            map.string() + "' " + std::to_string(zmin) + " " +
                            std::to_string(zmax) + " 2>&1";
    std::map<int, ZoomContent> out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[8192];
    static const std::regex form(R"(zoom=(\d+) ways=(\d+) labels=(\d+).*)");
    while (std::fgets(line, sizeof line, p)) {
        std::cmatch m;
        if (std::regex_search(line, m, form))
            out[std::stoi(m[1])] = {std::stoi(m[2]), std::stoi(m[3])};
        else
            ADD_FAILURE() << "reader: " << line;
    }
    pclose(p);
    return out;
}

// What the mapsforge renderer draws on the tiles of one zoom of a map
// (tests/tools/MapRenderCheck.java): the tiles whose data hold a name, and
// the tiles and pixels where captions were drawn.
struct Rendering {
    int tiles = -1, name_tiles = -1, caption_tiles = -1;
    long caption_pixels = -1;
};

// `theme` is a theme file, or empty for the renderer's default theme.
Rendering render_tiles(const fs::path& map, const fs::path& theme, int zoom,
                       const fs::path& png = {}) {
    const std::string cmd =
        "java -Djava.awt.headless=true -cp '" + mapsforge_renderer_classpath() + "' '" +
        (source_dir() / "tests/tools/MapRenderCheck.java").string() + "' '" + map.string() + "' '" +
        (theme.empty() ? std::string("default") : theme.string()) + "' " + std::to_string(zoom) +
        (png.empty() ? "" : " '" + png.string() + "'") + " 2>&1";
    Rendering out;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[8192];
    static const std::regex form(
        R"(zoom=\d+ tiles=(\d+) name_tiles=(\d+) caption_tiles=(\d+) caption_pixels=(\d+))");
    while (std::fgets(line, sizeof line, p)) {
        std::cmatch m;
        if (std::regex_search(line, m, form))
            out = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stol(m[4])};
        else
            ADD_FAILURE() << "renderer: " << line;
    }
    pclose(p);
    return out;
}

bool reader_available() {
    return !mapsforge_reader_classpath().empty() &&
           std::system("javac -version >/dev/null 2>&1") == 0;
}

std::string run_line(const std::vector<std::string>& logs) {
    for (const auto& l : logs)
        if (l.rfind("[RUN] ", 0) == 0) return l;
    return {};
}

}  // namespace

TEST(DisplayZoom, TextForms) {
    const std::pair<const char*, std::optional<MinZoom>> cases[] = {
        {"default", MinZoom{}},     {"auto", MinZoom::automatic()},
        {"0", MinZoom::fixed(0)},   {"21", MinZoom::fixed(21)},
        {" 9 ", MinZoom::fixed(9)}, {"22", std::nullopt},
        {"-1", std::nullopt},       {"", std::nullopt},
        {"5.5", std::nullopt},      {"AUTO", std::nullopt},
        {"8x", std::nullopt},       {"99999999999", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(parse_min_zoom(text), want) << text;
        if (want) {
            EXPECT_EQ(parse_min_zoom(min_zoom_text(*want)), want) << text;
        }
    }
}

TEST(DisplayZoom, AutoPicksTheZoomWhereTheMedianSpansAboutTwelveTilePixels) {
    // {size in metres, latitude, zoom}; at 37.5 degrees a pixel of zoom 0
    // is 124.2 km.
    const std::tuple<double, double, int> cases[] = {
        {150000, 36.0, 5},  // a province: clamped up to 5
        {70000, 36.0, 5},   // the median of Korea's 17 provinces and cities
        {30000, 37.5, 6},   // a rural municipality: 12 * 124.2 / 30 = 2^5.6
        {17000, 37.5, 6},   // a city: 2^6.45
        {6000, 37.5, 8},    // a Seoul district: 2^7.96
        {30, 37.5, 14},     // a parcel: clamped down to 14
        {0, 37.5, 14},      // a degenerate polygon
        {5e6, 0.0, 5},
    };
    for (auto [size, lat, zoom] : cases) EXPECT_EQ(auto_zoom_for_size(size, lat), zoom) << size;
    EXPECT_EQ(log_text(auto_zoom_log_line(8, 19876.4)),
              "[AUTO] 표시 줌: 8 (중앙 폴리곤 크기 19876 m)");

    // The median is over polygons (features), each measured by its own box;
    // non-finite positions are left out.
    LineCollection lines;
    auto add_square = [&](double lon, double lat, double side_deg, bool with_inf) {
        for (auto [x, y] : {std::pair{lon, lat}, {lon + side_deg, lat}, {lon, lat + side_deg}})
            lines.coords.insert(lines.coords.end(), {x, y});
        if (with_inf) lines.coords.insert(lines.coords.end(), {INFINITY, INFINITY});
        lines.line_start.push_back(lines.coords.size() / 2);
        lines.feature_start.push_back(lines.line_count());
        lines.feature_multi.push_back(0);
    };
    add_square(127, 37.5, 0.001, false);
    add_square(127, 37.5, 0.1, true);
    add_square(127, 37.5, 1.0, false);
    ASSERT_TRUE(median_polygon_size_m(lines));
    EXPECT_NEAR(*median_polygon_size_m(lines), 11132, 5);  // 0.1 degree of latitude
    EXPECT_FALSE(median_polygon_size_m(LineCollection{}));
}

TEST(DisplayZoom, TagMappingChangesOnlyPathAndLocality) {
    const std::string base = tag_mapping_text(14);  // path is 14 in the map-writer's own
    const std::string seven = tag_mapping_text(7);
    std::istringstream a(base), b(seven);
    std::string la, lb;
    std::vector<std::string> changed;
    while (std::getline(a, la) && std::getline(b, lb))
        if (la != lb) changed.push_back(lb);
    // place=locality is both a point and a way entry.
    ASSERT_EQ(changed.size(), 3u);
    for (const auto& line : changed) {
        EXPECT_NE(line.find("zoom-appear=\"7\""), std::string::npos) << line;
        const bool path = line.find("key=\"highway\" value=\"path\"") != std::string::npos;
        const bool locality = line.find("key=\"place\" value=\"locality\"") != std::string::npos;
        EXPECT_TRUE(path || locality) << line;
    }
    EXPECT_EQ(seven.rfind("<?xml", 0), 0u);
    EXPECT_NE(seven.find("</tag-mapping>"), std::string::npos);
    EXPECT_EQ(tag_mapping_path("/d/서울 구.map"), fs::path("/d/서울 구_tag-mapping.xml"));
    EXPECT_EQ(render_theme_path("/d/서울 구.map"), fs::path("/d/서울 구_theme.xml"));
    // The theme's rules start at the display zoom, never below it.
    for (int zoom : {0, 5, 9, 10, 16, 21}) {
        const std::string theme = render_theme_text(zoom);
        static const std::regex zoom_min(R"re(zoom-min="(\d+)")re");
        int lowest = 99;
        for (std::sregex_iterator it(theme.begin(), theme.end(), zoom_min), end; it != end; ++it)
            lowest = std::min(lowest, std::stoi((*it)[1]));
        EXPECT_EQ(lowest, zoom) << theme;
    }
    // Default arguments are exactly the six of old; a file comes last.
    const BBox box{37.5, 127.0, 37.6, 127.1};
    EXPECT_EQ(mapsforge_arguments("/t/osmosis", "/d/a.osm.gz", "/d/a.map", box).size(), 6u);
    EXPECT_EQ(
        mapsforge_arguments("/t/osmosis", "/d/a.osm.gz", "/d/a.map", box, "/d/a_t.xml").back(),
        "tag-conf-file=/d/a_t.xml");
}

// One map with levels: its tag mapping is the finest level's with each
// level's tag shown from its zoom; its theme draws each level from its zoom,
// a coarser one with a heavier line drawn later and a larger caption of
// higher priority.
TEST(DisplayZoom, LevelsOfOneMapInTheTagMappingAndTheme) {
    const std::vector<int> levels = {5, 8, 11};
    std::string mapping = tag_mapping_text(levels);
    for (int z : levels) {
        const std::string entry = "<osm-tag key=\"tavro:zoom\" value=\"" + std::to_string(z) +
                                  "\" zoom-appear=\"" + std::to_string(z) + "\" />";
        const size_t first = mapping.find(entry);
        ASSERT_NE(first, std::string::npos) << entry;
        EXPECT_NE(mapping.find(entry, first + 1), std::string::npos) << "points and ways";
    }
    // Without the levels' block, it is the finest level's mapping.
    const size_t at = mapping.find("\n    <!-- LEVELS OF ONE MAP");
    ASSERT_NE(at, std::string::npos);
    mapping.erase(at, mapping.find("</tag-mapping>") - at);
    EXPECT_EQ(mapping, tag_mapping_text(11));

    const std::string theme = render_theme_text(levels);
    struct Rule {
        std::string element;
        int level = -1, zoom_min = -1;
        std::string width_or_size;
        int priority = -1;
    };
    std::vector<Rule> rules;
    static const std::regex rule(
        R"re(<rule e="(\w+)" k="tavro:zoom" v="(\d+)" zoom-min="(\d+)"[^>]*>\s*<(?:line|caption)[^>]*?(?:stroke-width|font-size)="([0-9.]+)"(?:[^>]*priority="(\d+)")?)re");
    for (std::sregex_iterator it(theme.begin(), theme.end(), rule), end; it != end; ++it)
        rules.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4],
                         (*it)[5].matched ? std::stoi((*it)[5]) : -1});
    // Each level in each zoom band from its own zoom: 11 in two bands, 8 and 5 in three.
    ASSERT_EQ(rules.size(), 2u * (2 + 3 + 3)) << theme;
    for (const Rule& r : rules) EXPECT_GE(r.zoom_min, r.level) << theme;
    // Outlines finest first, so that the coarser lines lie over them.
    EXPECT_EQ(rules[0].element, "way");
    EXPECT_EQ(rules[0].level, 11);
    EXPECT_EQ(rules[7].level, 5);
    // In the band of zoom 10 to 13: wider lines, larger names, higher priority.
    const std::vector<std::tuple<int, std::string, std::string, int>> expected = {
        {11, "1.1", "14", 10}, {8, "1.7", "17", 20}, {5, "2.3", "20", 30}};
    for (const auto& [level, width, size, priority] : expected) {
        SCOPED_TRACE(level);
        auto band = [&, level = level](const std::string& element) {
            for (const Rule& r : rules)
                if (r.element == element && r.level == level && r.zoom_min == std::max(10, level))
                    return r;
            return Rule{};
        };
        EXPECT_EQ(band("way").width_or_size, width);
        EXPECT_EQ(band("node").width_or_size, size);
        EXPECT_EQ(band("node").priority, priority);
    }
}

// Real Osmosis writes the maps; the mapsforge reader reads them back.
TEST(DisplayZoom, RealMapsShowOutlinesAndNamesFromTheChosenZoom) {
    if (!reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    TempDir dir;

    struct Case {
        const char* name;
        MinZoom zoom;
        bool keep;
        double cell_m;    // the size of the 25 polygons
        int ways_from;    // the first zoom with the outlines
        int labels_from;  // the first zoom with all 25 names
    };
    const Case cases[] = {
        {"default", MinZoom{}, false, 6000, 14, 13},
        {"fixed", MinZoom::fixed(7), false, 6000, 7, 7},
        // Seoul's districts, and municipalities of the size of Korea's
        // median one: those show from 6, where the country fits a screen.
        {"auto", MinZoom::automatic(), true, 6000, 8, 8},
        {"auto_municipal", MinZoom::automatic(), false, 25000, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shp = dir / (std::string(c.name) + "/서울구.shp");
        fs::create_directories(shp.parent_path());
        write_seoul_districts(shp, c.cell_m);
        ShpJobSettings s;
        s.name_field = "SGG_NM";
        s.keep_intermediate = c.keep;
        s.min_zoom = c.zoom;
        std::vector<std::string> logs;
        process_one_shp(shp, s, env, log_into(logs));
        const ShpOutputs out = shp_outputs(shp);

        const std::string run = run_line(logs);
        const std::string spec_args = "[RUN] " + path_text(env.OSMOSIS_BAT) +
                                      " --read-xml file=" + path_text(out.osm_gz) +
                                      " --mapfile-writer file=" + path_text(out.map) + " bbox=";
        EXPECT_EQ(run.rfind(spec_args, 0), 0u) << run;
        const bool has_conf = run.find(" tag-conf-file=") != std::string::npos;
        EXPECT_EQ(has_conf, c.zoom.kind != MinZoom::Kind::Default) << run;
        if (has_conf) {
            EXPECT_EQ(run.substr(run.size() - path_text(out.tag_mapping).size() - 15),
                      " tag-conf-file=" + path_text(out.tag_mapping));
        }
        // The tag mapping is an intermediate: kept with the others, or removed.
        EXPECT_EQ(fs::exists(out.tag_mapping), has_conf && c.keep);
        // The theme is an output: written with any display zoom, after the map.
        EXPECT_EQ(fs::exists(out.render_theme), has_conf);
        const auto theme_line =
            std::find(logs.begin(), logs.end(), "[OK] 테마 저장: " + path_text(out.render_theme));
        EXPECT_EQ(theme_line != logs.end(), has_conf);
        if (has_conf) {
            ASSERT_EQ(theme_line, logs.end() - 1);
            EXPECT_EQ(*(theme_line - 1), "[OK] MAP 생성: " + path_text(out.map));
        }
        if (c.zoom.kind == MinZoom::Kind::Auto) {
            const std::string auto_line =
                "[AUTO] 표시 줌: " + std::to_string(c.ways_from) + " (중앙 폴리곤 크기 ";
            const auto it = std::find_if(logs.begin(), logs.end(), [&](const std::string& l) {
                return l.rfind(auto_line, 0) == 0;
            });
            EXPECT_NE(it, logs.end());
            EXPECT_LT(it - logs.begin(), std::find(logs.begin(), logs.end(), run) - logs.begin());
        }

        const auto by_zoom = read_map_by_zoom(out.map, 5, 14);
        ASSERT_EQ(by_zoom.size(), 10u);
        for (const auto& [z, content] : by_zoom) {
            SCOPED_TRACE("zoom " + std::to_string(z));
            if (z >= c.ways_from)
                EXPECT_GE(content.ways, 25);
            else
                EXPECT_EQ(content.ways, 0);
            EXPECT_EQ(content.labels, z >= c.labels_from ? 25 : 0);
        }
    }
}

// merge-map picks the zoom from the merged document's ways.
TEST(DisplayZoom, MergedMapPicksTheZoomFromItsWays) {
    if (!reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    TempDir dir;
    fs::create_directories(dir / "src");
    write_seoul_districts(dir / "src/서울구.shp");
    ShpJobSettings s;
    s.name_field = "SGG_NM";
    process_one_shp(dir / "src/서울구.shp", s, env, [](LogLevel, const std::string&) {});
    // The ways of the written document measure as the split polygons do.
    ASSERT_TRUE(median_way_size_m(dir / "src/서울구.osm"));
    EXPECT_NEAR(*median_way_size_m(dir / "src/서울구.osm"), 6467, 50);

    fs::create_directories(dir / "osm");
    fs::copy_file(dir / "src/서울구.osm", dir / "osm/a.osm");
    MergeRequest req{
        dir / "osm", {dir / "osm/a.osm"}, dir / "out/merged.map", 0.001, MinZoom::automatic()};
    fs::create_directories(dir / "out");
    RecordingSink sink;
    ASSERT_TRUE(run_merge_osm_to_map_job(req, env, sink).ok);
    const std::vector<std::string> logs = sink.logs();
    const auto auto_line = std::find_if(logs.begin(), logs.end(), [](const std::string& l) {
        return l.rfind("[AUTO] 표시 줌: 8 (중앙 폴리곤 크기 ", 0) == 0;
    });
    ASSERT_NE(auto_line, logs.end());
    const std::string run = run_line(logs);
    EXPECT_NE(run.find(" tag-conf-file=" + path_text(dir / "out/merged_tag-mapping.xml")),
              std::string::npos);
    const auto by_zoom = read_map_by_zoom(dir / "out/merged.map", 7, 8);
    EXPECT_EQ(by_zoom.at(7).ways, 0);
    EXPECT_GE(by_zoom.at(8).ways, 25);
    EXPECT_EQ(by_zoom.at(8).labels, 25);
    EXPECT_TRUE(fs::exists(dir / "out/merged_theme.xml"));
    const auto map_line =
        std::find(logs.begin(), logs.end(), "[OK] MAP 생성: " + path_text(dir / "out/merged.map"));
    ASSERT_NE(map_line, logs.end());
    ASSERT_NE(map_line + 1, logs.end());
    EXPECT_EQ(*(map_line + 1), "[OK] 테마 저장: " + path_text(dir / "out/merged_theme.xml"));
}

// Drawn by the real renderer: with the written theme the names show from the
// display zoom; the renderer's default theme shows none there (it draws
// locality names from zoom 14 only).
TEST(DisplayZoom, WrittenThemeDrawsNamesFromTheDisplayZoom) {
    if (mapsforge_renderer_classpath().empty() || !reader_available())
        GTEST_SKIP() << "mapsforge renderer or javac not installed";
    const RunEnvironment env = build_environment();
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    TempDir dir;
    const fs::path shp = dir / "서울구.shp";
    write_seoul_districts(shp);
    ShpJobSettings s;
    s.name_field = "SGG_NM";
    s.keep_intermediate = false;
    s.min_zoom = MinZoom::automatic();  // 8 for Seoul's districts
    process_one_shp(shp, s, env, [](LogLevel, const std::string&) {});
    const ShpOutputs out = shp_outputs(shp);
    ASSERT_TRUE(fs::exists(out.render_theme));

    const Rendering at = render_tiles(out.map, out.render_theme, 8);
    EXPECT_GT(at.name_tiles, 0);
    EXPECT_GE(at.caption_tiles, at.name_tiles);
    EXPECT_GT(at.caption_pixels, 200);
    const Rendering below = render_tiles(out.map, out.render_theme, 7);
    EXPECT_GT(below.tiles, 0);
    EXPECT_EQ(below.caption_pixels, 0);
    const Rendering default_theme = render_tiles(out.map, {}, 8);
    EXPECT_EQ(default_theme.name_tiles, at.name_tiles);
    EXPECT_EQ(default_theme.caption_pixels, 0);
}

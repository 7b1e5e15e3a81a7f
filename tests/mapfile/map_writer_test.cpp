// The built-in map writer: read back with the mapsforge reader, and compared
// tile by tile with what Osmosis's map-writer makes of the same input.
#include "mapfile/map_writer.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cmath>
#include <numbers>
#include <csignal>
#include <algorithm>
#include <set>
#include <sstream>

#include "app/core/merge_jobs.hpp"
#include "conversion/map_build.hpp"
#include "app/core/shp_job.hpp"
#include "conversion/file_settings.hpp"
#include "map_reading.hpp"
#include "mapfile/geometry.hpp"
#include "mapfile/map_check.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_engine.hpp"
#include "platform/process.hpp"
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

// An OSM document of closed squares of `size` degrees, one per tag list,
// from (lat, lon) northwards one above the other; ids from 1.
std::string osm_squares(const std::vector<std::vector<std::pair<std::string, std::string>>>& tags,
                        double lat, double lon, double size) {
    std::ostringstream nodes, ways;
    nodes.precision(10);
    const std::string meta =
        " version=\"1\" timestamp=\"2026-01-01T00:00:00Z\" changeset=\"1\" uid=\"1\" user=\"t\"";
    long id = 1;
    for (size_t i = 0; i < tags.size(); ++i) {
        const double y = lat + 1.5 * size * double(i);
        const long first = id;
        for (auto [dy, dx] : {std::pair{0.0, 0.0}, {size, 0.0}, {size, size}, {0.0, size}})
            nodes << "<node id=\"" << id++ << "\" lat=\"" << y + dy << "\" lon=\"" << lon + dx
                  << "\"" << meta << "/>\n";
        ways << "<way id=\"" << i + 1 << "\"" << meta << ">";
        for (long n = first; n < first + 4; ++n) ways << "<nd ref=\"" << n << "\"/>";
        ways << "<nd ref=\"" << first << "\"/>";
        for (const auto& [k, v] : tags[i]) ways << "<tag k=\"" << k << "\" v=\"" << v << "\"/>";
        ways << "</way>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n" + nodes.str() +
           ways.str() + "</osm>\n";
}

using TagList = std::vector<std::pair<std::string, std::string>>;

// An OSM document made up node by node and way by way.
struct OsmDoc {
    static constexpr const char* META =
        " version=\"1\" timestamp=\"2026-01-01T00:00:00Z\" changeset=\"1\" uid=\"1\" user=\"t\"";
    std::ostringstream nodes, ways;
    long next_node = 1, next_way = 1;
    OsmDoc() {
        nodes.precision(10);
    }
    static std::string tag_text(const TagList& tags) {
        std::string t;
        for (const auto& [k, v] : tags) t += "<tag k=\"" + k + "\" v=\"" + v + "\"/>";
        return t;
    }
    void node(long id, double lat, double lon, const TagList& tags = {}) {
        nodes << "<node id=\"" << id << "\" lat=\"" << lat << "\" lon=\"" << lon
              << "\"" << META << (tags.empty() ? "/>\n" : ">" + tag_text(tags) + "</node>\n");
    }
    // A way through `points` (lat, lon), closed back to its first node when asked.
    void way(const std::vector<Point>& points, const TagList& tags, bool closed) {
        const long first = next_node;
        for (const Point& p : points) node(next_node++, p.lat, p.lon);
        ways << "<way id=\"" << next_way++ << "\"" << META << ">";
        for (long n = first; n < next_node; ++n) ways << "<nd ref=\"" << n << "\"/>";
        if (closed) ways << "<nd ref=\"" << first << "\"/>";
        ways << tag_text(tags) << "</way>\n";
    }
    void write(const fs::path& osm) const {
        spit(osm, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n" +
                      nodes.str() + ways.str() + "</osm>\n");
        gzip_file(osm, fs::path(osm) += ".gz");
    }
};

// `osm` (and its gzip copy) written as one map per engine, "osmosis.map" and
// "native.map" beside it; Osmosis's is left out when it is not installed.
std::vector<fs::path> write_both(const RunEnvironment& env, const fs::path& osm, const BBox& box) {
    std::vector<fs::path> maps;
    for (MapEngine engine : {MapEngine::Osmosis, MapEngine::Native}) {
        if (engine == MapEngine::Osmosis && env.OSMOSIS_BAT.empty()) continue;
        maps.push_back(osm.parent_path() / (map_engine_text(engine) + ".map"));
        write_map(engine, env, {osm, fs::path(osm) += ".gz"}, maps.back(), box, {},
                  [](LogLevel, const std::string&) {});
    }
    return maps;
}

// The first differences of two read maps, for a failure message.
std::string first_of(const std::vector<std::string>& diffs) {
    std::string s;
    for (size_t i = 0; i < diffs.size() && i < 3; ++i) s += "\n  " + diffs[i];
    return std::to_string(diffs.size()) + " differences:" + s;
}

// Lines agree to a pixel at every zoom, simplified ones included.
double line_tolerance_px(int) { return 1.0; }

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

// Osmosis and the built-in writer on the same input, each through its job,
// tile by tile at the zooms where the intervals and their simplification
// differ: a conversion reads the split products, merge-map the merged file.
TEST(MapFile, SameAsOsmosisTileByTile) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    TempDir dir;
    struct Case {
        const char* name;
        int kind;  // 0 districts, 1 parcels, 2 a merged folder of both
        MinZoom zoom;
        std::vector<int> render_zooms;  // drawn with the default theme
    };
    const Case cases[] = {
        {"districts", 0, MinZoom{}, {}},
        {"districts_z5", 0, MinZoom::fixed(5), {5, 8, 10, 12, 14}},
        {"parcels", 1, MinZoom::fixed(12), {12, 14, 16}},
        {"merged", 2, MinZoom::automatic(), {}},
    };
    const std::vector<int> zooms = {5, 8, 10, 12, 14, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path maps[2];
        std::vector<std::string> auto_lines[2];  // a merge's "[AUTO] " lines
        fs::path theme;  // the render theme written beside the map, if any
        for (MapEngine engine : {MapEngine::Osmosis, MapEngine::Native}) {
            const fs::path folder = dir / c.name / map_engine_text(engine);
            fs::create_directories(folder);
            ShpJobSettings s;
            s.min_zoom = c.zoom;
            s.engine = engine;
            auto convert = [&](const fs::path& shp, int kind) {
                if (kind == 0) {
                    write_seoul_districts(shp);
                    s.name_field = "SGG_NM";
                } else {
                    write_parcels(shp, 40, 50);
                    s.name_field = "NAME";
                }
                process_one_shp(shp, s, env, [](LogLevel, const std::string&) {});
                if (fs::exists(shp_outputs(shp).render_theme)) theme = shp_outputs(shp).render_theme;
                return shp_outputs(shp).map;
            };
            fs::path& map = maps[engine == MapEngine::Native];
            if (c.kind < 2) {
                map = convert(folder / "a.shp", c.kind);
                continue;
            }
            // Both layers converted with Osmosis, their documents merged.
            s.engine = MapEngine::Osmosis;
            fs::create_directories(folder / "src");
            convert(folder / "src/districts.shp", 0);
            convert(folder / "src/parcels.shp", 1);
            MergeRequest req{folder / "src",
                             {folder / "src/districts.osm.gz", folder / "src/parcels.osm"},
                             folder / "merged.map",
                             0.001,
                             c.zoom,
                             engine};
            RecordingSink sink;
            ASSERT_TRUE(run_merge_osm_to_map_job(req, env, sink).ok);
            map = req.out_path;
            for (const std::string& l : sink.logs())
                if (l.rfind("[AUTO] ", 0) == 0)
                    auto_lines[engine == MapEngine::Native].push_back(l);
        }
        // The built-in writer measures the merged ways as it reads them, to
        // the same display zoom and size.
        EXPECT_EQ(auto_lines[1], auto_lines[0]);
        if (c.kind == 2) {
            EXPECT_EQ(auto_lines[0].size(), 1u);
        }
        const ReadMap theirs = read_tiles(maps[0], zooms), ours = read_tiles(maps[1], zooms);
        size_t ways = 0, pois = 0;
        for (const auto& [k, t] : ours) {
            ways += t.ways.size();
            pois += t.pois.size();
        }
        EXPECT_GT(ways, 0u);
        EXPECT_GT(pois, 0u);
        // Points in the same order in every tile, so that where their labels
        // collide the renderer keeps the same ones.
        const auto diffs = compare_maps(theirs, ours, line_tolerance_px);
        EXPECT_TRUE(diffs.empty()) << first_of(diffs);

        // Drawn with the theme written beside the map (else the default),
        // under 1% of the pixels differ.
        if (!map_renderer_available()) continue;
        for (int z : c.render_zooms) {
            const RenderDifference d = render_difference(maps[0], maps[1], z, {}, theme);
            ASSERT_GT(d.pixels, 0) << "zoom " << z;
            EXPECT_LT(double(d.differing), 0.01 * double(d.pixels))
                << "zoom " << z << ": " << d.differing << " of " << d.pixels;
        }
    }
}

// The built-in writer in the conversion: its line where Osmosis's [RUN]
// line was, everything else as with Osmosis, and no OSM files unless kept.
TEST(MapEngine, NativeConversionLogsAndFiles) {
    const RunEnvironment env = build_environment();
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    TempDir dir;
    const fs::path shp = dir / "서울 & 구.shp";
    write_seoul_districts(shp);
    const ShpOutputs out = shp_outputs(shp);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        std::vector<std::string> logs[2];
        for (MapEngine engine : {MapEngine::Osmosis, MapEngine::Native}) {
            ShpJobSettings s;
            s.name_field = "SGG_NM";
            s.min_zoom = MinZoom::automatic();
            s.keep_intermediate = keep;
            s.engine = engine;
            auto& log = logs[engine == MapEngine::Native];
            process_one_shp(shp, s, env, log_into(log));
            EXPECT_TRUE(has_map_magic(out.map));
            EXPECT_TRUE(fs::exists(out.render_theme));
            EXPECT_EQ(fs::exists(out.osm), keep);
            EXPECT_EQ(fs::exists(out.osm_gz), keep);
        }
        std::vector<std::string> expected;
        for (const auto& line : logs[0]) {
            if (line.rfind("[RUN] ", 0) == 0)
                expected.push_back("[MAP] 내장 작성기: " + path_text(out.map));
            else if (keep || line.rfind("[OK] OSM", 0) != 0)
                expected.push_back(line);
        }
        EXPECT_EQ(logs[1], expected);
    }
}

// A name holding characters XML cannot hold (control characters) loses
// them in every output, with either engine, kept or not, instead of stopping
// the run; the log counts such names and gives the first record.
TEST(MapEngine, NamesLoseWhatXmlCannotHold) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    TAVRO_REQUIRE_OSMOSIS(env);
    TempDir dir;
    const fs::path shp = dir / "x.shp";
    ShapefileSpecimen layer;
    layer.fields = {{"NAME"}};
    const char* names[] = {"맑은", "a\x01" "b", "\x01", "빨\x1b[31m강", "c\x1f" "d"};
    for (size_t i = 0; i < std::size(names); ++i) {
        layer.records.push_back({square_cw(127.0 + 0.01 * double(i), 37.5, 0.005)});
        layer.rows.push_back({to_cp949(names[i])});
    }
    write_shapefile(shp, layer);
    const ShpOutputs out = shp_outputs(shp);
    const std::set<std::string> expected = {"맑은", "ab", "(no_name)", "빨[31m강", "cd"};
    for (MapEngine engine : {MapEngine::Osmosis, MapEngine::Native})
        for (bool keep : {true, false}) {
            SCOPED_TRACE(map_engine_text(engine) + (keep ? ", kept" : ", not kept"));
            ShpJobSettings s;
            s.src_epsg = 4326;
            s.name_field = "NAME";
            s.keep_intermediate = keep;
            s.engine = engine;
            std::vector<std::string> log;
            process_one_shp(shp, s, env, log_into(log));
            EXPECT_NE(std::find(log.begin(), log.end(),
                                "[WARN] XML에 쓸 수 없는 문자를 뺀 이름 4개 (레코드 1): x.shp"),
                      log.end());
            std::set<std::string> seen;
            for (const auto& [key, tile] : read_tiles(out.map, {14}))
                for (const ReadPoi& p : tile.pois)
                    seen.insert(p.tags.substr(p.tags.find("name=") + 5,
                                              p.tags.find("|place") - p.tags.find("name=") - 5));
            EXPECT_EQ(seen, expected);
            if (!keep) continue;
            const std::string centers = slurp(out.centers_geojson), osm = slurp(out.osm);
            EXPECT_NE(centers.find("\"ab\""), std::string::npos);
            EXPECT_NE(osm.find("v=\"ab\""), std::string::npos);
            for (const std::string& text : {centers, osm}) {
                EXPECT_EQ(text.find('\x01'), std::string::npos);
                EXPECT_EQ(text.find("\\u0001"), std::string::npos);
            }
        }
}

// A 33,000-node zigzag road makes Osmosis's simplification overflow the
// stack: Osmosis only logs it, exits with 0 and leaves the road out at zooms
// 8-11. The run keeps that map and warns with the exception's first line and
// the built-in writer, which keeps the road.
TEST(MapEngine, AnExceptionOsmosisOnlyLogsIsTold) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    TAVRO_REQUIRE_OSMOSIS(env);
    TempDir dir;
    OsmDoc doc;
    std::vector<Point> zigzag;
    for (int i = 0; i < 33000; ++i)
        zigzag.push_back({37.5 + (i % 2 ? 1 : -1) * i * 1e-7, 127.0 + i * 0.000003});
    doc.way(zigzag, {{"highway", "primary"}}, false);
    doc.write(dir / "z.osm");
    std::vector<std::string> log;
    const fs::path map = dir / "z.map";
    write_map(MapEngine::Osmosis, env, {dir / "z.osm", dir / "z.osm.gz"}, map,
              {37.49, 126.99, 37.51, 127.11}, {}, log_into(log));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              "[WARN] osmosis가 예외를 기록하고 계속했습니다. 지도에서 일부가 빠졌을 수 있습니다: "
              "java.util.concurrent.ExecutionException: java.lang.StackOverflowError\n" +
                  std::string(OSMOSIS_ALTERNATIVE_LINE));
    EXPECT_EQ(log.back(), "[OK] MAP 생성: " + path_text(map));
    auto roads_at = [](const fs::path& m, int zoom) {
        size_t n = 0;
        for (const auto& [key, tile] : read_tiles(m, {zoom}))
            for (const ReadWay& w : tile.ways) n += w.tags.find("highway=primary") != std::string::npos;
        return n;
    };
    EXPECT_EQ(roads_at(map, 10), 0u);  // what was lost
    write_map(MapEngine::Native, env, {dir / "z.osm", dir / "z.osm.gz"}, dir / "n.map",
              {37.49, 126.99, 37.51, 127.11}, {}, [](LogLevel, const std::string&) {});
    EXPECT_GT(roads_at(dir / "n.map", 10), 0u);
    // An ordinary run's lines hold no exception.
    EXPECT_EQ(osmosis_exception_line("INFO: Pipeline complete.\nWARNING: error in x\n"
                                     "\tat java.base/java.lang.Thread.run(Thread.java:840)\n"
                                     "Caused by: java.lang.StackOverflowError"),
              "");
    EXPECT_EQ(osmosis_exception_line("x\nException in thread \"main\" java.lang.OutOfMemoryError"),
              "Exception in thread \"main\" java.lang.OutOfMemoryError");
}

// The command line takes --engine on convert and merge-map; a missing
// Osmosis is no obstacle for the built-in writer.
TEST(MapEngine, CommandLineEngineOption) {
    TempDir dir;
    write_seoul_districts(dir / "a.shp");
    auto run = [&](const std::string& args) {
        const ProcessResult r = run_tavro_shp(args);
        return std::pair{r.exit_code, r.out + r.err};
    };
    auto [code, text] = run("convert '" + path_text(dir / "a.shp") + "' --engine native --no-keep");
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("[MAP] 내장 작성기: " + path_text(dir / "a.map")), std::string::npos);
    EXPECT_EQ(text.find("[RUN]"), std::string::npos);
    EXPECT_TRUE(has_map_magic(dir / "a.map"));
    EXPECT_FALSE(fs::exists(dir / "a.osm"));

    std::tie(code, text) = run("convert '" + path_text(dir / "a.shp") + "' --engine java");
    EXPECT_EQ(code, 2) << text;

    fs::create_directories(dir / "osm");
    run("convert '" + path_text(dir / "a.shp") + "' --engine native");
    fs::rename(dir / "a.osm", dir / "osm/a.osm");
    std::tie(code, text) = run("merge-map '" + path_text(dir / "osm") + "' --engine native");
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("[MAP] 내장 작성기: " + path_text(dir / "osm" / "merged.map")),
              std::string::npos)
        << text;
    EXPECT_TRUE(has_map_magic(dir / "osm/merged.map"));
    EXPECT_FALSE(fs::exists(dir / "osm/merged.osm.gz"));
}

// A closed way of an area tag stays a closed polygon in every tile it
// crosses; a closed way of a line tag is cut into open pieces. Both engines,
// on the same document.
TEST(MapFile, AreasStayClosedAcrossTileBorders) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    TempDir dir;
    struct Case {
        std::vector<std::pair<std::string, std::string>> tags;
        bool closed;
    };
    const Case cases[] = {
        {{{"building", "yes"}}, true},  {{{"landuse", "residential"}}, true},
        {{{"natural", "water"}}, true}, {{{"highway", "pedestrian"}, {"area", "yes"}}, true},
        {{{"highway", "path"}}, false}, {{{"highway", "residential"}}, false},
    };
    std::vector<std::vector<std::pair<std::string, std::string>>> tags;
    for (const Case& c : cases) tags.push_back(c.tags);
    // Squares of about 350 m over the border of two tiles of zoom 14 at
    // 127.001953125 degrees east.
    spit(dir / "a.osm", osm_squares(tags, 37.50, 126.9995, 0.004));
    gzip_file(dir / "a.osm", dir / "a.osm.gz");
    const BBox box{37.49, 126.99, 37.54, 127.02};
    std::vector<fs::path> maps;
    for (MapEngine engine : {MapEngine::Native, MapEngine::Osmosis}) {
        if (engine == MapEngine::Osmosis && env.OSMOSIS_BAT.empty()) continue;
        maps.push_back(dir / (map_engine_text(engine) + ".map"));
        write_map(engine, env, {dir / "a.osm", dir / "a.osm.gz"}, maps.back(), box, {},
                  [](LogLevel, const std::string&) {});
    }
    for (const fs::path& map : maps) {
        SCOPED_TRACE(path_text(map));
        const ReadMap read = read_tiles(map, {16});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.tags[0].first + "=" + c.tags[0].second);
            std::string want = "layer=5|";  // the stored layer, 0 + 5
            auto sorted = c.tags;
            std::sort(sorted.begin(), sorted.end());
            for (const auto& [k, v] : sorted) want += k + "=" + v + "|";
            size_t lines = 0, closed = 0;
            std::set<long> tiles_x;
            for (const auto& [key, tile] : read)
                for (const ReadWay& w : tile.ways) {
                    if (w.tags + "|" != want) continue;
                    tiles_x.insert(std::get<1>(key) / 4);
                    for (const auto& line : w.lines) {
                        ++lines;
                        if (line.size() >= 4 && line.front() == line.back()) ++closed;
                    }
                }
            EXPECT_EQ(tiles_x.size(), 2u) << "the way should lie in two tiles of zoom 14";
            ASSERT_GT(lines, 0u);
            EXPECT_EQ(closed, c.closed ? lines : 0u);
        }
    }
}

#ifndef _WIN32
using rlim = rlim_t;
constexpr rlim NO_LIMIT = RLIM_INFINITY;
// The process's file size limit for a while: writes past it fail, as on a
// full disk.
struct FileSizeLimit {
    rlimit saved{};
    void (*handler)(int);
    explicit FileSizeLimit(rlim n) {
        getrlimit(RLIMIT_FSIZE, &saved);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = saved;
        l.rlim_cur = std::min(n, saved.rlim_max);
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
};
#else
// Windows has no file size limit of a process: the case that needs one is
// left out there.
using rlim = uint64_t;
constexpr rlim NO_LIMIT = ~uint64_t(0);
struct FileSizeLimit {
    explicit FileSizeLimit(rlim) {}
};
#endif

// A built-in write that fails keeps the older map as it was, leaves no
// other file behind and reports why.
TEST(MapEngine, FailedNativeWriteKeepsOlderMap) {
    TempDir dir;
    std::vector<std::vector<std::pair<std::string, std::string>>> tags(400, {{"highway", "path"}});
    spit(dir / "good.osm", osm_squares(tags, 37.50, 127.0, 0.0001));
    spit(dir / "broken.osm", "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n<node id=\"1\" lat=");
    spit(dir / "file", "not a folder");
    const BBox box{37.49, 126.99, 37.60, 127.01};
    struct Case {
        const char* name;
        const char* input;
        const char* map;  // in `dir`
        rlim file_size_limit;
    };
    const Case cases[] = {
        {"unreadable document", "broken.osm", "out/a.map", NO_LIMIT},
        {"write cut short", "good.osm", "out/a.map", 4096},
        {"folder is a file", "good.osm", "file/a.map", NO_LIMIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        if (c.file_size_limit != NO_LIMIT) continue;
#endif
        const fs::path map = dir / c.map;
        const bool older = fs::is_directory(map.parent_path()) || !fs::exists(map.parent_path());
        if (older) {
            fs::create_directories(map.parent_path());
            spit(map, "older map");
        }
        std::vector<std::string> log;
        bool failed = false;
        {
            FileSizeLimit limit(c.file_size_limit);
            try {
                write_map(MapEngine::Native, build_environment(), {dir / c.input, {}}, map, box, {},
                          log_into(log));
            } catch (const Error& e) {
                failed = true;
                EXPECT_NE(std::string(e.what()), "");
            }
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.rfind("[OK]", 0) == 0; }),
                  0);
        if (older) {
            EXPECT_EQ(slurp(map), "older map");
            size_t files = 0;
            for (const auto& e : fs::directory_iterator(map.parent_path())) {
                ++files;
                EXPECT_EQ(e.path(), map);
            }
            EXPECT_EQ(files, 1u);
        } else {
            EXPECT_EQ(slurp(dir / "file"), "not a folder");
        }
    }
}

// Ways with more nodes in a tile than a line of the format holds: nodes on
// the same micro-degree are dropped as Osmosis drops them, and what is still
// too long is cut (a line) or thinned (a ring); the reader reads every tile.
TEST(MapFile, LongWaysStayReadable) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    TempDir dir;
    // A parcel of 500 m whose west edge has 32,765 vertices a centimetre apart.
    {
        SCOPED_TRACE("conversion: a 32,765-vertex edge");
        fs::path maps[2];
        for (MapEngine engine : {MapEngine::Osmosis, MapEngine::Native}) {
            if (engine == MapEngine::Osmosis && env.OSMOSIS_BAT.empty()) continue;
            const fs::path folder = dir / "edge" / map_engine_text(engine);
            fs::create_directories(folder);
            Ring ring;
            for (int i = 0; i <= 32766; ++i) ring.push_back({197000, 550000 + 500.0 * i / 32766});
            for (auto p : {std::pair{197500.0, 550500.0}, {197500.0, 550000.0}, {197000.0, 550000.0}})
                ring.push_back(p);
            ShapefileSpecimen shp;
            shp.fields = {{"NAME", FieldKind::Text, 10}};
            shp.records = {{ring}};
            shp.rows = {{"a"}};
            write_shapefile(folder / "a.shp", shp);
            ShpJobSettings s;
            s.name_field = "NAME";
            s.engine = engine;
            process_one_shp(folder / "a.shp", s, env, [](LogLevel, const std::string&) {});
            maps[engine == MapEngine::Native] = shp_outputs(folder / "a.shp").map;
        }
        std::string problems;
        read_every_tile(maps[1], 12, 16, problems);
        EXPECT_EQ(problems, "");
        if (!maps[0].empty()) {
            const auto diffs = compare_maps(read_tiles(maps[0], {12, 14, 16}),
                                            read_tiles(maps[1], {12, 14, 16}), line_tolerance_px);
            EXPECT_TRUE(diffs.empty()) << first_of(diffs);
        }
    }
    // Inside one tile of zoom 14 (126.98098..127.00195 E, 37.49..37.51 N).
    const double west = 126.9815, south = 37.4925;
    std::vector<Point> circle, zigzag, ring;
    for (int i = 0; i < 40000; ++i)
        circle.push_back({37.50 + 0.0006 * std::sin(2 * std::numbers::pi * i / 40000),
                          126.99 + 0.0006 * std::cos(2 * std::numbers::pi * i / 40000)});
    for (int i = 0; i < 33000; ++i) zigzag.push_back({south + (i % 2) * 2e-6, west + i * 0.5e-6});
    for (int i = 0; i < 34000; ++i) ring.push_back({south + 0.001 + (i % 2) * 3e-6, west + i * 0.5e-6});
    ring.push_back({south + 0.005, west + 0.017});
    ring.push_back({south + 0.005, west});
    struct OsmCase {
        const char* name;
        std::vector<Point> points;
        TagList tags;
        bool closed;
        size_t nodes;  // distinct nodes the reader must get back, at least
    };
    const OsmCase cases[] = {
        {"a circle of 40,000 vertices, 0.0006 degrees wide", circle, {{"building", "yes"}}, true, 0},
        {"a line of 33,000 distinct nodes", zigzag, {{"highway", "path"}}, false, 33000},
        {"a ring of 34,000 distinct nodes", ring, {{"landuse", "grass"}}, true, 0},
    };
    for (const OsmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        OsmDoc doc;
        doc.way(c.points, c.tags, c.closed);
        doc.write(folder / "a.osm");
        const BBox box{37.49, 126.98, 37.51, 127.0};
        const fs::path map = folder / "native.map";
        write_map(MapEngine::Native, env, {folder / "a.osm", {}}, map, box, {},
                  [](LogLevel, const std::string&) {});
        std::string problems;
        const std::string summary = read_every_tile(map, 12, 16, problems);
        EXPECT_EQ(problems, "") << summary;
        const ReadMap read = read_tiles(map, {16});
        size_t lines = 0, nodes = 0, closed = 0;
        for (const auto& [key, tile] : read)
            for (const ReadWay& w : tile.ways)
                for (const auto& line : w.lines) {
                    ++lines;
                    nodes += line.size();
                    closed += line.front() == line.back();
                    EXPECT_LE(line.size(), 32767u);
                }
        EXPECT_GT(lines, 0u);
        EXPECT_GE(nodes, c.nodes);
        if (c.closed) {
            EXPECT_EQ(closed, lines);
        }
        // Osmosis drops the circle's repeated micro-degrees too: the same map.
        if (c.nodes == 0 && c.tags[0].first == "building" && !env.OSMOSIS_BAT.empty()) {
            const fs::path theirs = folder / "osmosis.map";
            write_map(MapEngine::Osmosis, env, {folder / "a.osm", folder / "a.osm.gz"}, theirs, box,
                      {}, [](LogLevel, const std::string&) {});
            const auto diffs = compare_maps(read_tiles(theirs, {14, 16}), read_tiles(map, {14, 16}),
                                            line_tolerance_px);
            EXPECT_TRUE(diffs.empty()) << first_of(diffs);
        }
    }
}

// Points with names, house numbers and an elevation, a named and numbered
// building with its label position and values, and a long curving road (in
// double delta): each engine's map reads back tile by tile, and so do
// Osmosis's maps with its debug signatures and with the values of tags
// carried in the tiles (version 5); the mapsforge reader reads them all.
TEST(MapFile, EveryTileOfEitherEnginesMapReadsBack) {
    const RunEnvironment env = build_environment();
    TempDir dir;
    OsmDoc doc;
    doc.node(900001, 37.5, 127.0, {{"place", "locality"}, {"name", "가나"}});
    doc.node(900002, 37.501, 127.001,
             {{"amenity", "cafe"}, {"name", "카페"}, {"addr:housenumber", "12"}});
    doc.node(900003, 37.502, 127.002, {{"natural", "peak"}, {"name", "산"}, {"ele", "123.7"}});
    doc.way({{37.503, 127.003}, {37.504, 127.003}, {37.504, 127.004}, {37.503, 127.004}},
            {{"building", "yes"},
             {"name", "건물"},
             {"addr:housenumber", "5"},
             {"height", "12.5"},
             {"building:levels", "3"}},
            true);
    std::vector<Point> road;
    for (int i = 0; i < 2000; ++i)
        road.push_back({37.49 + 0.02 * i / 2000, 126.99 + 0.03 * std::sin(i / 100.0)});
    doc.way(road, {{"highway", "primary"}, {"name", "큰길"}, {"ref", "A1"}}, false);
    doc.write(dir / "a.osm");
    const BBox box{37.48, 126.95, 37.52, 127.03};
    // Osmosis's map is read back by write_map itself, which throws on a problem.
    for (const fs::path& map : write_both(env, dir / "a.osm", box)) {
        SCOPED_TRACE(file_name(map));
        EXPECT_EQ(map_file_problem(map, box, MapWalk::Tiles), "");
    }
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    for (const char* option : {"debug-file=true", "tag-values=true"}) {
        SCOPED_TRACE(option);
        const fs::path map = dir / (std::string(option) + ".map");
        auto args = mapsforge_arguments(env.OSMOSIS_BAT, dir / "a.osm.gz", map, box);
        args.push_back(option);
        const ProcessResult r = run_process(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(map_file_problem(map, box, MapWalk::Tiles), "");
        if (std::string(option) == "tag-values=true") {
            EXPECT_NE(slurp(map).find("height=%f"), std::string::npos);
        }
        if (map_reader_available()) {
            std::string problems;
            read_every_tile(map, 10, 16, problems);
            EXPECT_EQ(problems, "");
        }
    }
}

// The map-writer's rules for what a way is and from which zoom it shows,
// applied as Osmosis applies them: areas that stay closed across tile
// borders and lines that are cut, zoom-override, tags left out with
// enabled="false", ele and layer values, a building's label position on
// each of its pieces.
TEST(MapFile, TagRulesAsOsmosis) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    if (env.OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    TempDir dir;
    const TagList shapes[] = {
        // Areas, whatever the short list of area keys says.
        {{"waterway", "riverbank"}},
        {{"waterway", "dam"}},
        {{"waterway", "canal"}},
        {{"boundary", "national_park"}},
        {{"railway", "platform"}},
        {{"railway", "station"}},
        {{"piste:type", "downhill"}},
        {{"building:part", "yes"}},
        {{"aerialway", "gondola"}},
        {{"route", "ferry"}},
        {{"highway", "path"}, {"landuse", "grass"}},
        {{"landuse", "grass"}, {"area", "no"}},
        // Lines.
        {{"area", "no"}, {"landuse", "grass"}},
        {{"highway", "path"}, {"tourism", "zoo"}},
        {{"railway", "rail"}},
        {{"barrier", "fence"}},
        {{"boundary", "administrative"}, {"admin_level", "2"}},
        {{"boundary", "administrative"}, {"admin_level", "4"}},
        {{"natural", "glacier"}},
        // A label position on each piece, and a layer with a sign.
        {{"building", "government"}, {"name", "청사"}, {"layer", "+3"}},
    };
    OsmDoc doc;
    // Flat boxes 0.004 degrees wide over the border of two tiles of zoom 14
    // at 127.001953125 E, one above the other; and an L-shaped building.
    double lat = 37.50;
    for (const TagList& tags : shapes) {
        doc.way({{lat, 126.9995}, {lat + 0.0003, 126.9995}, {lat + 0.0003, 127.0035}, {lat, 127.0035}},
                tags, true);
        lat += 0.0005;
    }
    doc.way({{lat, 127.004}, {lat, 126.998}, {lat + 0.002, 126.998}, {lat + 0.002, 126.999},
             {lat + 0.0007, 126.999}, {lat + 0.0007, 127.004}},
            {{"building", "yes"}}, true);
    // Points: a subway station (shown from 15), elevations and layers.
    doc.node(100000, 37.505, 126.995, {{"railway", "station"}, {"station", "subway"}, {"name", "역"}});
    long id = 100001;
    for (const char* ele : {"123.7", "1e3", " 55", "-32769", "5m5", "12,5", "0.9", "9000"}) {
        doc.node(id, 37.5052 + 0.0001 * double(id - 100000), 126.995,
                 {{"place", "locality"}, {"name", std::string("e ") + ele}, {"ele", ele}});
        ++id;
    }
    for (const char* layer : {"+3", "-6", "1.5", " 2", "11"}) {
        doc.node(id, 37.5052 + 0.0001 * double(id - 100000), 126.995,
                 {{"place", "locality"}, {"name", std::string("l ") + layer}, {"layer", layer}});
        ++id;
    }
    doc.write(dir / "a.osm");
    const auto maps = write_both(env, dir / "a.osm", {37.49, 126.98, 37.52, 127.02});
    const std::vector<int> zooms = {3, 4, 5, 6, 8, 12, 14, 15, 16};
    const ReadMap theirs = read_tiles(maps[0], zooms), ours = read_tiles(maps[1], zooms);
    const auto diffs = compare_maps(theirs, ours, line_tolerance_px);
    EXPECT_TRUE(diffs.empty()) << first_of(diffs);

    // What Osmosis does, seen in ours: the glacier left out, the boundaries
    // from zoom 4, the station from 15, elevations cut to whole metres.
    std::map<int, std::string> seen;
    for (const auto& [key, tile] : ours) {
        for (const ReadPoi& p : tile.pois) seen[std::get<0>(key)] += p.tags + "\n";
        for (const ReadWay& w : tile.ways) seen[std::get<0>(key)] += w.tags + "\n";
    }
    EXPECT_EQ(seen[16].find("glacier"), std::string::npos);
    EXPECT_EQ(seen[3].find("admin_level"), std::string::npos);
    EXPECT_NE(seen[4].find("admin_level=2"), std::string::npos);
    EXPECT_EQ(seen[4].find("admin_level=4"), std::string::npos);
    EXPECT_EQ(seen[14].find("station=subway"), std::string::npos);
    EXPECT_NE(seen[15].find("station=subway"), std::string::npos);
    EXPECT_NE(seen[16].find("ele=123|name=e 123.7"), std::string::npos);
    EXPECT_NE(seen[16].find("layer=8|name=l +3"), std::string::npos);

    if (!map_renderer_available()) return;
    for (int z : {14, 16}) {
        const RenderDifference d = render_difference(maps[0], maps[1], z);
        ASSERT_GT(d.pixels, 0) << "zoom " << z;
        EXPECT_LT(double(d.differing), 0.01 * double(d.pixels))
            << "zoom " << z << ": " << d.differing << " of " << d.pixels;
    }
}

// Tags read as Osmosis reads them: heights up to 8999 m, area=* values other
// than yes/y/true and no/n/false passed over, keys and values of the area
// rules and the keys of the format's own fields whatever their letter case,
// piste:name as the name of what has no name. Layers are the one deliberate
// difference: kept within -5..5 where Osmosis wraps them.
TEST(MapFile, TagsReadAsOsmosisReadsThem) {
    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    const RunEnvironment env = build_environment();
    TAVRO_REQUIRE_OSMOSIS(env);
    TempDir dir;
    const TagList shapes[] = {
        {{"area", "maybe"}, {"landuse", "forest"}},
        {{"area", "0"}, {"landuse", "forest"}},
        {{"highway", "pedestrian"}, {"Area", "yes"}},
        {{"highway", "pedestrian"}, {"area", "YES"}},
        {{"highway", "pedestrian"}, {"Building", "yes"}},
        {{"highway", "pedestrian"}, {"area", "Y"}},
        {{"AREA", "No"}, {"landuse", "grass"}},
        {{"Highway", "footway"}, {"tourism", "zoo"}},
        {{"railway", "RAIL"}, {"tourism", "zoo"}},
        {{"barrier", "wall"}, {"Landuse", "grass"}},
        {{"highway", "path"}, {"NAME", "큰길"}, {"REF", "R1"}, {"LAYER", "2"}},
        {{"tourism", "zoo"}, {"piste:name", "슬로프"}},
        {{"Landuse", "forest"}},  // the tag mapping itself minds the case: not kept
    };
    OsmDoc doc;
    double lat = 37.50;
    for (const TagList& tags : shapes) {
        doc.way({{lat, 126.9995}, {lat + 0.0003, 126.9995}, {lat + 0.0003, 127.0035},
                 {lat, 127.0035}},
                tags, true);
        lat += 0.0005;
    }
    long id = 100000;
    auto place = [&](TagList tags) {
        tags.insert(tags.begin(), {"place", "locality"});
        doc.node(id, 37.505 + 0.0001 * double(id - 100000), 126.995, tags);
        ++id;
    };
    // An Everest node, heights up to 9000 m, and the keys in other cases.
    for (const char* ele : {"8848.86", "8849", "8999.9", "8849m", "9000", "-9001"})
        place({{"name", std::string("e ") + ele}, {"ele", ele}});
    place({{"NAME", "upper"}, {"ELE", "123"}});
    place({{"Name", "mixed"}, {"ADDR:HOUSENUMBER", "12"}});
    place({{"piste:name", "piste"}});
    place({{"piste:name", "piste2"}, {"name", "name after"}});
    place({{"name", "name first"}, {"Piste:Name", "piste3"}});
    place({{"name", ""}, {"piste:name", "not taken"}});
    doc.write(dir / "a.osm");
    const auto maps = write_both(env, dir / "a.osm", {37.49, 126.98, 37.52, 127.02});
    const std::vector<int> zooms = {14, 16};
    const ReadMap theirs = read_tiles(maps[0], zooms), ours = read_tiles(maps[1], zooms);
    const auto diffs = compare_maps(theirs, ours, line_tolerance_px);
    EXPECT_TRUE(diffs.empty()) << first_of(diffs);
    std::string seen;
    for (const auto& [key, tile] : ours) {
        for (const ReadPoi& p : tile.pois) seen += p.tags + "\n";
        for (const ReadWay& w : tile.ways) seen += w.tags + "\n";
    }
    for (const char* expected :
         {"ele=8848|name=e 8848.86", "ele=8999|name=e 8999.9", "ele=8849|name=e 8849m",
          "layer=5|name=e 9000|", "layer=5|ele=123|name=upper",
          "layer=5|addr:housenumber=12|name=mixed", "name=piste|place", "name=name after|place",
          "name=name first|place", "layer=7|highway=path|name=큰길|ref=R1",
          "name=슬로프|tourism=zoo"})
        EXPECT_NE(seen.find(expected), std::string::npos) << expected << "\n" << seen;
    EXPECT_EQ(seen.find("not taken"), std::string::npos);

    // Layers: kept within -5..5 (stored +5), where Osmosis makes 6..9 into
    // 1..4 and 128 into 0.
    OsmDoc layers;
    id = 1;
    struct LayerCase {
        const char *key, *value;
        int stored;
    };
    const LayerCase cases[] = {{"layer", "6", 10},  {"layer", "9", 10},    {"layer", "128", 10},
                               {"layer", "-6", 0}, {"layer", "-128", 0}, {"Layer", "3", 8}};
    for (const LayerCase& c : cases) {
        layers.node(id, 37.505 + 0.0001 * double(id), 126.995,
                    {{"place", "locality"}, {"name", std::string("l ") + c.value}, {c.key, c.value}});
        ++id;
    }
    layers.write(dir / "l.osm");
    write_map(MapEngine::Native, env, {dir / "l.osm", dir / "l.osm.gz"}, dir / "l.map",
              {37.49, 126.98, 37.52, 127.02}, {}, [](LogLevel, const std::string&) {});
    std::string layer_tags;
    for (const auto& [key, tile] : read_tiles(dir / "l.map", {16}))
        for (const ReadPoi& p : tile.pois) layer_tags += p.tags + "\n";
    for (const LayerCase& c : cases)
        EXPECT_NE(layer_tags.find("layer=" + std::to_string(c.stored) + "|name=l " + c.value + "|"),
                  std::string::npos)
            << c.value << "\n" << layer_tags;
}

// An element with more tags kept than the format holds stops both engines
// with an error, and no map is left.
TEST(MapEngine, MoreThanFifteenTagsStopBothEngines) {
    const RunEnvironment env = build_environment();
    TempDir dir;
    OsmDoc doc;
    doc.way({{37.50, 127.0}, {37.501, 127.0}, {37.501, 127.001}},
            {{"aerialway", "gondola"}, {"aeroway", "apron"}, {"amenity", "parking"},
             {"barrier", "fence"}, {"boundary", "national_park"}, {"building", "government"},
             {"highway", "path"}, {"landuse", "grass"}, {"leisure", "park"},
             {"military", "barracks"}, {"natural", "water"}, {"piste:type", "downhill"},
             {"railway", "rail"}, {"route", "ferry"}, {"sport", "tennis"}, {"tourism", "zoo"}},
            true);
    doc.write(dir / "a.osm");
    for (MapEngine engine : {MapEngine::Native, MapEngine::Osmosis}) {
        if (engine == MapEngine::Osmosis && env.OSMOSIS_BAT.empty()) continue;
        SCOPED_TRACE(map_engine_text(engine));
        const fs::path map = dir / (map_engine_text(engine) + ".map");
        std::string message;
        try {
            write_map(engine, env, {dir / "a.osm", dir / "a.osm.gz"}, map,
                      {37.49, 126.99, 37.51, 127.01}, {}, [](LogLevel, const std::string&) {});
        } catch (const Error& e) {
            message = e.what();
        }
        EXPECT_NE(message, "");
        if (engine == MapEngine::Native) {
            EXPECT_NE(message.find("15개를 넘는"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(map));
    }
}

// A map path that is a folder is refused by both engines, the folder and
// what it holds untouched; a failed Osmosis run where there was no map
// before leaves none.
TEST(MapEngine, FolderOutputRefusedAndFailedRunLeavesNothing) {
    const RunEnvironment env = build_environment();
    TempDir dir;
    OsmDoc doc;
    doc.way({{37.50, 127.0}, {37.501, 127.0}, {37.501, 127.001}}, {{"highway", "path"}}, false);
    doc.write(dir / "a.osm");
    for (MapEngine engine : {MapEngine::Native, MapEngine::Osmosis}) {
        if (engine == MapEngine::Osmosis && env.OSMOSIS_BAT.empty()) continue;
        for (bool empty : {true, false}) {
            SCOPED_TRACE(map_engine_text(engine) + (empty ? ", empty folder" : ", folder"));
            const fs::path map = dir / "out" / "x.map";
            fs::remove_all(dir / "out");
            fs::create_directories(map);
            if (!empty) spit(map / "keep.txt", "kept");
            std::vector<std::string> log;
            std::string message;
            try {
                write_map(engine, env, {dir / "a.osm", dir / "a.osm.gz"}, map,
                          {37.49, 126.99, 37.51, 127.01}, {}, log_into(log));
            } catch (const Error& e) {
                message = e.what();
            }
            EXPECT_NE(message.find("폴더"), std::string::npos) << message;
            EXPECT_TRUE(fs::is_directory(map));
            if (!empty) {
                EXPECT_EQ(slurp(map / "keep.txt"), "kept");
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
            for (const std::string& l : log) EXPECT_NE(l.rfind("[OK]", 0), 0u) << l;
        }
    }
    if (env.OSMOSIS_BAT.empty()) return;
    // A document cut off in the middle: Osmosis fails part way.
    spit(dir / "broken.osm", "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n<node id=\"1\" lat=");
    gzip_file(dir / "broken.osm", dir / "broken.osm.gz");
    const fs::path map = dir / "new.map";
    EXPECT_THROW(
        write_map(MapEngine::Osmosis, env, {dir / "broken.osm", dir / "broken.osm.gz"}, map,
                  {37.49, 126.99, 37.51, 127.01}, {}, [](LogLevel, const std::string&) {}),
        Error);
    EXPECT_FALSE(fs::exists(map));
}

// The built-in writer's data on disk: the same map whatever the memory
// budget, nothing left behind, one map from a folder, and the tiles'
// progress.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <chrono>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/core/run_job.hpp"
#include "app/core/run_settings.hpp"
#include "conversion/splitting.hpp"
#include "map_reading.hpp"
#include "mapfile/map_engine.hpp"
#include "mapfile/map_spill.hpp"
#include "support/test_support.hpp"

#ifndef _WIN32
extern char** environ;
#endif

using namespace tavro;
using namespace tavro::test;

namespace {

// The map's bytes with its creation date blanked.
std::string map_bytes(const fs::path& map) {
    std::string b = slurp(map);
    constexpr size_t DATE_AT = 20 + 4 + 4 + 8;  // magic, header size, version, file size
    if (b.size() >= DATE_AT + 8) b.replace(DATE_AT, 8, 8, '\0');
    return b;
}

// Names of what is in `dir`, sorted.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.find(".tmp") != std::string::npos) out.push_back(n);
    }
    return out;
}

}  // namespace

// Data that waited on disk makes the very map that data held in memory
// makes: read back in whole bands, row by row, or one tile at a time; for a
// conversion's split products and for an OSM document whose ways cross
// many bands, at the default zooms and with every element from zoom 5.
TEST(MapSpill, MapFromDiskIsTheSameAsFromMemory) {
    TempDir dir;
    write_parcel_block(dir / "p.shp", 197000, 550000, 50, 40, "필지 & ");
    const SplitResult split = polygon_boundary_and_centers(
        {dir / "p.shp", 5186, "NAME", "inside", "cp949", {}, nullptr, false},
        [](LogLevel, const std::string&) {});
    std::vector<std::vector<std::pair<std::string, std::string>>> tags = {
        {{"highway", "path"}, {"name", "길 &amp; 1"}},
        {{"building", "yes"}, {"addr:housenumber", "12-3"}},
        {{"landuse", "forest"}, {"ref", "A1"}, {"layer", "2"}},
        {{"natural", "water"}, {"name", "못"}},
        {{"highway", "residential"}},
    };
    for (int i = 0; i < 3; ++i) tags.insert(tags.end(), tags.begin(), tags.begin() + 5);
    // Squares of 0.03 degrees, 0.045 apart: each crosses a band or two.
    std::string osm;
    {
        std::ostringstream o;
        o.precision(10);
        o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";
        long id = 1;
        for (size_t i = 0; i < tags.size(); ++i) {
            const double y = 37.2 + 0.045 * double(i), x = 126.8 + 0.01 * double(i % 4);
            o << "<node id=\"" << 1000 + i << "\" lat=\"" << y << "\" lon=\"" << x - 0.01
              << "\"><tag k=\"place\" v=\"village\"/><tag k=\"name\" v=\"마을" << i
              << "\"/><tag k=\"ele\" v=\"" << 10 * i << "\"/></node>\n";
            for (auto [dy, dx] : {std::pair{0.0, 0.0}, {0.03, 0.0}, {0.03, 0.03}, {0.0, 0.03}})
                o << "<node id=\"" << id++ << "\" lat=\"" << y + dy << "\" lon=\"" << x + dx
                  << "\"/>\n";
            o << "<way id=\"" << i + 1 << "\">";
            for (long n = id - 4; n < id; ++n) o << "<nd ref=\"" << n << "\"/>";
            o << "<nd ref=\"" << id - 4 << "\"/>";
            for (const auto& [k, v] : tags[i]) o << "<tag k=\"" << k << "\" v=\"" << v << "\"/>";
            o << "</way>\n";
        }
        o << "</osm>\n";
        osm = o.str();
    }
    spit(dir / "a.osm", osm);

    struct Case {
        const char* name;
        MapSource source;
        BBox box;
        std::optional<int> zoom;
    };
    const Case cases[] = {
        {"parcels", {{}, {}, &split.lines, &split.centers}, {37.4, 126.9, 37.6, 127.1}, {}},
        {"parcels from zoom 5", {{}, {}, &split.lines, &split.centers},
         {37.4, 126.9, 37.6, 127.1}, 5},
        {"document", {dir / "a.osm", {}}, {37.1, 126.7, 38.1, 126.9}, {}},
        {"document from zoom 5", {dir / "a.osm", {}}, {37.1, 126.7, 38.1, 126.9}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "out";
        fs::create_directories(out);
        std::string in_memory;
        for (uint64_t budget : {DEFAULT_MAP_MEMORY_BYTES, uint64_t(64) << 10, uint64_t(0)}) {
            SCOPED_TRACE(budget);
            const fs::path map = out / (std::to_string(budget) + ".map");
            uint64_t last = 0, total = 0;
            write_native_map(
                c.source, map, c.box, {{}, c.zoom}, [](LogLevel, const std::string&) {},
                [&](uint64_t done, uint64_t all) {
                    EXPECT_GE(done, last);
                    last = done;
                    total = all;
                },
                budget);
            EXPECT_GT(total, 0u);
            EXPECT_EQ(last, total);
            if (in_memory.empty())
                in_memory = map_bytes(map);
            else
                EXPECT_TRUE(map_bytes(map) == in_memory) << "differs from the map made in memory";
            EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        }
        fs::remove_all(out);
    }
    // The merge's map of a document (auto measured during the same read):
    // what is read goes to disk as it comes, and the map is the same.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::string in_memory;
    for (uint64_t budget : {DEFAULT_MAP_MEMORY_BYTES, uint64_t(2) << 10, uint64_t(0)}) {
        SCOPED_TRACE(budget);
        const fs::path map = out / (std::to_string(budget) + ".map");
        write_native_map_of_document(
            dir / "a.osm", map, {37.1, 126.7, 38.1, 126.9}, MinZoom::automatic(),
            [](LogLevel, const std::string&) {}, {}, budget);
        if (in_memory.empty())
            in_memory = map_bytes(map);
        else
            EXPECT_TRUE(map_bytes(map) == in_memory) << "differs from the map made in memory";
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
}

// A write that fails while its data waits on disk (here: cut short from its
// progress report) keeps the older map and leaves no temporary file or
// folder.
TEST(MapSpill, FailedWriteLeavesNothingBehind) {
    TempDir dir;
    write_parcel_block(dir / "p.shp", 197000, 550000, 30, 30, "n");
    const SplitResult split = polygon_boundary_and_centers(
        {dir / "p.shp", 5186, "NAME", "inside", "cp949", {}, nullptr, false},
        [](LogLevel, const std::string&) {});
    fs::create_directories(dir / "out");
    spit(dir / "out/a.map", "older map");
    EXPECT_THROW(write_native_map(
                     {{}, {}, &split.lines, &split.centers}, dir / "out/a.map",
                     {37.4, 126.9, 37.6, 127.1}, {}, [](LogLevel, const std::string&) {},
                     [](uint64_t done, uint64_t) {
                         if (done > 0) throw Error("cut short");
                     },
                     0),
                 Error);
    EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{"a.map"});
    EXPECT_EQ(slurp(dir / "out/a.map"), "older map");
}

// One map from a folder: every file with its own settings (two systems,
// each from its .prj), the map's box the union of theirs, under 자동 each
// file's own display zoom (here the same for both: their points and lines
// carry one level); a file that fails is left out with its line, and the
// closing box says how many went in. Progress counts the files, then the
// map's tiles.
TEST(OneMap, FolderIntoOneMap) {
    TempDir dir;
    const fs::path in = dir / "in";
    fs::create_directories(in / "sub");
    write_parcel_block(in / "a.shp", 197000, 550000, 20, 20, "가");
    // The second in degrees, some way off to the east.
    {
        ShapefileSpecimen s;
        s.fields = {{"NAME", FieldKind::Text, 40}};
        for (int i = 0; i < 100; ++i) {
            const double x = 127.30 + 0.0004 * (i % 10), y = 37.40 + 0.0004 * (i / 10);
            s.records.push_back({square_cw(x, y, 0.0003)});
            s.rows.push_back({to_cp949("나" + std::to_string(i))});
        }
        write_shapefile(in / "sub/b.shp", s);
        spit(in / "sub/b.prj",
             "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
             "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
    }
    spit(in / "broken.shp", "not a shapefile");

    RawRunInput raw;
    raw.folder = path_text(in);
    raw.include_subfolders = true;
    raw.epsg = "auto";
    raw.name_field_auto = true;
    raw.keep_intermediate = false;
    raw.min_zoom = "auto";
    raw.engine = "native";
    raw.one_map = path_text(dir / "all.map");
    RunSettings s = make_run_settings(raw);
    RecordingSink sink;
    const JobOutcome outcome = run_shp_job(s, build_environment(), sink);
    EXPECT_FALSE(outcome.ok);  // one file failed
    ASSERT_TRUE(has_map_magic(dir / "all.map"));
    const std::vector<std::string> logs = sink.logs();
    auto count = [&](const std::string& prefix) {
        return std::count_if(logs.begin(), logs.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("[ERROR] "), 1);
    EXPECT_EQ(count("[AUTO] 좌표계: "), 2) << ::testing::PrintToString(logs);
    EXPECT_EQ(count("[AUTO] 좌표계: EPSG:4326"), 1) << ::testing::PrintToString(logs);
    EXPECT_EQ(count("[AUTO] 표시 줌: 14 (a.shp)"), 1) << ::testing::PrintToString(logs);
    EXPECT_EQ(count("[AUTO] 표시 줌: 14 (b.shp)"), 1) << ::testing::PrintToString(logs);
    EXPECT_EQ(count("[AUTO] 표시 줌"), 2) << ::testing::PrintToString(logs);
    EXPECT_EQ(count("[MAP] 내장 작성기: " + path_text(dir / "all.map")), 1);
    EXPECT_EQ(count("[OK] MAP 생성: " + path_text(dir / "all.map")), 1);
    // No map, document or tag mapping of a file's own, no temporary files.
    EXPECT_FALSE(fs::exists(in / "a.map"));
    EXPECT_FALSE(fs::exists(in / "sub/b.map"));
    EXPECT_FALSE(fs::exists(in / "a.osm"));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});

    const std::vector<std::string> messages = sink.messages();
    std::string done;
    for (const auto& m : messages)
        if (m.rfind("done", 0) == 0) done = m;
    EXPECT_NE(done.find("지도 1개로: " + path_text(dir / "all.map") + " (2개 파일)"),
              std::string::npos)
        << done;
    // Files 0..3 of 3, then the tiles up to all of them.
    std::vector<std::string> progress;
    for (const auto& m : messages)
        if (m.rfind("progress:", 0) == 0) progress.push_back(m);
    ASSERT_GE(progress.size(), 5u);
    EXPECT_EQ(progress[0], "progress:0/3");
    EXPECT_NE(std::find(progress.begin(), progress.end(), "progress:3/3"), progress.end());
    const std::string last = progress.back();
    const std::string total = last.substr(last.find('/') + 1);
    EXPECT_EQ(last, "progress:" + total + "/" + total);
    EXPECT_GT(std::stoll(total), 3);

    if (!map_reader_available()) return;
    const ReadMap read = read_tiles(dir / "all.map", {16});
    std::set<std::string> names;
    for (const auto& [k, t] : read)
        for (const auto& w : t.ways) EXPECT_NE(w.tags.find("|tavro:zoom=14"), std::string::npos) << w.tags;
    for (const auto& [k, t] : read)
        for (const auto& p : t.pois) {
            EXPECT_NE(p.tags.find("|tavro:zoom=14"), std::string::npos) << p.tags;
            const size_t at = p.tags.find("name=");
            if (at != std::string::npos) names.insert(p.tags.substr(at + 5, p.tags.find('|', at) - at - 5));
        }
    EXPECT_TRUE(names.count("가0") && names.count("가399")) << names.size();
    EXPECT_TRUE(names.count("나0") && names.count("나99")) << names.size();
}

// The command line: --one-map with Osmosis or with one file is a usage
// error; Ctrl+C while the one map's tiles are written removes the data on
// disk and the map's temporary file.
TEST(OneMap, CommandLine) {
    TempDir dir;
    fs::create_directories(dir / "in");
    write_parcel_block(dir / "in/a.shp", 197000, 550000, 40, 40, "a");
    write_parcel_block(dir / "in/b.shp", 199000, 552000, 40, 40, "b");
    const std::string exe = path_text(tavro_shp_exe());
    auto run = [&](const std::string& args) {
        const ProcessResult r = run_tavro_shp(args);
        return std::pair{r.exit_code, r.out + r.err};
    };
    const std::string folder = "'" + path_text(dir / "in") + "'";
    auto [code, text] = run("convert " + folder + " --one-map x.map --engine osmosis");
    EXPECT_EQ(code, 2) << text;
    EXPECT_NE(text.find(ONE_MAP_ENGINE_MESSAGE), std::string::npos) << text;
    std::tie(code, text) =
        run("convert '" + path_text(dir / "in/a.shp") + "' --one-map x.map --engine native");
    EXPECT_EQ(code, 2) << text;

#ifndef _WIN32
    // Held to no memory at all, the map's tiles are read back one at a time:
    // slow enough to be interrupted.
    std::vector<std::string> args = {exe,       "convert",  path_text(dir / "in"), "--engine",
                                     "native",  "--epsg",   "5186",                "--no-keep",
                                     "--one-map", path_text(dir / "in/all.map"), "--map-memory",
                                     "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, path_text(dir / "log.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (slurp(dir / "log.txt").find("[MAP] 내장 작성기") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string log = slurp(dir / "log.txt");
    ASSERT_NE(log.find("[MAP] 내장 작성기"), std::string::npos) << log;
    EXPECT_EQ(log.find("[OK] MAP 생성"), std::string::npos) << "ended before Ctrl+C: " << log;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "in/all.map"));
#endif
}

// Once the program has begun to end its jobs (the window closed with 예,
// Ctrl+C), nothing new starts beside a map: no bucket folder is made and an
// earlier map is not moved aside, since no undo would follow. In a process
// of its own, since the end is for good.
TEST(MapSpillDeathTest, NothingStartsBesideTheMapOnceTheProgramEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    spit(dir / "a.map", "earlier");
    auto scenario = [&] {
        end_running_jobs();
        MapData data;
        data.rules = builtin_tag_rules(std::nullopt);
        if (!add_poi(data, 37.5, 127.0, {{"place", "locality"}, {"name", "가"}})) std::_Exit(10);
        MapSpill spill(dir / "a.map", 0);
        try {
            spill.settle(data, true);
            std::_Exit(11);
        } catch (const Error& e) {
            if (std::string(e.what()).rfind(STOPPED_MESSAGE, 0) != 0) std::_Exit(12);
        }
        try {
            OlderMapGuard older(dir / "a.map", [](LogLevel, const std::string&) {});
            std::_Exit(13);
        } catch (const Error& e) {
            if (std::string(e.what()).rfind(STOPPED_MESSAGE, 0) != 0) std::_Exit(14);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.map"});
    EXPECT_EQ(slurp(dir / "a.map"), "earlier");
}

// A conversion without intermediates hands the writer its split range by
// range (and, past the budget, the writer waits on disk); its map is the map
// of the whole split, as a conversion that keeps its intermediates makes it.
// More records than a range holds, with every fifth record holed.
TEST(MapSpill, ConversionInRangesMakesTheSameMap) {
    TempDir dir;
    write_parcel_block(dir / "p.shp", 197000, 550000, 400, 300, "필지 ");
    std::string whole;
    for (const char* memory : {"", "", "0"}) {
        const bool keep = whole.empty();
        RawRunInput raw;
        raw.batch_mode = false;
        raw.shp_path = path_text(dir / "p.shp");
        raw.epsg = "5186";
        raw.name_field = "NAME";
        raw.min_zoom = "auto";
        raw.engine = "native";
        raw.keep_intermediate = keep;
        raw.map_memory_mb = memory;
        SCOPED_TRACE(std::string(keep ? "kept" : "in ranges") + ", memory " + memory);
        RecordingSink sink;
        ASSERT_TRUE(run_shp_job(make_run_settings(raw), build_environment(), sink).ok);
        if (keep) {
            whole = map_bytes(dir / "p.map");
            EXPECT_GT(whole.size(), 100000u);
        } else {
            EXPECT_TRUE(map_bytes(dir / "p.map") == whole) << "differs from the whole split's map";
        }
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
}

#include "app/core/shp_job.hpp"
#include "conversion/file_settings.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "conversion/dbf_encoding.hpp"
#include "conversion/map_build.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/splitting.hpp"
#include "conversion/transform.hpp"
#include "mapfile/map_engine.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// Coordinates are metres in EPSG:5186. The second record has a hole, so the two records hold three
// rings. The names use syllables that CP949 has beyond the older KS X 1001 set, and an ampersand
// that must be escaped in XML.
ShapefileSpecimen seoul_blocks() {
    ShapefileSpecimen s;
    s.records = {{square_cw(200000, 550000, 500)},
                 {square_cw(201000, 550000, 800), square_ccw(201200, 550200, 200)}};
    s.fields = {{"NAME"}};
    s.rows = {{to_cp949("똠양 1")}, {to_cp949("햏 & 뷁")}};
    return s;
}

ShpJobSettings settings(bool keep) {
    ShpJobSettings s;
    // Matches the metres used by the specimens; with 4326 they would be read as degrees and fail
    // the box check.
    s.src_epsg = 5186;
    s.keep_intermediate = keep;
    s.engine = test_engine();
    return s;
}

// If the job throws, the log collected so far is lost with the exception; tests that expect a
// failure use error_of.
std::vector<std::string> run(const fs::path& shp, const ShpJobSettings& s,
                             const RunEnvironment& env) {
    std::vector<std::string> log;
    process_one_shp(shp, s, env, log_into(log));
    return log;
}

// Gives the message of the Error the job throws, or the fixed text "no error" when it succeeds.
// Exceptions of other types pass through and fail the test.
std::string error_of(const fs::path& shp, const ShpJobSettings& s, const RunEnvironment& env) {
    try {
        run(shp, s, env);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

bool starts_with_map_magic(const fs::path& p) {
    return slurp(p).rfind("mapsforge binary OSM", 0) == 0;
}

// Sorted because a directory iterator promises no order, so that a whole folder can be compared
// with a literal list.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(file_name(e.path()));
    std::sort(out.begin(), out.end());
    return out;
}

std::string hex(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string h;
    // Unsigned, because a negative char shifted right would give a negative index into digits.
    for (unsigned char c : bytes) {
        h.push_back(digits[c >> 4]);
        h.push_back(digits[c & 15]);
    }
    return h;
}

// What the stand-in for Osmosis does: `out` and `err`, each `repeat` times,
// on its standard output and error, `map` (unless none) into the map it is
// asked for, then it exits with `code`.
struct StandIn {
    StandIn(int code_, std::string out_ = "", std::string err_ = "",
            std::optional<std::string> map_ = std::nullopt, long repeat_ = 1)
        : code(code_), out(std::move(out_)), err(std::move(err_)), map(std::move(map_)),
          repeat(repeat_) {}
    int code;
    std::string out, err;
    // Unset is handed on as the word none, which differs from an empty text, handed on as "-".
    std::optional<std::string> map;
    long repeat;
};

// A launcher standing in for Osmosis, of the kind the platform runs one as:
// a shell script, or on Windows a batch file (started through cmd.exe, as
// osmosis.bat is). It hands its arguments on to the test child program.
RunEnvironment fake_launcher(const TempDir& dir, const StandIn& s) {
    const std::string child_args = "osmosis " + std::to_string(s.code) + " " +
                                   std::to_string(s.repeat) + " " + hex(s.out) + " " + hex(s.err) +
                                   " " + (s.map ? hex(*s.map) : "none");
#ifdef _WIN32
    const fs::path child = (binary_dir() / "tests/platform/tavro_test_child.exe").make_preferred();
    const fs::path script = dir / "fake-osmosis.bat";
    // %* passes on the arguments the job adds, and the last line makes the child's exit code that
    // of the batch file.
    spit(script, "@\"" + path_text(child) + "\" " + child_args + " %*\r\n@exit /b %ERRORLEVEL%\r\n");
#else
    const fs::path child = binary_dir() / "tests/platform/tavro_test_child";
    const fs::path script = dir / "fake-osmosis";
    // exec puts the child in the shell's place, so its exit code is the launcher's own, and "$@"
    // keeps an argument with spaces in one piece. The prescribed arguments are numbers, hex and
    // plain words, so they need no quotes.
    spit(script, "#!/bin/sh\nexec '" + path_text(child) + "' " + child_args + " \"$@\"\n");
    // Without the execute permission the launcher could not be started at all.
    fs::permissions(script, fs::perms::owner_all);
#endif
    RunEnvironment env = build_environment();
    // Only the launcher path is replaced; the rest is the environment of the build.
    env.OSMOSIS_BAT = script;
    return env;
}

// Settings that send the map step to the launcher, on every platform.
ShpJobSettings stand_in_settings(bool keep) {
    ShpJobSettings s = settings(keep);
    // Overrides the choice of test_engine(), which need not be Osmosis.
    s.engine = MapEngine::Osmosis;
    return s;
}

}  // namespace

TEST(ShpJob, RealOsmosisWritesTheMapAndKeepsIntermediates) {
    TempDir dir;
    // The inner dot shows that only the last extension is dropped: outputs are named roads.east
    // and not roads.
    fs::path shp = dir / "roads.east.shp";
    write_shapefile(shp, seoul_blocks());
    RunEnvironment env = build_environment();
    TAVRO_REQUIRE_OSMOSIS(env);
    auto log = run(shp, settings(true), env);

    // The whole folder is compared, so a forgotten temporary file fails the test as surely as a
    // missing output.
    EXPECT_EQ(
        names_in(dir.path()),
        (std::vector<std::string>{"roads.east.dbf", "roads.east.map", "roads.east.osm",
                                  "roads.east.osm.gz", "roads.east.shp", "roads.east.shx",
                                  "roads.east_centers.geojson", "roads.east_polyline.geojson"}));
    EXPECT_TRUE(starts_with_map_magic(dir / "roads.east.map"));
    const std::string d = path_text(dir.path()) + "/";
    // An assertion, because the lines below index the log up to entry 8.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[2], "[OK] 저장: " + d + "roads.east_polyline.geojson");
    EXPECT_EQ(log[3], "[OK] 저장: " + d + "roads.east_centers.geojson");
    // The box begins at northing 550000, which is 50 km south of the system's origin at 38 N and
    // 600000, so its latitude is about 38 - 50/111 = 37.55.
    EXPECT_EQ(log[4].rfind("[INFO] bbox(minLat,minLon,maxLat,maxLon) = (37.5", 0), 0u) << log[4];
    EXPECT_EQ(log[5], "[OK] OSM 생성: " + d + "roads.east.osm");
    EXPECT_EQ(log[6], "[OK] OSM.GZ 생성: " + d + "roads.east.osm.gz");
    // The comparison stops after "bbox=37." so that the projected digits are not pinned.
    EXPECT_EQ(
        log[7].rfind("[RUN] " + path_text(env.OSMOSIS_BAT) + " --read-xml file=" + d +
                         "roads.east.osm.gz --mapfile-writer file=" + d + "roads.east.map bbox=37.",
                     0),
        0u)
        << log[7];
    EXPECT_EQ(log[8], "[OK] MAP 생성: " + d + "roads.east.map");
    std::string osm = slurp(dir / "roads.east.osm");
    EXPECT_NE(osm.find("v=\"똠양 1\""), std::string::npos);
    EXPECT_NE(osm.find("v=\"햏 &amp; 뷁\""), std::string::npos);
    // Shell and hole of the second record are ways of their own.
    EXPECT_NE(osm.find("<way id=\"-3\""), std::string::npos);
}

// A document of several megabytes makes a .osm.gz of several members: the
// map is written from it, and Osmosis reads every node and way back out.
TEST(ShpJob, RealOsmosisReadsEveryMemberOfTheGzip) {
    TempDir dir;
    ShapefileSpecimen s;
    s.fields = {{"NAME"}};
    for (int i = 0; i < 6000; ++i) {
        // Lays the squares out 80 to a row, 30 m apart with sides of 20 m, so that none touch.
        // Number 81 falls in column 1 of row 1.
        s.records.push_back({square_cw(200000 + (i % 80) * 30.0, 550000 + (i / 80) * 30.0, 20)});
        s.rows.push_back({to_cp949("필지 " + std::to_string(i))});
    }
    const fs::path shp = dir / "parcels.shp";
    write_shapefile(shp, s);
    RunEnvironment env = build_environment();
    TAVRO_REQUIRE_OSMOSIS(env);
    const auto log = run(shp, settings(true), env);
    ASSERT_EQ(log.back(), "[OK] MAP 생성: " + path_text(dir / "parcels.map"));

    const std::string osm = slurp(dir / "parcels.osm"), gz = slurp(dir / "parcels.osm.gz");
    // The compressor works in blocks of 1 MiB, so a text above 3 MiB must give several members.
    // The search for a further header below relies on that and starts at offset 10, past the
    // header of the first.
    ASSERT_GT(osm.size(), 3u << 20);
    EXPECT_EQ(uint8_t(gz[8]), 2);  // maximum compression
    // Later members start with a header of their own.
    EXPECT_NE(gz.find(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02", 9), 10),
              std::string::npos);

    const fs::path back = dir / "back.osm";
    const std::string cmd = "'" + path_text(env.OSMOSIS_BAT) + "' -q --read-xml 'file=" +
                            path_text(dir / "parcels.osm.gz") + "' --write-xml 'file=" +
                            path_text(back) + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Counts occurrences by searching again one character after each hit.
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    const std::string again = slurp(back);
    // Elements are counted instead of comparing the files, as Osmosis writes the document out in a
    // form of its own.
    EXPECT_EQ(count(again, "<node "), count(osm, "<node "));
    EXPECT_EQ(count(again, "<way "), count(osm, "<way "));
    EXPECT_EQ(count(osm, "<way "), 6000u);
    // The last record must come back too, which a reader that stopped after the first member would
    // miss.
    EXPECT_NE(again.find("v=\"필지 5999\""), std::string::npos);
}

TEST(ShpJob, WithoutKeepingOnlyTheMapStaysAndStaleIntermediatesGo) {
    TempDir dir;
    fs::path shp = dir / "roads.east.shp";
    write_shapefile(shp, seoul_blocks());
    // Stands for a file kept by an earlier run; a run that keeps nothing has to remove it along
    // with its own intermediates.
    spit(dir / "roads.east_polyline.geojson", "from an earlier run");
    run(shp, settings(false), build_environment());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"roads.east.dbf", "roads.east.map",
                                                              "roads.east.shp", "roads.east.shx"}));
}

TEST(ShpJob, FailuresStopEarlyAndLeaveEarlierFiles) {
    TempDir dir;
    RunEnvironment env = build_environment();

    ShapefileSpecimen points = seoul_blocks();
    points.shape_type = 1;
    points.records = {{{{200000, 550000}}}, {{{200100, 550100}}}};
    write_shapefile(dir / "pts.shp", points);
    EXPECT_EQ(error_of(dir / "pts.shp", settings(true), env),
              "Polygon SHP만 지원합니다: " + path_text(dir / "pts.shp") + " (형식: Point)");
    // The shape type is refused before the first output is written.
    EXPECT_FALSE(fs::exists(dir / "pts_polyline.geojson"));

    ShapefileSpecimen empty = seoul_blocks();
    empty.records.clear();
    write_shapefile(dir / "empty.shp", empty);
    // A layer without records gets further than a wrong type: both GeoJSON files are written as
    // empty collections, and the job stops only when no box can be formed, before the OSM
    // document.
    EXPECT_EQ(error_of(dir / "empty.shp", settings(true), env), "BBox 계산 실패: 좌표가 없습니다.");
    EXPECT_EQ(slurp(dir / "empty_polyline.geojson"),
              "{\"type\": \"FeatureCollection\", \"features\": []}");
    EXPECT_EQ(slurp(dir / "empty_centers.geojson"),
              "{\"type\": \"FeatureCollection\", \"features\": []}");
    EXPECT_FALSE(fs::exists(dir / "empty.osm"));

    // After a failed run nothing is cleaned up, even without keeping.
    write_shapefile(dir / "b.shp", seoul_blocks());
    spit(dir / "b_polyline.geojson", "stale");
    RunEnvironment failing = fake_launcher(dir, {1, "out text\n", "SEVERE: broken\n"});
    EXPECT_EQ(error_of(dir / "b.shp", stand_in_settings(false), failing),
              "mapsforge 생성 실패:\nSEVERE: broken\n");
    EXPECT_TRUE(fs::exists(dir / "b.osm"));
    EXPECT_TRUE(fs::exists(dir / "b.osm.gz"));
    // The job failed after writing the OSM files, yet this text is unchanged: with keeping off the
    // run neither replaced the GeoJSON file nor removed it.
    EXPECT_EQ(slurp(dir / "b_polyline.geojson"), "stale");
}

// A run that stops at the box check (a wrong EPSG code) leaves every output
// of an earlier good run as it was, the GeoJSON files included.
TEST(ShpJob, FailedBoxCheckLeavesEarlierOutputsAsTheyWere) {
    TempDir dir;
    fs::path shp = dir / "name.shp";
    write_shapefile(shp, seoul_blocks());
    RunEnvironment env = build_environment();
    run(shp, settings(true), env);
    // Maps each file name to its content, so one comparison finds files that were added, lost or
    // changed.
    std::map<std::string, std::string> before;
    for (const auto& name : names_in(dir.path())) before[name] = slurp(dir / name);
    // Makes sure the first run left the intermediates; without them the comparison at the end
    // would prove little.
    ASSERT_TRUE(before.count("name_polyline.geojson") && before.count("name.osm.gz"));

    ShpJobSettings lonlat = settings(true);
    // Metres read as degrees, such as 200000 for a longitude, lie far outside the valid range, so
    // the box check must refuse them.
    lonlat.src_epsg = 4326;
    EXPECT_EQ(error_of(shp, lonlat, env).rfind("좌표가 위경도 범위를 벗어났습니다", 0), 0u);
    std::map<std::string, std::string> after;
    for (const auto& name : names_in(dir.path())) after[name] = slurp(dir / name);
    EXPECT_EQ(after, before);
}

TEST(ShpJob, OsmosisOutcomes) {
    TempDir dir;
    // The blanks, the ampersand and the Hangul try out how the path is quoted on its way through
    // the launcher script.
    fs::path shp = dir / "a b & 한.shp";
    write_shapefile(shp, seoul_blocks());
    // In the first case standard error is empty, so the message falls back to standard output, and
    // both CR LF and a lone CR become a single line feed: three lines come out.
    struct Case {
        StandIn stand_in;
        const char* expected_prefix;
    } cases[] = {
        // Diagnostics on standard output only, with Windows line ends.
        {{3, "line1\r\nline2\rline3"}, "mapsforge 생성 실패:\nline1\nline2\nline3"},
        // A zero exit without a map is a failure too, with the tool's output.
        {{0, "", "SEVERE: error while writing file\n"},
         "mapsforge 생성 실패:\nosmosis가 종료 코드 0으로 끝났지만 MAP 파일이 올바르게 만들어지지 "
         "않았습니다: "},
        // A file that is not a map.
        {{0, "", "", "junk\n"}, "mapsforge 생성 실패:\nosmosis가 종료 코드 0으로 끝났지만"},
        // Megabytes on both streams must not hang the job.
        {{2, std::string(1000, 'o'), std::string(1000, 'e'), std::nullopt, 3000},
         "mapsforge 생성 실패:\neeeeeeee"},
    };
    // The last case sends 1000 bytes 3000 times, 3 MB, down each stream. That is more than a pipe
    // holds, so a job that emptied one stream before turning to the other would block together
    // with the child.
    for (const auto& c : cases) {
        RunEnvironment env = fake_launcher(dir, c.stand_in);
        std::string err = error_of(shp, stand_in_settings(true), env);
        // Only the beginning is compared, as the full text may go on with paths or megabytes of
        // tool output.
        EXPECT_EQ(err.rfind(c.expected_prefix, 0), 0u)
            << c.expected_prefix << "\n=> " << err.substr(0, 300);
    }
    // An older map survives every failed run, and does not count as written.
    const std::string older = "mapsforge binary OSM from an earlier run";
    spit(dir / "a b & 한.map", older);
    // Four ways to fail: exit code 0 with no map, with a map cut off inside its opening text, with
    // that text alone and an error reported, and a plain exit code 1. The older map has to outlast
    // them all.
    const StandIn failing[] = {
        {0},
        {0, "", "", "mapsforge binary"},
        {0, "", "SEVERE: error while writing file\n", "mapsforge binary OSM"},
        {1, "oops\n"},
    };
    for (const StandIn& s : failing) {
        EXPECT_NE(error_of(shp, stand_in_settings(true), fake_launcher(dir, s)), "no error")
            << s.code << " " << s.out << s.err;
        EXPECT_EQ(slurp(dir / "a b & 한.map"), older) << s.code << " " << s.out << s.err;
    }
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(file_name(e.path()).find(".map.old"), std::string::npos) << e.path();
    // A complete new map replaces it.
    run(shp, settings(true), build_environment());
    // Shows that the protection of the older map does not also hold back a good one.
    EXPECT_NE(slurp(dir / "a b & 한.map"), older);
    EXPECT_TRUE(starts_with_map_magic(dir / "a b & 한.map"));
}

TEST(ShpJob, MissingOrUnstartableLauncher) {
    TempDir dir;
    fs::path shp = dir / "m.shp";
    write_shapefile(shp, seoul_blocks());
    RunEnvironment env = build_environment();
    // The folder does not exist, so the path is set but leads nowhere; the message has to quote it
    // as the detected one.
    env.OSMOSIS_BAT = dir / "gone" / "osmosis";
    const std::string expected_path = path_text(launcher_path(env.TOOLS_DIR));
    ShpJobSettings osmosis = settings(true);
    osmosis.engine = MapEngine::Osmosis;
    EXPECT_EQ(error_of(shp, osmosis, env),
              "osmosis를 찾을 수 없습니다.\n- 현재 탐지: " + path_text(env.OSMOSIS_BAT) +
                  "\n- 기대 위치 예: " + expected_path + "\n" + OSMOSIS_ALTERNATIVE_LINE);
    // An empty path means that no launcher was detected, which the message prints as (NOT FOUND).
    env.OSMOSIS_BAT.clear();
    // The last line is spelled out here, where the check above uses the constant, so a change to
    // the constant's text is noticed.
    EXPECT_EQ(
        error_of(shp, osmosis, env),
        "osmosis를 찾을 수 없습니다.\n- 현재 탐지: (NOT FOUND)\n- 기대 위치 예: " + expected_path +
            "\n- Osmosis 없이 만들기: --engine native (창에서는 MAP 작성: 내장)");

    // The file exists and so passes the search for the launcher, but it has no execute permission,
    // so the failure comes from the attempt to start it.
    spit(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    env.OSMOSIS_BAT = dir / "not-executable";
#ifdef _WIN32
    // Not a program Windows can start: the system's text, naming it.
    EXPECT_NE(error_of(shp, osmosis, env).find(path_text(env.OSMOSIS_BAT)), std::string::npos);
#else
    EXPECT_NE(error_of(shp, osmosis, env).find("Permission denied"), std::string::npos);
#endif
}

TEST(MapBuild, ArgumentsAndBBoxText) {
    // The blanks in the paths stay inside one argument without quotes, since this is a list and
    // not a command line. The box goes out as minimum latitude, minimum longitude, maximum
    // latitude, maximum longitude, and whole degrees keep their ".0".
    auto args = mapsforge_arguments("/t/osmosis", "/d/a b.osm.gz", "/d/a b.map",
                                    {37.5, 127.0, 37.6, 127.1});
    EXPECT_EQ(args, (std::vector<std::string>{"/t/osmosis", "--read-xml", "file=/d/a b.osm.gz",
                                              "--mapfile-writer", "file=/d/a b.map",
                                              "bbox=37.5,127.0,37.6,127.1"}));
}

TEST(MapBuild, GzipHeaderAndContent) {
    TempDir dir;
    // Builds text that is the same in every run but compresses poorly. A linear congruential
    // generator, wrapping at 32 bits, picks one of the first 24 characters each time; the first
    // step gives 1103527590, whose upper half 16838 modulo 24 is 14, the character 3. The newline
    // is the 25th and is not picked.
    auto text_of = [](size_t n) {
        std::string t(n, 'x');
        uint32_t r = 1;
        for (size_t i = 0; i < n; ++i) {
            r = r * 1103515245u + 12345u;
            t[i] = "<node id=\"-0123456789\"/>\n"[(r >> 16) % 24];
        }
        return t;
    };
    // Sizes around the compressor's 1 MiB blocks: one short block, an exact
    // multiple, and several batches with a short tail.
    const std::pair<const char*, size_t> cases[] = {{"plain.osm.gz", 300000},
                                                    {"café.osm.gz", 2u << 20},
                                                    {"지도.osm.gz", (7u << 20) + 12345},
                                                    {"e.osm.gz", 0}};
    for (auto [name, size] : cases) {
        std::string text = text_of(size);
        spit(dir / "in.osm", text);
        fs::path out = dir / name;
        // The output exists beforehand, so each case also shows that old content is replaced.
        spit(out, "older");
        gzip_file(dir / "in.osm", out);
        std::string gz = slurp(out);
        // A gzip member has at least a 10 byte header and an 8 byte trailer, so the header bytes
        // read below exist even for the empty input.
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(uint8_t(gz[0]), 0x1f);
        EXPECT_EQ(uint8_t(gz[1]), 0x8b);
        EXPECT_EQ(uint8_t(gz[8]), 2);  // maximum compression
        // The time is stored with its lowest byte first: bytes 1, 2, 0, 0 mean 1 + 2 * 256 = 513.
        // The top byte is made unsigned before the shift, as a value of 128 or more would
        // otherwise reach the sign bit of an int.
        uint32_t mtime = uint8_t(gz[4]) | uint8_t(gz[5]) << 8 | uint8_t(gz[6]) << 16 |
                         uint32_t(uint8_t(gz[7])) << 24;
        EXPECT_NEAR(double(mtime), double(time(nullptr)), 60);
        // This flag bit tells that a file name follows the fixed header.
        bool has_name = gz[3] & 0x08;
        // The name field is Latin-1: the accented letter becomes the single byte e9, while Hangul
        // cannot be written in it and the name is left out. Otherwise the name is the output's
        // without its last three characters, ".gz".
        std::string expected_name = std::string(name) == "지도.osm.gz" ? ""
                                    : std::string(name) == "café.osm.gz"
                                        ? "caf\xe9.osm"
                                        : std::string(name, strlen(name) - 3);
        EXPECT_EQ(has_name, !expected_name.empty()) << name;
        if (has_name) {
            // The name starts right after the 10 byte header and ends with a zero byte, where this
            // constructor stops.
            EXPECT_EQ(std::string(gz.data() + 10), expected_name);
        }
        gzFile g = gzopen(path_text(out).c_str(), "rb");
        // Ten bytes longer than the text, so that surplus output is read too and shows up as a
        // difference.
        std::string back(text.size() + 10, '\0');
        int n = gzread(g, back.data(), unsigned(back.size()));
        EXPECT_EQ(gzclose(g), Z_OK) << name;  // checks the CRC and length trailer
        // gzread returns a negative number on an error, which must not turn into a huge size.
        back.resize(size_t(std::max(n, 0)));
        // Compared as a truth value so that a failure does not print megabytes of text.
        EXPECT_TRUE(back == text) << name;
        // Blocks of 1 MiB make members of their own; gzip itself checks each.
        if (std::system("gzip --version >/dev/null 2>&1") == 0) {
            EXPECT_EQ(std::system(("gzip -t '" + path_text(out) + "'").c_str()), 0) << name;
        }
    }
    // A missing input is reported before an output file is left behind.
    EXPECT_THROW(gzip_file(dir / "missing.osm", dir / "x.gz"), Error);
    EXPECT_FALSE(fs::exists(dir / "x.gz"));
}

TEST(Listing, ShapefilesSortedWithAndWithoutSubfolders) {
    TempDir dir;
    for (const char* f :
         {"b.shp", "A.SHP", "a_b.shp", "c.shp.xml", "sub/x.Shp", "sub/deeper/y.shp"}) {
        fs::create_directories((dir / f).parent_path());
        spit(dir / f, "");
    }
    // A folder whose name ends in .shp appears in the flat listing but not in the one with
    // subfolders, and the two expectations below pin that difference.
    fs::create_directories(dir / "folder.shp");
    auto rel = [&](const std::vector<fs::path>& ps) {
        std::vector<std::string> out;
        for (auto& p : ps) out.push_back(path_text(p.lexically_relative(dir.path())));
        return out;
    };
    // The ending counts in either case, c.shp.xml does not count, and the order is by character
    // code, with capitals ahead of small letters.
    EXPECT_EQ(rel(list_shp_files(dir.path(), false)),
              (std::vector<std::string>{"A.SHP", "a_b.shp", "b.shp", "folder.shp"}));
    EXPECT_EQ(
        rel(list_shp_files(dir.path(), true)),
        (std::vector<std::string>{"A.SHP", "a_b.shp", "b.shp",
                                  path_text(fs::path("sub") / "deeper" / "y.shp"),
                                  path_text(fs::path("sub") / "x.Shp")}));
    // The two modes treat a missing folder differently: the search through subfolders gives an
    // empty list, the flat one throws.
    EXPECT_TRUE(list_shp_files(dir / "nope", true).empty());
    EXPECT_THROW(list_shp_files(dir / "nope", false), Error);
}

namespace {

// The label of `name` in an OSM document: lon, lat of the node that bears it.
std::pair<double, double> label_in(const std::string& osm, const std::string& name) {
    const size_t tag = osm.find("v=\"" + name + "\"");
    // A missing name gives NaN, which fails both isfinite and a nearness check, so callers need no
    // separate test.
    if (tag == std::string::npos) return {NAN, NAN};
    // Goes back from the tag to the nearest node start before it, so the first element with this
    // name has to be a node.
    const size_t node = osm.rfind("<node ", tag);
    auto attr = [&](const char* key) {
        // Skips the key, the equals sign and the quote: for lon the value starts 3 + 2 = 5
        // characters after the match.
        const size_t at = osm.find(std::string(key) + "=\"", node) + std::strlen(key) + 2;
        return std::stod(osm.substr(at, osm.find('"', at) - at));
    };
    return {attr("lon"), attr("lat")};
}

}  // namespace

// The statistics office's districts, .prj word for word: read as the Korean
// 1985 modified central belt with its shift to WGS 84, the label lands on
// its place (not 100 km south of it).
TEST(ShpJob, StatisticsOfficeFileLandsOnItsPlace) {
    TempDir dir;
    // Seoul City Hall (126.9780 E, 37.5665 N) in EPSG:5174, as PROJ's EPSG
    // definition places it, in a 100 m square.
    double xy[2] = {126.9780, 37.5665};
    // Converts in place, longitude and latitude in, easting and northing out.
    Transformer(4326, 5174).transform(xy, 1);
    ShapefileSpecimen s;
    // The corner lies 50 m back on both axes, so the centre of the square, where the label is
    // expected, falls on the chosen point.
    s.records = {{square_cw(xy[0] - 50, xy[1] - 50, 100)}};
    s.fields = {{"SIG_CD"}, {"SIG_ENG_NM"}, {"SIG_KOR_NM"}};
    s.rows = {{"11140", "Jung-gu", to_cp949("중구")}};
    write_shapefile(dir / "sig.shp", s);
    spit(
        dir / "sig.prj",
        R"(PROJCS["Bessel_1841_Transverse_Mercator",GEOGCS["GCS_Bessel_1841",DATUM["D_Bessel_1841",SPHEROID["Bessel_1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",500000.0],PARAMETER["Central_Meridian",127.0028902777778],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])");
    ShpJobSettings job = settings(true);
    // Coordinate system, text encoding and name column are all left to detection here, so the log
    // lines checked below tell what was chosen.
    job.src_epsg = AUTO_EPSG;
    job.dbf_enc = AUTO_ENCODING;
    job.name_field_auto = true;
    const auto log = run(dir / "sig.shp", job, build_environment());
    EXPECT_EQ(log.at(0), "[AUTO] 좌표계: EPSG:5174 (.prj 매개변수)");
    EXPECT_NE(std::find(log.begin(), log.end(), "[AUTO] name 컬럼: SIG_KOR_NM"), log.end());
    // Detection has to succeed outright; a fallback that came with a warning would fail here.
    for (const auto& line : log) EXPECT_NE(line.rfind("[WARN] ", 0), 0u) << line;
    const auto [lon, lat] = label_in(slurp(dir / "sig.osm"), "중구");
    // 5 / 88000 is about 0.000057 degrees. A degree of longitude is shorter here than the 111 km
    // of a degree of latitude, hence the two divisors.
    EXPECT_NEAR(lon, 126.9780, 5 / 88000.0);  // 5 m at 37.6 N
    EXPECT_NEAR(lat, 37.5665, 5 / 111000.0);
    EXPECT_TRUE(starts_with_map_magic(dir / "sig.map"));
}

// Simplified district files lose small islands as null shapes: the file
// fails, naming the option; with the option the others convert.
// A vertex outside the area of the file's coordinate system (a stray (0, 0),
// a classic data error) is counted, with the first one's record and place,
// before the map is made.
TEST(ShpJob, VerticesOutsideTheSystemsAreaAreTold) {
    TempDir dir;
    const fs::path shp = dir / "s.shp";
    ShapefileSpecimen layer;
    layer.fields = {{"NAME"}};
    // The closed ring jumps to (0, 0) once. It is used for the second and third record, which
    // gives two stray vertices, the first of them in record 1 when counting from 0.
    const Ring stray = {{197000, 550000}, {197000, 550030}, {197030, 550030}, {0, 0},
                        {197000, 550000}};
    layer.records = {{square_cw(197100, 550100, 30)}, {stray}, {stray}};
    layer.rows = {{"a"}, {"b"}, {"c"}};
    write_shapefile(shp, layer);
    double where[2] = {0, 0};
    // Projects the stray vertex as the job does, so the expected text follows the transformer and
    // not digits typed in by hand.
    build_transformer(5186, 4326, {})->transform(where, 1);
    // The transformer returns longitude first and the message shows latitude first, hence index 1
    // before index 0.
    const std::string expected = "[WARN] 좌표계 범위 밖의 꼭짓점 2개 (레코드 1: " +
                                 format_short(where[1]) + ", " + format_short(where[0]) +
                                 "): s.shp";
    const RunEnvironment env = build_environment();
    // The job is run with and without intermediates, and the same warning has to come both times.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "streamed");
        ShpJobSettings s;
        s.src_epsg = 5186;
        s.engine = MapEngine::Native;
        s.keep_intermediate = keep;
        std::vector<std::string> log;
        process_one_shp(shp, s, env, log_into(log));
        const auto warn = std::find(log.begin(), log.end(), expected);
        ASSERT_NE(warn, log.end()) << expected;
        const auto map = std::find_if(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("[MAP] ", 0) == 0;
        });
        // Both iterators point into the same log, so the smaller one is the earlier line.
        EXPECT_LT(warn, map);
    }
}

TEST(ShpJob, NullShapesFailOrAreSkippedOnRequest) {
    TempDir dir;
    ShapefileSpecimen s;
    // The record without rings is written as a null shape. It has a row of its own, so skipping it
    // must drop that row too, or the names after it would move to the wrong shapes.
    s.records = {{square_cw(200000, 550000, 500)}, {}, {square_cw(201000, 550000, 500)}};
    s.fields = {{"NAME"}};
    s.rows = {{"a"}, {"island"}, {"c"}};
    write_shapefile(dir / "n.shp", s);
    EXPECT_EQ(
        error_of(dir / "n.shp", settings(true), build_environment()),
        std::string("SHP 레코드 1의 도형이 비어 있습니다(null shape): n.shp\n") + SKIP_NULL_HINT);
    // Without the option the job stops before the OSM document.
    EXPECT_FALSE(fs::exists(dir / "n.osm"));

    ShpJobSettings skip = settings(true);
    skip.skip_null = true;
    const auto log = run(dir / "n.shp", skip, build_environment());
    EXPECT_EQ(log.at(1), "[OK] 분리 완료: lines=2, centers=2 (name_field=NAME)");
    EXPECT_EQ(log.at(2), "[WARN] 빈 도형 1개를 건너뜀: n.shp");
    const std::string osm = slurp(dir / "n.osm");
    EXPECT_TRUE(std::isfinite(label_in(osm, "a").first));
    EXPECT_TRUE(std::isfinite(label_in(osm, "c").first));
    EXPECT_EQ(osm.find("island"), std::string::npos);
    // The centres stay in step with the lines: c's label lies in c's square.
    double c_xy[2] = {201250, 550250};
    // The third square starts at 201000, 550000 with sides of 500 m, so its centre is 250 m
    // further on both axes.
    Transformer(5186, 4326).transform(c_xy, 1);
    // The tolerance is about 1 m, while the first square lies 1 km to the west, so a label taken
    // from the wrong record would be noticed.
    EXPECT_NEAR(label_in(osm, "c").first, c_xy[0], 1e-5);
    EXPECT_TRUE(starts_with_map_magic(dir / "n.map"));
}

// A shapefile mailed without its .shx converts as with it: the index is
// rebuilt in memory and nothing is written beside the user's files.
TEST(ShpJob, MissingShxIsRebuiltInMemory) {
    TempDir dir;
    fs::create_directories(dir / "with");
    fs::create_directories(dir / "without");
    write_shapefile(dir / "with/b.shp", seoul_blocks());
    write_shapefile(dir / "without/b.shp", seoul_blocks());
    const std::string shx = slurp(dir / "with/b.shx");
    fs::remove(dir / "without/b.shx");
    const std::optional<std::string> rebuilt = rebuild_shx(dir / "without/b.shp");
    ASSERT_TRUE(rebuilt);
    // Equal byte for byte to the index that was written along with the same shapes.
    EXPECT_EQ(*rebuilt, shx);

    const auto with = run(dir / "with/b.shp", settings(true), build_environment());
    const auto without = run(dir / "without/b.shp", settings(true), build_environment());
    // The run without an index logs one line more, the warning at the front.
    ASSERT_EQ(without.size(), with.size() + 1);
    EXPECT_EQ(without[0], "[WARN] .shx가 없어 .shp에서 색인을 다시 만들었습니다: b.shp");
    EXPECT_EQ(slurp(dir / "without/b.osm"), slurp(dir / "with/b.osm"));
    EXPECT_FALSE(fs::exists(dir / "without/b.shx"));
    // Both spellings are tried, as either would count as an index beside the file.
    EXPECT_FALSE(fs::exists(dir / "without/b.SHX"));

    // A damaged .shp without its index: one Korean sentence, not the
    // shapefile library's own text.
    fs::create_directories(dir / "damaged");
    // A .shp header alone takes 100 bytes, so 60 bytes cannot even hold that.
    spit(dir / "damaged/b.shp", slurp(dir / "with/b.shp").substr(0, 60));
    try {
        ShapefileReader reader(dir / "damaged/b.shp", "cp949");
        ADD_FAILURE() << "a damaged .shp without .shx was opened";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), ".shx 파일이 없고 .shp 파일이 손상되어 읽을 수 없습니다: " +
                                             path_text(dir / "damaged/b.shp"));
    }
}

TEST(ShpJob, SharedFilesWithoutShxRead) {
    TAVRO_REQUIRE_SHARED_DATA();
    const fs::path latin1 = shared_data() / "shp-suites/pyshp/tests_shapefiles/latin1.shp";
    const fs::path suite = shared_data() / "shp-suites/mbostock-shapefile/test";
    const fs::path nulls = suite / "number-null-property.shp";
    // Rebuilt from a real .shp, the index is the one its writer wrote.
    for (const char* base : {"polygons", "polygonm", "null"}) {
        const fs::path shp = suite / (std::string(base) + ".shp");
        if (!fs::exists(shp)) GTEST_SKIP() << "missing " << path_text(shp);
        // The result is an optional, so a rebuild that gives nothing fails here too. The extension
        // is replaced on a copy, which leaves shp as it was.
        EXPECT_EQ(rebuild_shx(shp), slurp(fs::path(shp).replace_extension(".shx"))) << base;
    }
    for (const fs::path& shp : {latin1, nulls}) {
        if (!fs::exists(shp)) GTEST_SKIP() << "missing " << path_text(shp);
        // Makes sure that these files really lack an index, since otherwise the reader would not
        // have to rebuild one.
        ASSERT_FALSE(has_shx(shp)) << path_text(shp);
        ShapefileReader reader(shp, "cp949");
        EXPECT_GT(reader.record_count(), 0) << path_text(shp);
        // Reading the last record needs an index that reaches to the end of the file.
        EXPECT_TRUE(reader.read_shape(reader.record_count() - 1)) << path_text(shp);
    }
}

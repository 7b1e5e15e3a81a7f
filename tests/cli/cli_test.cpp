#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/core/run_settings.hpp"
#include "conversion/map_build.hpp"
#include "conversion/splitting.hpp"
#include "mapfile/map_engine.hpp"
#include "platform/files.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

struct CliRun {
    int code;
    std::string out;
};

// Runs the command line with its standard output captured and standard
// error sent to `err_file`.
// On Windows without Osmosis, the commands that write maps are given the
// built-in writer (these tests are not about the engine).
CliRun tavro_shp(const std::string& args, const fs::path& err_file) {
    const bool writes_map = args.rfind("convert ", 0) == 0 || args.rfind("merge-map ", 0) == 0;
    const bool native = writes_map && args.find("--engine") == std::string::npos &&
                        test_engine() == MapEngine::Native;
    ProcessResult r = run_tavro_shp(native ? args + " --engine native" : args);
    spit(err_file, r.err);
    return {r.exit_code, r.out};
}

ShapefileSpecimen block() {
    ShapefileSpecimen s;
    s.records = {{square_cw(127.0, 37.5, 0.01)}};
    s.fields = {{"CODE"}, {"NAME"}};
    s.rows = {{"1", to_cp949("강남")}};
    return s;
}

}  // namespace

TEST(CommandLine, ConvertFieldsAndExitCodes) {
    TempDir dir;
    write_shapefile(dir / "blk.shp", block());
    const std::string d = path_text(dir.path());
    fs::path err = dir / "stderr.txt";

    CliRun ok = tavro_shp("convert '" + d + "' --epsg 4326 --name-field NAME --no-keep", err);
    EXPECT_EQ(ok.code, 0) << slurp(err);
    EXPECT_EQ(
        ok.out.rfind(
            "[INFO] 일괄 처리 시작: " + d + " (files=1)\n\n=== [1/1] " +
                path_text(dir / "blk.shp") + " ===\n",
            0),
        0u)
        << ok.out;
    EXPECT_NE(ok.out.find("(name_field=NAME)\n"), std::string::npos);
    EXPECT_NE(slurp(err).find("일괄 처리 완료!\n성공: 1\n실패: 0"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "blk.map"));
    EXPECT_FALSE(fs::exists(dir / "blk.osm"));

    CliRun fields = tavro_shp("fields '" + d + "/blk.shp'", err);
    EXPECT_EQ(fields.code, 0);
    // Each column with its first value; what the file says (no .prj, but
    // degrees inside Korea; no .cpg, but CP949 text), and the likeliest
    // name column on stderr.
    EXPECT_EQ(fields.out, "CODE (1)\nNAME (강남)\n");
    EXPECT_EQ(slurp(err),
              "[AUTO] 좌표계: EPSG:4326 (.prj 없음, 좌표 범위)\n[AUTO] DBF 인코딩: cp949 (내용)\n"
              "[AUTO] name 컬럼: NAME\n");

    // Without its .shx, fields says what a conversion of the file logs.
    fs::create_directories(dir / "noshx");
    write_shapefile(dir / "noshx/blk.shp", block());
    fs::remove(dir / "noshx/blk.shx");
    const std::string shx_line = "[WARN] .shx가 없어 .shp에서 색인을 다시 만들었습니다: blk.shp\n";
    CliRun no_shx = tavro_shp("fields '" + d + "/noshx'", err);
    EXPECT_EQ(no_shx.code, 0);
    EXPECT_EQ(no_shx.out, fields.out);
    EXPECT_EQ(slurp(err), shx_line +
                              "[AUTO] 좌표계: EPSG:4326 (.prj 없음, 좌표 범위)\n"
                              "[AUTO] DBF 인코딩: cp949 (내용)\n"
                              "[AUTO] name 컬럼: NAME\n");
    CliRun conv_no_shx =
        tavro_shp("convert '" + d + "/noshx/blk.shp' --engine native --no-keep", err);
    EXPECT_EQ(conv_no_shx.code, 0) << slurp(err);
    EXPECT_NE(conv_no_shx.out.find("\n" + shx_line), std::string::npos) << conv_no_shx.out;
    EXPECT_FALSE(fs::exists(dir / "noshx/blk.shx"));

    // A failed file makes the run fail.
    CliRun bad_epsg = tavro_shp("convert '" + d + "/blk.shp' --epsg 999999", err);
    EXPECT_EQ(bad_epsg.code, 1);
    EXPECT_NE(slurp(err).find("EPSG:999999"), std::string::npos);

    // A folder path with blanks around it is still the folder: a folder run.
    CliRun padded =
        tavro_shp("convert ' " + d + "  ' --epsg 4326 --name-field NAME --no-keep", err);
    EXPECT_EQ(padded.code, 0) << slurp(err);
    EXPECT_EQ(padded.out.rfind("[INFO] 일괄 처리 시작: " + d + " (files=1)\n", 0), 0u)
        << padded.out;

}

// Arguments → exit code, standard output and standard error, for the
// arguments that end before any job runs: usage errors (2, whatever the
// path), a path that is not there (1), and help (0). `{d}` is a folder of
// the test's own; an expected text is found in what was printed, and an
// empty one means nothing was printed there.
TEST(CommandLine, ArgumentsThatEndBeforeAJob) {
    TempDir dir;
    const std::string d = path_text(dir.path());
    const fs::path err = dir / "stderr.txt";
    struct Case {
        const char* args;
        int code;
        const char* out;
        const char* err;
    };
    const std::string usage = "Run with --help for more information.\n";
    const Case cases[] = {
        {"", 2, "", "A subcommand is required\n"},
        {"frobnicate", 2, "", "A subcommand is required\n"},
        {"convert", 2, "", "PATH is required\n"},
        {"merge", 2, "", "FOLDER is required\n"},
        {"convert x --center middle", 2, "", "--center: middle not in {inside,centroid}"},
        {"convert x --epsg abc", 2, "", "EPSG 코드는 숫자 또는 auto여야 합니다: abc\n"},
        {"preview x.shp -o y.png --epsg 51x6", 2, "", "EPSG 코드는 숫자 또는 auto여야 합니다: 51x6\n"},
        {"convert x --margin -1", 2, "", "bbox margin은 0 이상의 유한한 숫자여야 합니다: -1\n"},
        {"convert x --margin nan", 2, "", "bbox margin은 0 이상의 유한한 숫자여야 합니다: nan\n"},
        {"convert x --margin abc", 2, "", "bbox margin은 숫자여야 합니다.\n"},
        {"merge-map x --margin -0.5", 2, "", "bbox margin은 0 이상의 유한한 숫자여야 합니다: -0.5\n"},
        // A usage error stays one before a missing path.
        {"convert '{d}/none' --one-map x.map --margin -1", 2, "", "bbox margin은"},
        {"convert x.shp --min-zoom 22", 2, "", "--min-zoom: auto, default 또는 0~21\n"},
        {"merge-map x --min-zoom fast", 2, "", "--min-zoom: auto, default 또는 0~21\n"},
        {"preview x.shp -o y.png --size 10x10", 2, "", "--size: WxH, 16~8000 px\n"},
        {"render x.map -o y.png --size 9000x100", 2, "", "--size: WxH, 16~8000 px\n"},
        {"render x.map -o y.png --center 91,0", 2, "", "--center: LAT,LON\n"},
        {"render x.map -o y.png --zoom 22", 2, "", "--zoom"},
        {"convert '{d}/no such.shp'", 1, "", "경로가 없습니다: {d}/no such.shp\n"},
        {"preview '{d}/no such.shp' -o x.png", 1, "", "경로가 없습니다: {d}/no such.shp\n"},
        {"fields '{d}/no such.shp'", 1, "", "경로가 없습니다: {d}/no such.shp\n"},
        {"fields '{d}'", 1, "", "[WARN] 폴더에 SHP가 없습니다.\n"},
        {"merge '{d}/none'", 1, "", "[없음] 선택한 폴더에 .osm 또는 .osm.gz 파일이 없습니다.\n"},
        {"--help", 0, "Subcommands:\n  convert ", ""},
        {"merge-map --help", 0, "--engine TEXT:{osmosis,native}", ""},
    };
    const auto with_dir = [&](std::string text) {
        for (size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, d);
        return text;
    };
    for (const Case& c : cases) {
        const CliRun r = tavro_shp(with_dir(c.args), err);
        const std::string said = slurp(err);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << said;
        for (const auto& [printed, expected] : {std::pair{r.out, with_dir(c.out)},
                                                 std::pair{said, with_dir(c.err)}}) {
            if (expected.empty())
                EXPECT_EQ(printed, "") << c.args;
            else
                EXPECT_NE(printed.find(expected), std::string::npos) << c.args << "\n" << printed;
        }
        // CLI11's own usage errors end with the pointer to --help.
        if (c.code == 2 && std::string(c.err).rfind("--", 0) == 0) {
            EXPECT_NE(said.find(usage), std::string::npos) << c.args;
        }
    }
}

// `convert FOLDER --name-field SGG_NM` on road-address and NSDI district
// files side by side: the files without SGG_NM take their own name column.
TEST(CommandLine, AFolderRunTakesEachFilesOwnNameColumnWhereTheChosenOneIsMissing) {
    TempDir dir;
    write_mixed_district_folder(dir.path());
    const fs::path err = dir / "stderr.txt";
    CliRun r = tavro_shp(
        "convert '" + path_text(dir.path()) + "' --name-field SGG_NM --engine native", err);
    EXPECT_EQ(r.code, 0) << slurp(err) << r.out;
    for (const char* line : {"(name_field=SGG_NM)\n", "(name_field=EMD_KOR_NM)\n",
                             "\n[AUTO] name 컬럼: EMD_KOR_NM (TL_SCCO_EMD.shp)\n",
                             "\n[AUTO] name 컬럼: SIG_KOR_NM (TL_SCCO_SIG.shp)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("[WARN] name 컬럼"), std::string::npos) << r.out;
    for (const char* map : {"LARD_ADM_SECT_SGG_11.map", "TL_SCCO_EMD.map", "TL_SCCO_SIG.map"})
        EXPECT_TRUE(fs::exists(dir / map)) << map;
}

TEST(CommandLine, MergeCommandsSkipTheirOwnEarlierOutputs) {
    TempDir dir;
    fs::path err = dir / "stderr.txt";
    fs::create_directories(dir / "in" / "sub");
    const char* doc =
        "<osm version=\"0.6\"><node id=\"1\" lat=\"37.5\" lon=\"127.0\"/>"
        "<node id=\"2\" lat=\"37.6\" lon=\"127.1\"/><way id=\"9\"><nd ref=\"1\"/><nd ref=\"2\"/>"
        "<tag k=\"highway\" v=\"path\"/></way></osm>";
    spit(dir / "in/a.osm", doc);
    spit(dir / "in/sub/b.osm", doc);
    const std::string in = path_text(dir / "in");
    for (int round = 0; round < 2; ++round) {
        CliRun r = tavro_shp("merge '" + in + "'", err);
        EXPECT_EQ(r.code, 0) << slurp(err);
        EXPECT_NE(r.out.find("(files=2)"), std::string::npos)
            << r.out;  // merged.osm is not an input
        std::string merged = slurp(dir / "in/merged.osm");
        EXPECT_NE(merged.find("<node id=\"-4\""), std::string::npos);
        EXPECT_EQ(merged.find("<node id=\"-5\""), std::string::npos);
    }
    CliRun own = tavro_shp(
        "merge '" + in + "' --no-subfolders --output '" + path_text(dir / "one.osm") + "'", err);
    EXPECT_EQ(own.code, 0);
    // Written to another name, an earlier merged.osm is an ordinary input.
    EXPECT_NE(own.out.find("(files=2)\n[OK] 병합 추가: a.osm\n[OK] 병합 추가: merged.osm\n"),
              std::string::npos)
        << own.out;

    CliRun map = tavro_shp("merge-map '" + in + "' --margin 0.01", err);
    EXPECT_EQ(map.code, 0) << slurp(err);
    EXPECT_TRUE(slurp(dir / "in/merged.map").rfind("mapsforge binary OSM", 0) == 0);
    // Osmosis reads the .osm.gz; the built-in writer reads the document.
    EXPECT_EQ(fs::exists(dir / "in/merged.osm.gz"), test_engine() == MapEngine::Osmosis);

}

namespace {

// tavro-shp as the Windows zip has it: no Osmosis beside it, above it or on
// the search path. On Linux a copy of the program in a folder of its own,
// run with a search path that holds nothing; on Windows the build's own
// program, whose folders have no osmosis.bat. Nothing when Osmosis would be
// found all the same.
std::optional<ProcessResult> tavro_shp_without_osmosis(const std::string& args,
                                                       const TempDir& dir) {
#ifdef _WIN32
    (void)dir;
    if (!build_environment().OSMOSIS_BAT.empty()) return std::nullopt;
    return run_tavro_shp(args);
#else
    const fs::path app = dir / "app", nothing = dir / "app" / "empty";
    fs::create_directories(nothing);
    if (!fs::exists(app / "tavro-shp")) fs::copy_file(tavro_shp_exe(), app / "tavro-shp");
    if (path_exists(launcher_path(detect_project_root(app) / "tools"))) return std::nullopt;
    std::vector<std::string> argv = shell_words(args);
    argv.insert(argv.begin(),
                {"/usr/bin/env", "PATH=" + path_text(nothing), path_text(app / "tavro-shp")});
    return run_process(argv);
#endif
}

}  // namespace

// Without --engine the command line picks the engine as the window does:
// where no Osmosis is found, the built-in writer, said first in the log;
// --engine osmosis given by the user still means Osmosis, and fails naming
// the other engine.
TEST(CommandLine, PicksTheBuiltInWriterWhenOsmosisIsMissing) {
    TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "osm");
    write_shapefile(dir / "in/blk.shp", block());
    const std::string shp = path_text(dir / "in/blk.shp");
    std::optional<ProcessResult> conv =
        tavro_shp_without_osmosis("convert '" + shp + "' --epsg 4326 --no-keep", dir);
    if (!conv) GTEST_SKIP() << "Osmosis is found wherever the program is put";
    const std::string auto_line = "[AUTO] MAP 작성: 내장 (osmosis 없음)";
    EXPECT_EQ(conv->exit_code, 0) << conv->err;
    EXPECT_EQ(conv->out.rfind(auto_line + "\n[INFO] 단일 처리 시작: " + shp + "\n", 0), 0u)
        << conv->out;
    EXPECT_NE(conv->out.find("[MAP] 내장 작성기: " + path_text(dir / "in" / "blk.map")),
              std::string::npos)
        << conv->out;
    EXPECT_TRUE(slurp(dir / "in/blk.map").rfind("mapsforge binary OSM", 0) == 0);

    fs::remove(dir / "in/blk.map");
    std::optional<ProcessResult> asked =
        tavro_shp_without_osmosis("convert '" + shp + "' --epsg 4326 --engine osmosis", dir);
    EXPECT_EQ(asked->exit_code, 1);
    EXPECT_EQ(asked->out.find(auto_line), std::string::npos) << asked->out;
    EXPECT_NE((asked->out + asked->err).find(OSMOSIS_ALTERNATIVE_LINE), std::string::npos)
        << asked->out << asked->err;
    EXPECT_FALSE(fs::exists(dir / "in/blk.map"));

    spit(dir / "osm/a.osm",
         "<osm version=\"0.6\"><node id=\"1\" lat=\"37.5\" lon=\"127.0\"/>"
         "<node id=\"2\" lat=\"37.6\" lon=\"127.1\"/><way id=\"9\"><nd ref=\"1\"/>"
         "<nd ref=\"2\"/><tag k=\"highway\" v=\"path\"/></way></osm>");
    std::optional<ProcessResult> merged =
        tavro_shp_without_osmosis("merge-map '" + path_text(dir / "osm") + "'", dir);
    EXPECT_EQ(merged->exit_code, 0) << merged->err;
    EXPECT_EQ(merged->out.rfind(auto_line + "\n", 0), 0u) << merged->out;
    EXPECT_TRUE(slurp(dir / "osm/merged.map").rfind("mapsforge binary OSM", 0) == 0);
    EXPECT_FALSE(fs::exists(dir / "osm/merged.osm.gz"));
}

namespace {

// .prj texts of three systems.
const char* const PRJ_WGS84 =
    R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";
const char* const PRJ_5186 =
    R"(PROJCS["Korea_2000_Korea_Central_Belt_2010",GEOGCS["GCS_Korea_2000",DATUM["D_Korea_2000",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",600000.0],PARAMETER["Central_Meridian",127.0],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])";
const char* const PRJ_5179 =
    R"(PROJCS["Korea_2000_Korea_Unified_Coordinate_System",GEOGCS["GCS_Korea_2000",DATUM["D_Korea_2000",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",1000000.0],PARAMETER["False_Northing",2000000.0],PARAMETER["Central_Meridian",127.5],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])";

// One 100 m (or 0.001 degree) square near Seoul City Hall, named 중구.
void write_seoul(const fs::path& shp, double x, double y, double side, const char* prj) {
    ShapefileSpecimen s;
    s.records = {{square_cw(x, y, side)}};
    s.fields = {{"CODE"}, {"NAME"}};
    s.rows = {{"11140", to_cp949("중구")}};
    write_shapefile(shp, s);
    fs::path p = shp;
    spit(p.replace_extension(".prj"), prj);
}

// The label node's lat and lon in a written .osm (the first node).
std::pair<double, double> first_node(const fs::path& osm) {
    const std::string text = slurp(osm);
    const size_t lat = text.find("lat=\"");
    const size_t lon = text.find("lon=\"");
    return {std::stod(text.substr(lat + 5)), std::stod(text.substr(lon + 5))};
}

}  // namespace

TEST(CommandLine, TakesTheCoordinateSystemFromThePrj) {
    TempDir dir;
    const std::string d = path_text(dir.path());
    fs::path err = dir / "stderr.txt";
    fs::create_directories(dir / "auto");
    fs::create_directories(dir / "told");
    write_seoul(dir / "auto/wgs.shp", 126.978, 37.566, 0.001, PRJ_WGS84);
    write_seoul(dir / "told/wgs.shp", 126.978, 37.566, 0.001, PRJ_WGS84);

    // No --epsg: the .prj's code, and the very same document as when told.
    CliRun a = tavro_shp("convert '" + d + "/auto/wgs.shp'", err);
    ASSERT_EQ(a.code, 0) << a.out << slurp(err);
    EXPECT_NE(a.out.find("[AUTO] 좌표계: EPSG:4326 (.prj)\n"), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("[AUTO] name 컬럼: NAME\n"), std::string::npos) << a.out;
    CliRun t = tavro_shp("convert '" + d +
                             "/told/wgs.shp' --epsg 4326 --encoding cp949 "
                             "--name-field NAME",
                         err);
    ASSERT_EQ(t.code, 0) << t.out << slurp(err);
    EXPECT_EQ(t.out.find("[AUTO]"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("[WARN]"), std::string::npos) << t.out;
    EXPECT_EQ(slurp(dir / "auto/wgs.osm"), slurp(dir / "told/wgs.osm"));
    EXPECT_NE(slurp(dir / "auto/wgs.osm").find("v=\"중구\""), std::string::npos);

    // Told another code: used as told, with a warning naming both, and the
    // dot in the sea is called out.
    CliRun w = tavro_shp("convert '" + d + "/told/wgs.shp' --epsg 5186", err);
    EXPECT_EQ(w.code, 0);
    EXPECT_NE(w.out.find("[WARN] wgs.shp: .prj는 EPSG:4326, 사용한 EPSG:5186\n"), std::string::npos)
        << w.out;
    EXPECT_NE(w.out.find("[WARN] 변환된 좌표가 EPSG:5186의 사용 범위("), std::string::npos)
        << w.out;

    // A projected file read as degrees stops before any .osm is written.
    write_seoul(dir / "tm.shp", 198060, 551890, 100, PRJ_5186);
    CliRun r = tavro_shp("convert '" + d + "/tm.shp' --epsg 4326", err);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(slurp(err).find("좌표가 위경도 범위를 벗어났습니다: EPSG:4326 설정을 확인하세요 "
                              "(.prj: EPSG:5186)"),
              std::string::npos)
        << slurp(err);
    EXPECT_FALSE(fs::exists(dir / "tm.osm"));
    EXPECT_FALSE(fs::exists(dir / "tm.osm.gz"));
    EXPECT_FALSE(fs::exists(dir / "tm.map"));

    // A folder of files in two systems: each by its own .prj, both in Seoul.
    fs::create_directories(dir / "mixed");
    write_seoul(dir / "mixed/a.shp", 198060, 551890, 100, PRJ_5186);
    write_seoul(dir / "mixed/b.shp", 953960, 1951900, 100, PRJ_5179);
    CliRun m = tavro_shp("convert '" + d + "/mixed'", err);
    ASSERT_EQ(m.code, 0) << m.out << slurp(err);
    EXPECT_NE(m.out.find("[AUTO] 좌표계: EPSG:5186 (.prj)\n"), std::string::npos);
    EXPECT_NE(m.out.find("[AUTO] 좌표계: EPSG:5179 (.prj)\n"), std::string::npos);
    EXPECT_EQ(m.out.find("[WARN]"), std::string::npos) << m.out;
    for (const char* osm : {"mixed/a.osm", "mixed/b.osm"}) {
        auto [lat, lon] = first_node(dir / osm);
        EXPECT_NEAR(lat, 37.566, 0.01) << osm;
        EXPECT_NEAR(lon, 126.978, 0.01) << osm;
    }
}

// The preview command draws offscreen into a PNG of the size asked for; a
// bad input writes nothing and says why.
TEST(CommandLine, PreviewWritesAPngOfTheRequestedSize) {
    TempDir dir;
    write_shapefile(dir / "blk.shp", block());
    const fs::path err = dir / "stderr.txt";
    const std::string png = path_text(dir / "미리보기.png");
    CliRun ok = tavro_shp("preview '" + path_text(dir / "blk.shp") +
                              "' --epsg 4326 --name-field NAME --size 320x240 -o '" + png + "'",
                          err);
    ASSERT_EQ(ok.code, 0) << slurp(err);
    const std::string bytes = slurp(dir / "미리보기.png");
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 320u);  // IHDR width
    EXPECT_EQ(be32(20), 240u);  // IHDR height

    // Without options the file's own settings are taken, as convert takes
    // them, and named on standard error.
    {
        std::ofstream(dir / "blk.prj") << PRJ_WGS84;
        CliRun own =
            tavro_shp("preview '" + path_text(dir / "blk.shp") + "' -o '" + png + "'", err);
        ASSERT_EQ(own.code, 0) << slurp(err);
        EXPECT_NE(own.out.find("EPSG 4326, 폴리곤 1)"), std::string::npos) << own.out;
        const std::string said = slurp(err);
        EXPECT_NE(said.find("[AUTO] 좌표계: EPSG:4326 (.prj)"), std::string::npos) << said;
        EXPECT_NE(said.find("[AUTO] name 컬럼: NAME"), std::string::npos) << said;
    }

    ShapefileSpecimen points = block();
    points.shape_type = 1;
    points.records = {{{{127.0, 37.5}}}};
    write_shapefile(dir / "pt.shp", points);
    CliRun bad = tavro_shp(
        "preview '" + path_text(dir / "pt.shp") + "' -o '" + path_text(dir / "pt.png") + "'", err);
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(slurp(err).find("Polygon SHP만 지원합니다: " + path_text(dir / "pt.shp") +
                              " (형식: Point)"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "pt.png"));
}

// A file with a null shape: convert fails and names --skip-null; with it the
// rest converts and the count is logged; the preview draws the rest either
// way and counts the null shapes.
TEST(CommandLine, SkipNullOnConvertAndPreview) {
    TempDir dir;
    ShapefileSpecimen s = block();
    s.records.push_back({});
    s.rows.push_back(s.rows.at(0));
    write_shapefile(dir / "isl.shp", s);
    const fs::path err = dir / "stderr.txt";
    const std::string shp = "'" + path_text(dir / "isl.shp") + "' --epsg 4326";

    CliRun failed = tavro_shp("convert " + shp, err);
    EXPECT_EQ(failed.code, 1);
    // A single file's failure is its error box, on standard error.
    EXPECT_NE(slurp(err).find(std::string("(null shape): isl.shp\n") + SKIP_NULL_HINT + "\n"),
              std::string::npos)
        << slurp(err);
    EXPECT_FALSE(fs::exists(dir / "isl.map"));

    CliRun skipped = tavro_shp("convert " + shp + " --skip-null", err);
    EXPECT_EQ(skipped.code, 0) << slurp(err);
    EXPECT_NE(skipped.out.find("lines=1, centers=1 (name_field=NAME)\n[WARN] 빈 도형 1개를 건너뜀: "
                               "isl.shp\n"),
              std::string::npos)
        << skipped.out;
    EXPECT_TRUE(fs::exists(dir / "isl.map"));

    CliRun preview = tavro_shp("preview " + shp + " -o '" + path_text(dir / "isl.png") + "'", err);
    EXPECT_EQ(preview.code, 0) << slurp(err);
    EXPECT_NE(preview.out.find("폴리곤 1)"), std::string::npos) << preview.out;
}

#ifndef _WIN32
namespace {

// Processes whose command line mentions `needle` (Osmosis is given the
// output's path).
int processes_mentioning(const std::string& needle) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        std::string cmdline;
        try {
            cmdline = slurp(entry.path() / "cmdline");
        } catch (...) {
            continue;
        }
        if (cmdline.find(needle) != std::string::npos && std::to_string(getpid()) != name) ++n;
    }
    return n;
}

// Starts `tavro-shp` with `args` with its output in `out`, and returns once
// Osmosis has been under way for a moment (the run's line `finished` not yet
// printed).
pid_t start_until_osmosis_runs(std::vector<std::string> args, const fs::path& out,
                               const std::string& finished = "[DONE]") {
    const std::string exe = path_text(binary_dir() / "tavro-shp");
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, path_text(out).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (slurp(out).find("[RUN] ") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(slurp(out).find("[RUN] "), std::string::npos) << slurp(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(slurp(out).find(finished), std::string::npos) << "Osmosis ended too soon to test";
    return pid;
}

// `tavro-shp convert` on `shp` (WGS 84, name column NAME, no intermediates
// kept), as start_until_osmosis_runs.
pid_t start_convert_until_osmosis_runs(const fs::path& shp, const fs::path& out) {
    return start_until_osmosis_runs(
        {"convert", path_text(shp), "--epsg", "4326", "--name-field", "NAME", "--no-keep"}, out);
}

// Ctrl+C to `pid`, as a console would send it; its exit code once it ended
// (-1 when it did not end by itself).
int interrupt_and_wait(pid_t pid) {
    if (kill(pid, SIGINT) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// Ctrl+C while Osmosis runs ends Osmosis with the program, no map appears
// later, the intermediates the run made are gone, and the one it replaced
// has its earlier content back.
TEST(CommandLine, CtrlCEndsOsmosisAndRemovesTheJobsFiles) {
    TempDir dir;
    write_shapefile(dir / "blk.shp", block());
    spit(dir / "blk.osm", "earlier document");
    const fs::path out = dir / "stdout.txt";
    const pid_t pid = start_convert_until_osmosis_runs(dir / "blk.shp", out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(interrupt_and_wait(pid), 130);

    // Osmosis had long enough to write the map, had it been left running.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_EQ(processes_mentioning(path_text(dir / "blk.map")), 0);
    EXPECT_FALSE(fs::exists(dir / "blk.map"));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "blk.shp" || name == "blk.shx" || name == "blk.dbf" ||
                    name == "blk.osm" || name == "stdout.txt")
            << "left behind: " << name;
    }
    EXPECT_EQ(slurp(dir / "blk.osm"), "earlier document");
}

// Ctrl+C while Osmosis makes the merged map: the merged document and the map
// of an earlier merge come back, byte for byte, and the run's gzip copy goes.
TEST(CommandLine, CtrlCDuringAMergeLeavesTheEarlierMerge) {
    TempDir dir;
    fs::create_directories(dir / "in");
    spit(dir / "in/a.osm", R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6">
  <node id="1" lat="37.50" lon="127.00"/>
  <node id="2" lat="37.50" lon="127.01"/>
  <node id="3" lat="37.51" lon="127.01"/>
  <way id="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="1"/><tag k="boundary" v="administrative"/></way>
</osm>
)");
    spit(dir / "in/merged.osm", "earlier merged document");
    spit(dir / "in/merged.map", "earlier map");
    const fs::path out = dir / "stdout.txt";
    const pid_t pid =
        start_until_osmosis_runs({"merge-map", path_text(dir / "in")}, out, "[OK] MAP 생성");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(interrupt_and_wait(pid), 130);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "in"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.osm", "merged.map", "merged.osm"}));
    EXPECT_EQ(slurp(dir / "in/merged.osm"), "earlier merged document");
    EXPECT_EQ(slurp(dir / "in/merged.map"), "earlier map");
}

// A program killed outright while Osmosis runs takes Osmosis with it (no map
// written later by an orphan); the older map it had set aside is put back by
// the next run of the same map, which says so.
TEST(CommandLine, KilledProgramLeavesNoOsmosisAndTheNextRunRecoversTheOlderMap) {
    TempDir dir;
    write_shapefile(dir / "blk.shp", block());
    spit(dir / "blk.map", "older map");
    const fs::path out = dir / "stdout.txt";
    const pid_t pid = start_convert_until_osmosis_runs(dir / "blk.shp", out);
    ASSERT_GT(pid, 0);
    // On a loaded machine Osmosis may take a moment to show up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (processes_mentioning(path_text(dir / "blk.map")) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(processes_mentioning(path_text(dir / "blk.map")), 0);

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(processes_mentioning(path_text(dir / "blk.map")), 0);

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("blk.map.old-", 0) == 0)
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u) << "the killed run had set the older map aside";
    // Another stale one, older still, from an earlier killed run.
    spit(dir / "blk.map.old-1", "oldest map");

    // The next run of the same map: Osmosis fails on a missing input, so
    // what stays is the map from before the killed run.
    std::vector<std::string> log;
    BBox box{37.0, 127.0, 37.1, 127.1};
    EXPECT_THROW(write_map(MapEngine::Osmosis, build_environment(),
                           {dir / "missing.osm", dir / "missing.osm.gz"}, dir / "blk.map", box, {},
                           log_into(log)),
                 Error);
    EXPECT_EQ(slurp(dir / "blk.map"), "older map");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".old-"), std::string::npos)
            << "left behind: " << entry.path().filename();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "[WARN] 중단된 이전 실행이 남긴 지도를 되돌렸습니다: " + path_text(aside[0]) +
                          " → " + path_text(dir / "blk.map"));
    EXPECT_EQ(log[1], "[WARN] 중단된 이전 실행이 남긴 파일을 지웠습니다: " +
                          path_text(dir / "blk.map.old-1"));
    EXPECT_EQ(log[2].rfind("[RUN] ", 0), 0u);
}

#else
// Each starts Osmosis (Java) and stops the program with a POSIX signal.
TEST(CommandLine, CtrlCEndsOsmosisAndRemovesTheJobsFiles) {
    GTEST_SKIP() << "needs Osmosis (Java) and POSIX signals";
}
TEST(CommandLine, CtrlCDuringAMergeLeavesTheEarlierMerge) {
    GTEST_SKIP() << "needs Osmosis (Java) and POSIX signals";
}
TEST(CommandLine, KilledProgramLeavesNoOsmosisAndTheNextRunRecoversTheOlderMap) {
    GTEST_SKIP() << "needs Osmosis (Java) and POSIX signals";
}
#endif

/*
 * Runs the tavro-shp program through the shell and checks its exit code, its two output streams
 * and the files it leaves behind. Each test fills a temporary folder with small inputs and runs
 * several commands over it, so later checks build on files made by earlier ones. Standard error
 * goes to one file that each run overwrites, so it has to be read before the next command.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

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
CliRun tavro_shp(const std::string& args, const fs::path& err_file) {
    // Paths are put in single quotes here, but args goes in as it stands, so callers quote the
    // paths inside it.
    std::string cmd = "'" + path_text(binary_dir() / "tavro-shp") + "' " + args + " 2>'" +
                      path_text(err_file) + "'";
    // The pipe carries standard output only and is read to its end before pclose waits for the
    // child and fetches its status.
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {WEXITSTATUS(status), out};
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
    // rfind with position 0 matches only at the start, so a result of 0 means the output begins
    // with this text.
    EXPECT_EQ(
        ok.out.rfind(
            "[INFO] 일괄 처리 시작: " + d + " (files=1)\n\n=== [1/1] " + d + "/blk.shp ===\n", 0),
        0u)
        << ok.out;
    EXPECT_NE(ok.out.find("(name_field=NAME)\n"), std::string::npos);
    EXPECT_NE(slurp(err).find("일괄 처리 완료!\n성공: 1\n실패: 0"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "blk.map"));
    EXPECT_FALSE(fs::exists(dir / "blk.osm"));

    CliRun fields = tavro_shp("fields '" + d + "/blk.shp'", err);
    EXPECT_EQ(fields.code, 0);
    EXPECT_EQ(fields.out, "CODE\nNAME\n");

    // A failed file makes the run fail.
    CliRun bad_epsg = tavro_shp("convert '" + d + "/blk.shp' --epsg 999999", err);
    EXPECT_EQ(bad_epsg.code, 1);
    EXPECT_NE(slurp(err).find("EPSG:999999"), std::string::npos);

    // Code 2 stands for a wrong command line: no command, no input, an unknown center, a code that
    // is no number, an unknown command. A run that starts and then fails gives 1.
    for (const char* usage :
         {"", "convert", "convert x --center middle", "convert x --epsg abc", "frobnicate"}) {
        EXPECT_EQ(tavro_shp(usage, err).code, 2) << usage;
        EXPECT_FALSE(slurp(err).empty()) << usage;
    }
    EXPECT_EQ(tavro_shp("--help", err).code, 0);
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
    // The second round finds the merged.osm of the first in the input folder and must still count
    // two files.
    for (int round = 0; round < 2; ++round) {
        CliRun r = tavro_shp("merge '" + in + "'", err);
        EXPECT_EQ(r.code, 0) << slurp(err);
        EXPECT_NE(r.out.find("(files=2)"), std::string::npos)
            << r.out;  // merged.osm is not an input
        std::string merged = slurp(dir / "in/merged.osm");
        // Two files of two nodes give four nodes, though their places coincide; a node -5 would
        // mean that the earlier result was merged in as well.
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
    EXPECT_TRUE(fs::exists(dir / "in/merged.osm.gz"));

    EXPECT_EQ(tavro_shp("merge '" + path_text(dir / "nothing") + "'", err).code, 1);
    EXPECT_EQ(tavro_shp("merge", err).code, 2);
}

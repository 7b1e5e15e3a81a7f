// Hostile and malformed OSM input through merge-map with each engine: a
// clear message or a map the reader opens, never a map it refuses, a hang or
// a full disk.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <thread>

#include "conversion/map_build.hpp"
#include "map_reading.hpp"
#include "mapfile/map_check.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

struct CliRun {
    int code;
    std::string text;  // standard output and error together
};

// merge-map over `folder` with `engine`, run from a shell with `limits`
// (e.g. "ulimit -v ...;") before it.
CliRun merge_map(const fs::path& folder, const std::string& engine,
                 const std::string& limits = "") {
#ifndef _WIN32
    if (!limits.empty()) {
        const fs::path out = folder.parent_path() / (file_name(folder) + "-" + engine + ".txt");
        const std::string cmd = limits + "'" + path_text(tavro_shp_exe()) + "' merge-map '" +
                                path_text(folder) + "' --engine " + engine + " >'" +
                                path_text(out) + "' 2>&1";
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out)};
    }
#endif
    const ProcessResult r =
        run_tavro_shp("merge-map '" + path_text(folder) + "' --engine " + engine);
    return {r.exit_code, r.out + r.err};
}

const std::string ORDINARY =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n"
    "  <node id=\"1\" lat=\"37.5\" lon=\"127.0\"><tag k=\"name\" v=\"a\"/>"
    "<tag k=\"place\" v=\"locality\"/></node>\n"
    "  <node id=\"2\" lat=\"37.51\" lon=\"127.01\"/>\n"
    "  <way id=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"path\"/></way>\n"
    "</osm>\n";

std::string osm(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n" + body +
           "</osm>\n";
}

const char* const ENGINES[] = {"native", "osmosis"};

// True when `engine` cannot run here (Osmosis on Windows without Java).
bool engine_missing(const std::string& engine) {
    return engine == "osmosis" && osmosis_missing_on_windows(build_environment());
}

// No map is made and the run fails with the box message before either
// engine starts; an older map stays as it was.
TEST(MergeMapHostile, CoordinatesNoMapCanHoldStopBothEngines) {
    struct Case {
        std::string name;
        std::string file;       // the hostile file's name
        std::string text;       // its content; empty: copied from the shared data
    };
    std::vector<Case> cases = {
        {"lon 200 in a way", "far.osm",
         osm("  <node id=\"1\" lat=\"37.5\" lon=\"127.0\"/>\n"
             "  <node id=\"2\" lat=\"37.6\" lon=\"200.0\"/>\n"
             "  <way id=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/>"
             "<tag k=\"highway\" v=\"path\"/></way>\n")},
    };
    if (have_shared_data())
        cases.push_back({"latitude 550 next to ordinary files", "regress_14754.osm", ""});
    for (const auto& c : cases) {
        for (const char* engine : ENGINES) {
            SCOPED_TRACE(c.name + std::string(", ") + engine);
            TempDir dir;
            fs::create_directories(dir / "in");
            spit(dir / "in/ordinary.osm", ORDINARY);
            if (c.text.empty())
                fs::copy_file(shared_data() / "osm/josm/regress_14754_malformed_for_14754.osm",
                              dir / "in" / c.file);
            else
                spit(dir / "in" / c.file, c.text);
            spit(dir / "in/merged.map", "older map");
            const CliRun run = merge_map(dir / "in", engine);
            EXPECT_EQ(run.code, 1) << run.text;
            EXPECT_NE(run.text.find("[WARN] 위경도 범위를 벗어난 노드 1개: " + c.file),
                      std::string::npos)
                << run.text;
            EXPECT_NE(run.text.find("좌표가 위경도 범위를 벗어났습니다: ("), std::string::npos)
                << run.text;
            EXPECT_EQ(run.text.find("[OK] MAP 생성"), std::string::npos) << run.text;
            EXPECT_EQ(run.text.find("[RUN]"), std::string::npos) << run.text;
            EXPECT_EQ(run.text.find("Exception"), std::string::npos) << run.text;
            EXPECT_EQ(slurp(dir / "in/merged.map"), "older map");
        }
    }
}

// Coordinates that are not numbers leave their nodes out: the map is made of
// the one node that is a place, and the merged document names no nan or inf.
TEST(MergeMapHostile, NodesWithoutNumbersAreLeftOutOfTheMap) {
    TempDir dir;
    fs::create_directories(dir / "in");
    spit(dir / "in/bad.osm", osm("<node id=\"1\" lat=\"nan\" lon=\"127.0\"/>\n"
                                 "<node id=\"2\" lat=\"37.6\" lon=\"inf\"/>\n"
                                 "<node id=\"3\" lat=\"37.5\" lon=\"127.0\"/>\n"));
    const CliRun run = merge_map(dir / "in", "native");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_NE(run.text.find("[WARN] 좌표가 숫자가 아닌 노드 2개를 건너뜀: bad.osm"),
              std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find("[INFO] bbox(expanded) = (37.499, 126.999, 37.501, 127.001)"),
              std::string::npos)
        << run.text;
    const std::string merged = slurp(dir / "in/merged.osm");
    EXPECT_EQ(merged.find("nan"), std::string::npos);
    EXPECT_EQ(merged.find("inf"), std::string::npos);
    EXPECT_EQ(map_file_problem(dir / "in/merged.map", {37.499, 126.999, 37.501, 127.001}), "");
    if (map_reader_available()) {
        std::string problems;
        read_every_tile(dir / "in/merged.map", 0, 14, problems);
        EXPECT_EQ(problems, "");
    }
}

// A way from pole to pole and across the antimeridian: the margin stops at
// the world's edges, and the built-in writer writes the world's map, with its
// large and nearly empty tile index, in bounded memory.
TEST(MergeMapHostile, TheWholeWorldIsAMapTheReaderOpens) {
    TempDir dir;
    fs::create_directories(dir / "in");
    spit(dir / "in/world.osm", osm("<node id=\"1\" lat=\"89.9999\" lon=\"-180\"/>\n"
                                   "<node id=\"2\" lat=\"-89.9999\" lon=\"180\"/>\n"
                                   "<way id=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/></way>\n"));
    // AddressSanitizer reserves terabytes of address space for itself: the
    // memory bound is only set where the program runs without it.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
    const char* limit = "";
#else
    const char* limit = "ulimit -v 4194304; ";
#endif
    const CliRun run = merge_map(dir / "in", "native", limit);
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_NE(run.text.find("[INFO] bbox(expanded) = (-90.0, -180.0, 90.0, 180.0)"),
              std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find("[OK] MAP 생성"), std::string::npos) << run.text;
    EXPECT_EQ(map_file_problem(dir / "in/merged.map", {-90, -180, 90, 180}), "");
    if (map_reader_available()) {
        std::string problems;
        read_every_tile(dir / "in/merged.map", 0, 3, problems);
        EXPECT_EQ(problems, "");
    }
}

// SIGTERM while the world's map is written ends the program at once, with
// its temporary file gone and the older map back in place.
TEST(MergeMapHostile, SigtermStopsTheBuiltInWriterPromptly) {
#ifdef _WIN32
    GTEST_SKIP() << "SIGTERM is POSIX; Windows ends a program without telling it";
#else
    TempDir dir;
    fs::create_directories(dir / "in");
    spit(dir / "in/world.osm", osm("<node id=\"1\" lat=\"89.9999\" lon=\"-180\"/>\n"
                                   "<node id=\"2\" lat=\"-89.9999\" lon=\"180\"/>\n"));
    spit(dir / "in/merged.map", "older map");
    const fs::path out = dir / "out.txt";
    spit(out, "");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string exe = path_text(binary_dir() / "tavro-shp");
        const std::string in = path_text(dir / "in");
        if (!freopen(path_text(out).c_str(), "w", stdout)) _exit(99);
        execl(exe.c_str(), exe.c_str(), "merge-map", in.c_str(), "--engine", "native", nullptr);
        _exit(98);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (slurp(out).find("[MAP] 내장 작성기") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(slurp(out).find("[OK] MAP 생성"), std::string::npos) << "written too soon to test";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_LT(waited, 5.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(slurp(dir / "in/merged.map"), "older map");
    for (const auto& e : fs::directory_iterator(dir / "in")) {
        const std::string name = file_name(e.path());
        EXPECT_TRUE(name == "world.osm" || name == "merged.map" || name == "merged.osm")
            << "left behind: " << name;
    }
#endif
}

// The merger's hostile files beside an ordinary one, through each engine: the
// bad files are logged and left out, and the map of the rest is one the
// reader reads without a complaint.
TEST(MergeMapHostile, TheMergersHostileFilesGiveAReadableMapWithEitherEngine) {
    std::string lol = "<!ENTITY lol0 \"lollollollollollollollollollol\">\n";
    for (int i = 1; i <= 9; ++i) {
        lol += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) lol += "&lol" + std::to_string(i - 1) + ";";
        lol += "\">\n";
    }
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"laughs.osm", decl + "<!DOCTYPE osm [" + lol + "]>\n<osm><node id=\"1\" lat=\"1\" "
                                                         "lon=\"1\"><tag k=\"name\" v=\"&lol9;\"/>"
                                                         "</node></osm>\n"},
        {"external.osm", decl + "<!DOCTYPE osm [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                                "<osm><node id=\"1\" lat=\"37.52\" lon=\"127.02\"><tag k=\"name\" "
                                "v=\"&x;\"/><tag k=\"place\" v=\"locality\"/></node></osm>\n"},
        {"huge_attribute.osm",
         osm("<node id=\"1\" lat=\"37.53\" lon=\"127.03\"><tag k=\"place\" v=\"locality\"/>"
             "<tag k=\"name\" v=\"" + std::string(12 << 20, 'x') + "\"/></node>\n")},
        {"truncated.osm.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "abc"},
    };
    for (const char* engine : ENGINES) {
        if (engine_missing(engine)) continue;
        SCOPED_TRACE(engine);
        TempDir dir;
        fs::create_directories(dir / "in");
        spit(dir / "in/ordinary.osm", osm("<node id=\"1\" lat=\"12.5\" lon=\"10.01\">"
                                          "<tag k=\"place\" v=\"locality\"/>"
                                          "<tag k=\"name\" v=\"a\"/></node>\n"));
        for (const auto& [name, text] : hostile) spit(dir / "in" / name, text);
        if (have_shared_data()) {
            // The parser cases (1xx) but 123, whose one node lies in
            // Antarctica: with it the map's box would be half the world.
            const fs::path cases = shared_data() / "osm/osm-testdata/xml/data";
            for (const auto& e : fs::directory_iterator(cases)) {
                const std::string name = file_name(e.path());
                if (name[0] != '1' || name.rfind("123-", 0) == 0) continue;
                for (const char* f : {"data.osm", "data.osm.gz"})
                    if (fs::exists(e.path() / f))
                        fs::copy_file(e.path() / f,
                                      dir / "in" / (file_name(e.path()) + "_" + f));
            }
        }
        const CliRun run = merge_map(dir / "in", engine);
        ASSERT_EQ(run.code, 0) << run.text;
        EXPECT_NE(run.text.find("[ERROR] OSM 병합 실패(스킵): " + path_text(dir / "in" / "laughs.osm")),
                  std::string::npos);
        EXPECT_NE(run.text.find("[OK] MAP 생성"), std::string::npos);
        EXPECT_EQ(slurp(dir / "in/merged.osm").find("root:"), std::string::npos);
        if (map_reader_available()) {
            std::string problems;
            read_every_tile(dir / "in/merged.map", 0, 10, problems);
            EXPECT_EQ(problems, "");
        }
    }
}

// One closed way of 33,000 distinct nodes inside one zoom-14 tile: Osmosis
// writes it as one ring of more nodes than the reader takes. That map is
// read back, removed, the older map put back, and the run fails naming the
// map, the problem and the built-in writer, which thins the ring and makes a
// map the reader reads.
TEST(MergeMapHostile, AnOsmosisMapWithALineTooLongIsNotKept) {
    if (build_environment().OSMOSIS_BAT.empty()) GTEST_SKIP() << "no Osmosis launcher";
    std::string body;
    char node[128];
    const int n = 33000;
    for (int i = 0; i < n + 2; ++i) {
        const double lat = i < n ? 37.4935 + (i % 2) * 3e-6 : 37.4975;
        const double lon = i < n ? 126.9815 + i * 0.5e-6 : i == n ? 126.998 : 126.9815;
        std::snprintf(node, sizeof node, "<node id=\"%d\" lat=\"%.7f\" lon=\"%.7f\"/>\n", i + 1,
                      lat, lon);
        body += node;
    }
    body += "<way id=\"1\">";
    for (int i = 0; i < n + 2; ++i) body += "<nd ref=\"" + std::to_string(i + 1) + "\"/>";
    body += "<nd ref=\"1\"/><tag k=\"landuse\" v=\"grass\"/></way>\n";
    const std::string long_way = osm(body);
    for (bool older : {true, false}) {
        SCOPED_TRACE(older ? "with an older map" : "without");
        TempDir dir;
        fs::create_directories(dir / "in");
        spit(dir / "in/long.osm", long_way);
        if (older) spit(dir / "in/merged.map", "older map");
        const CliRun run = merge_map(dir / "in", "osmosis");
        EXPECT_EQ(run.code, 1) << run.text;
        EXPECT_NE(run.text.find("osmosis가 만든 MAP 파일을 읽을 수 없어 지웠습니다: " +
                                path_text(dir / "in/merged.map") + " (선 한 줄의 점 수가 잘못됨: "),
                  std::string::npos)
            << run.text;
        EXPECT_NE(run.text.find("--engine native"), std::string::npos) << run.text;
        EXPECT_EQ(run.text.find("[OK] MAP 생성"), std::string::npos) << run.text;
        if (older) {
            EXPECT_EQ(slurp(dir / "in/merged.map"), "older map");
        } else {
            EXPECT_FALSE(fs::exists(dir / "in/merged.map"));
        }
        for (const auto& e : fs::directory_iterator(dir / "in"))
            EXPECT_EQ(file_name(e.path()).find(".old-"), std::string::npos)
                << "left behind: " << file_name(e.path());
    }
    TempDir dir;
    fs::create_directories(dir / "in");
    spit(dir / "in/long.osm", long_way);
    const CliRun run = merge_map(dir / "in", "native");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_NE(run.text.find("[OK] MAP 생성"), std::string::npos) << run.text;
    if (map_reader_available()) {
        std::string problems;
        const std::string summary = read_every_tile(dir / "in/merged.map", 12, 16, problems);
        EXPECT_EQ(problems, "");
        EXPECT_EQ(summary.find("ways=0"), std::string::npos) << summary;
    }
}

}  // namespace

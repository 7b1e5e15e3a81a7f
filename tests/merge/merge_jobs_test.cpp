// The two merge commands' workers, as the window and the command line run
// them, recorded through a sink. The map command runs the real Osmosis.
#include "app/core/merge_jobs.hpp"

#include <gtest/gtest.h>

#include <array>

#include "conversion/geojson.hpp"
#include "conversion/map_build.hpp"
#include "merge/osm_merger.hpp"
#include "support/test_support.hpp"

namespace tavro {
namespace {

using test::RecordingSink;
using test::slurp;
using test::spit;
using test::TempDir;

// Two nodes, at (lat, lon) and (lat + "1", lon + "1"), and a way over them.
std::string osm_with_node(const std::string& lat, const std::string& lon) {
    std::string doc = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\">\n";
    doc += "  <node id=\"1\" lat=\"" + lat + "\" lon=\"" + lon + "\">";
    doc += "<tag k=\"name\" v=\"n\"/></node>\n";
    // The digit 1 is appended to the text, not added to the number: "37.5" gives "37.51", while
    // "10" gives "101". Callers that check a bbox rely on the first form.
    doc += "  <node id=\"2\" lat=\"" + lat + "1\" lon=\"" + lon + "1\"/>\n";
    doc += "  <way id=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"path\"/></way>\n";
    return doc + "</osm>\n";
}

// The sink's messages() carry a kind before the colon, and log lines have "log:". Its logs() gives
// the same lines without that prefix, so this helper is only for comparisons with messages().
std::string log_msg(const std::string& text) { return "log:" + text; }

// The project's own Osmosis launcher (the one with the map-writer), also
// when the build folder lies outside the project and the search would
// otherwise end at a system-wide osmosis.
RunEnvironment osmosis_environment() {
    RunEnvironment env = test::build_environment();
    fs::path bundled = launcher_path(test::source_dir() / "tools");
    std::error_code ec;
    // With the error_code form, a path that cannot be compared counts as not equivalent instead of
    // throwing, so a launcher that does not exist also leads to the environment built from the
    // source folder.
    if (!fs::equivalent(env.OSMOSIS_BAT, bundled, ec))
        env = make_run_environment(test::source_dir());
    return env;
}

// --- Merge into one OSM file ----------------------------------------------

TEST(MergeOsmOnlyJob, SendsItsMessagesInOrder) {
    TempDir dir;
    spit(dir / "a.osm", osm_with_node("37.5", "127.5"));
    // Well-formed XML with another root: the merge logs it as [SKIP], not [ERROR], and the job
    // still ends with ok.
    spit(dir / "b.osm", "<?xml version='1.0'?><notosm/>");
    // The folder is listed before merged.osm exists, so the request holds exactly a.osm and b.osm.
    MergeRequest req{dir.path(), list_osm_any_files(dir.path(), false), dir / "merged.osm"};
    RecordingSink sink;
    EXPECT_TRUE(run_merge_osm_only_job(req, sink).ok);

    const std::string out = path_text(dir / "merged.osm");
    // The last file is skipped: the bar stops at 1 of 2.
    EXPECT_EQ(sink.messages(),
              (std::vector<std::string>{
                  "buttons:false",
                  log_msg("[INFO] OSM 병합 시작: " + path_text(dir.path()) + " (files=2)"),
                  "progress:0/2",
                  "status:(OSM 병합 중)",
                  "status:병합: a.osm",
                  "progress:0/2",
                  log_msg("[OK] 병합 추가: a.osm"),
                  "status:병합: a.osm",
                  "progress:1/2",
                  "status:병합: b.osm",
                  "progress:1/2",
                  log_msg("[SKIP] OSM 아님: " + path_text(dir / "b.osm")),
                  log_msg("[DONE] OSM 병합 완료: " + out),
                  log_msg("[INFO] bbox(raw) = (37.5, 127.5, 37.51, 127.51)"),
                  "status:(완료)",
                  "done:완료|병합 완료!\n" + out,
                  "buttons:true",
              }));
}

// The only node has no coordinates, so no bbox can be formed. The job must fail, end with the
// buttons enabled again, and leave the earlier merged.osm as it was.
TEST(MergeOsmOnlyJob, ReportsAMergeWithoutNodesAndWritesNothing) {
    TempDir dir;
    spit(dir / "a.osm", "<osm><node id=\"1\"/></osm>");
    spit(dir / "merged.osm", "older");
    MergeRequest req{dir.path(), {dir / "a.osm"}, dir / "merged.osm"};
    RecordingSink sink;
    EXPECT_FALSE(run_merge_osm_only_job(req, sink).ok);

    std::vector<std::string> m = sink.messages();
    // Guards the iterator arithmetic below: m.end() - 3 is valid only when there are at least
    // three messages.
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(m.end() - 3, m.end()),
              (std::vector<std::string>{
                  "status:(오류)",
                  "error:오류|병합 결과에 유효한 노드 좌표가 없어 bbox를 만들 수 없습니다.",
                  "buttons:true"}));
    EXPECT_EQ(slurp(dir / "merged.osm"), "older");
}

TEST(MergeOsmOnlyJob, LeavesAnEarlierResultOutOfItsInputs) {
    TempDir dir;
    spit(dir / "a.osm", osm_with_node("37.5", "127.5"));
    MergeRequest first{dir.path(), list_osm_any_files(dir.path(), false), dir / "merged.osm"};
    RecordingSink sink1;
    ASSERT_TRUE(run_merge_osm_only_job(first, sink1).ok);
    // Kept as the reference: the second run must give these bytes again, although its own earlier
    // output now lies in the input folder.
    const std::string once = slurp(dir / "merged.osm");

    // The second run lists merged.osm too, and must not take it again.
    MergeRequest again{dir.path(), list_osm_any_files(dir.path(), false), dir / "merged.osm"};
    // Makes sure that the listing really returns merged.osm beside a.osm. Otherwise the exclusion
    // under test would have nothing to do.
    ASSERT_EQ(again.files.size(), 2u);
    RecordingSink sink2;
    ASSERT_TRUE(run_merge_osm_only_job(again, sink2).ok);
    // Had merged.osm been read again, the document would hold four nodes and two ways instead of
    // two nodes and one way.
    EXPECT_EQ(slurp(dir / "merged.osm"), once);
    std::vector<std::string> logs = sink2.logs();
    // The start line counts the files left after the exclusion, so two listed files become
    // files=1, and the reason for the missing one follows it.
    EXPECT_EQ(logs[0], "[INFO] OSM 병합 시작: " + path_text(dir.path()) + " (files=1)");
    EXPECT_EQ(logs[1],
              "[SKIP] 이번 실행의 출력 파일이라 병합에서 제외: " + path_text(dir / "merged.osm"));
}

TEST(MergeJobs, NeverTakeTheSameDataTwiceAndNameTheRelationsLeftOut) {
    // A folder converted with its intermediates kept holds X.osm and
    // X.osm.gz; an earlier merge left merged.osm.gz. Both commands take each
    // set of data once and say which files they left out, and why.
    for (bool to_map : {false, true}) {
        SCOPED_TRACE(to_map ? "merge-map" : "merge");
        TempDir dir;
        std::string with_relation = osm_with_node("37.5", "127.5");
        // Two relations go in just before the closing tag, one with a member and one empty. Both
        // count in the "관계 2개" line expected below.
        with_relation.insert(with_relation.find("</osm>"),
                             "  <relation id=\"7\"><member type=\"way\" ref=\"1\" role=\"\"/>"
                             "</relation>\n  <relation id=\"8\"/>\n");
        spit(dir / "x.osm", with_relation);
        gzip_file(dir / "x.osm", dir / "x.osm.gz");
        // The plain source ends in .txt so that the listing passes over it, and y's data is
        // reachable only through y.osm.gz.
        spit(dir / "y_src.txt", osm_with_node("36.5", "126.5"));
        gzip_file(dir / "y_src.txt", dir / "y.osm.gz");  // no plain twin: taken
#ifndef _WIN32
        // Windows' names do not differ in case: X.osm.gz would be x.osm.gz.
        spit(dir / "X.osm.gz", "not a twin of x.osm: the names differ in case");
        // Files left to merge once merged.osm.gz and x.osm.gz are taken out: X.osm.gz, x.osm and
        // y.osm.gz. X.osm.gz still counts here, although reading it then fails.
        const int files = 3;
#else
        const int files = 2;
#endif
        // Both commands leave this file out as an output of the run, even the plain merge, whose
        // requested result is merged.osm.
        gzip_file(dir / "y_src.txt", dir / "merged.osm.gz");

        const fs::path out = dir / (to_map ? "merged.map" : "merged.osm");
        MergeRequest req{dir.path(), list_osm_any_files(dir.path(), false), out};
        RunEnvironment env = osmosis_environment();
        env.OSMOSIS_BAT.clear();  // the merge is what is checked here
        RecordingSink sink;
        // Without a launcher the map command cannot build a map, so its result is not checked. The
        // merge comes before that step, so its log lines and merged.osm are there to compare.
        if (to_map)
            run_merge_osm_to_map_job(req, env, sink);
        else
            EXPECT_TRUE(run_merge_osm_only_job(req, sink).ok);
        std::vector<std::string> logs = sink.logs();
        // The highest index read below is 6: with three files the error stands at 3 and the next
        // lines at 4, 5 and 6.
        ASSERT_GE(logs.size(), 7u) << testing::PrintToString(logs);
        EXPECT_EQ(logs[0], std::string(to_map ? "[INFO] OSM→MAP 시작: " : "[INFO] OSM 병합 시작: ") +
                               path_text(dir.path()) + " (files=" + std::to_string(files) + ")");
        EXPECT_EQ(logs[1], "[SKIP] 이번 실행의 출력 파일이라 병합에서 제외: " +
                               path_text(dir / "merged.osm.gz"));
        EXPECT_EQ(logs[2], "[SKIP] 같은 이름의 .osm이 있어 제외: " + path_text(dir / "x.osm.gz"));
        size_t at = 3;
        if (files == 3) {
            // The reason after " / " is copied from the line itself, so only the fixed text and
            // the path are really compared.
            EXPECT_EQ(logs[at], "[ERROR] OSM 병합 실패(스킵): " + path_text(dir / "X.osm.gz") +
                                    " / " + logs[at].substr(logs[at].find(" / ") + 3));
            ++at;
        }
        EXPECT_EQ(logs[at++], "[OK] 병합 추가: x.osm");
        EXPECT_EQ(logs[at++], "[INFO] 관계 2개는 병합하지 않음: x.osm");
        EXPECT_EQ(logs[at++], "[OK] 병합 추가: y.osm.gz");
        // x's two nodes and y's two: nothing twice.
        const std::string merged = slurp(to_map ? dir / "merged.osm" : out);
        // Output ids count down from -1 across all inputs, so finding -4 but no -5 proves that
        // exactly four nodes were written.
        EXPECT_NE(merged.find("<node id=\"-4\""), std::string::npos);
        EXPECT_EQ(merged.find("<node id=\"-5\""), std::string::npos);
    }
}

// A .gz goes only when the list holds the same path without that ending: /d/a.osm.gz goes because
// of /d/a.osm, while /d/e/a.osm.gz stays because its folder has no a.osm. The ending may be in any
// case, as with c.OSM.GZ. The order of the rest is kept, and the second argument receives what was
// dropped.
TEST(MergeJobs, DropsOnlyGzFilesWithAPlainTwinOfTheSameName) {
    const std::vector<fs::path> files = {"/d/a.osm",     "/d/a.osm.gz", "/d/b.osm.gz",
                                         "/d/c.OSM",     "/d/c.OSM.GZ", "/d/e/a.osm.gz",
                                         "/d/f.osm.gz"};
    std::vector<fs::path> dropped;
    EXPECT_EQ(drop_gz_twins(files, &dropped),
              (std::vector<fs::path>{"/d/a.osm", "/d/b.osm.gz", "/d/c.OSM", "/d/e/a.osm.gz",
                                     "/d/f.osm.gz"}));
    EXPECT_EQ(dropped, (std::vector<fs::path>{"/d/a.osm.gz", "/d/c.OSM.GZ"}));
}

// --- Outputs of a run -----------------------------------------------------

TEST(MergeJobs, NamesTheMapIntermediatesFromTheMapsBaseName) {
    // Only a final .map in any case is replaced, so a.b.MAP keeps "a.b". A name without that
    // ending gets the new one appended, and so does ".map", where the whole name counts as the
    // base.
    const std::vector<std::array<std::string, 3>> cases = {
        {"/d/my.map", "/d/my.osm", "/d/my.osm.gz"},
        {"/d/a.b.MAP", "/d/a.b.osm", "/d/a.b.osm.gz"},
        {"/d/plain", "/d/plain.osm", "/d/plain.osm.gz"},
        {"/d/.map", "/d/.map.osm", "/d/.map.osm.gz"},
        {"/d/지도.map", "/d/지도.osm", "/d/지도.osm.gz"},
    };
    for (const auto& c : cases) {
        MapIntermediates mid = map_intermediate_paths(path_from_text(c[0]));
        EXPECT_EQ(mid.osm, path_from_text(c[1]));
        EXPECT_EQ(mid.gz, path_from_text(c[2]));
    }
}

// Outputs must be recognised by the file they lead to, not by how the path is spelled. Otherwise a
// run could read a file that it is about to overwrite.
TEST(MergeJobs, ExcludesFilesThatAreThisRunsOutputsUnderAnyName) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    for (const char* name : {"a.osm", "merged.osm", "merged.osm.gz", "other.osm"})
        spit(dir / name, "x");
    // A second name for the same file on disk: comparing the path texts could not tell that
    // hard.osm is the output merged.osm.
    fs::create_hard_link(dir / "merged.osm", dir / "hard.osm");
    std::vector<fs::path> files = {
        dir / "a.osm", dir / "hard.osm",    dir / "sub" / ".." / "merged.osm",
        dir / "other.osm", dir / "not_yet.osm",
    };
#ifndef _WIN32
    // Windows lets only privileged users make symbolic links.
    fs::create_symlink(dir / "merged.osm.gz", dir / "soft.osm.gz");
    // Goes in at index 3, before other.osm, so that a file to be kept still follows the ones to be
    // left out.
    files.insert(files.begin() + 3, dir / "soft.osm.gz");
#endif
    // One output is spelled with an extra "." and one does not exist yet. The latter has no file
    // on disk to compare, so it can only be matched by its path.
    const std::vector<fs::path> outputs = {dir / "merged.osm", dir / "." / "merged.osm.gz",
                                           dir / "not_yet.osm"};
    EXPECT_EQ(exclude_run_outputs(files, outputs),
              (std::vector<fs::path>{dir / "a.osm", dir / "other.osm"}));
    // With no outputs the list comes back unchanged, including the entry for a file that does not
    // exist.
    EXPECT_EQ(exclude_run_outputs(files, {}), files);
}

// --- Merge into one map ---------------------------------------------------

TEST(MergeOsmToMapJob, WritesTheMapWithRealOsmosisAndKeepsItsIntermediates) {
    TempDir dir;
    spit(dir / "a.osm", osm_with_node("37.5", "127.5"));
    spit(dir / "b_src.txt", osm_with_node("37.6", "127.6"));
    gzip_file(dir / "b_src.txt", dir / "b.osm.gz");
    // Left by an earlier run with the same map name: not inputs this time.
    spit(dir / "my.osm", osm_with_node("10", "10"));
    // Not gzip data, so reading it as an input would add an [ERROR] line and break the message
    // list below.
    spit(dir / "my.osm.gz", "stale");

    TAVRO_REQUIRE_OSMOSIS(osmosis_environment());
    MergeRequest req{dir.path(), list_osm_any_files(dir.path(), false), dir / "my.map", 0.001};
    // a.osm, b.osm.gz and the two leftovers my.osm and my.osm.gz are listed; b_src.txt is not. The
    // job must bring the four down to two.
    ASSERT_EQ(req.files.size(), 4u);
    RecordingSink sink;
    ASSERT_TRUE(run_merge_osm_to_map_job(req, osmosis_environment(), sink).ok)
        << testing::PrintToString(sink.messages());

    const std::string map = path_text(dir / "my.map");
    const std::string osm = path_text(dir / "my.osm");
    const std::string gz = path_text(dir / "my.osm.gz");
    // The whole conversation of a successful run, in order. The bbox goes from a.osm's first node
    // (37.5, 127.5) to b's second (37.61, 127.61) and is then expanded. The last 2/2 comes after
    // the map is built, not from the merge.
    const std::vector<std::string> expected = {
        "buttons:false",
        log_msg("[INFO] OSM→MAP 시작: " + path_text(dir.path()) + " (files=2)"),
        log_msg("[SKIP] 이번 실행의 출력 파일이라 병합에서 제외: " + osm),
        log_msg("[SKIP] 이번 실행의 출력 파일이라 병합에서 제외: " + gz),
        // The bar counts the files of the start line.
        "progress:0/2",
        "status:병합: a.osm",
        "progress:0/2",
        log_msg("[OK] 병합 추가: a.osm"),
        "status:병합: a.osm",
        "progress:1/2",
        "status:병합: b.osm.gz",
        "progress:1/2",
        log_msg("[OK] 병합 추가: b.osm.gz"),
        "status:병합: b.osm.gz",
        "progress:2/2",
        log_msg("[DONE] OSM 병합 완료: " + osm),
        "status:gzip 생성",
        log_msg("[OK] OSM.GZ 생성: " + gz),
        log_msg("[INFO] bbox(expanded) = " + bbox_text(expand_bbox({37.5, 127.5, 37.61, 127.61}))),
        "status:MAP 생성(osmosis)",
        "log:[RUN] ",  // the Osmosis call, compared by its start
        log_msg("[OK] MAP 생성: " + map),
        "progress:2/2",
        "status:(완료)",
        "done:완료|완료!\n" + map + "\n\n(중간파일)\n" + osm + "\n" + gz,
        "buttons:true",
    };
    std::vector<std::string> got = sink.messages();
    // The loop indexes both lists together, so a difference in length has to stop the test first.
    ASSERT_EQ(got.size(), expected.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == "log:[RUN] ")
            EXPECT_EQ(got[i].rfind(expected[i], 0), 0u) << got[i];
        else
            EXPECT_EQ(got[i], expected[i]) << "message " << i;
    }

    // A mapsforge map begins with this text, so the check tells a real map from a file that merely
    // exists.
    EXPECT_EQ(slurp(dir / "my.map").rfind("mapsforge binary OSM", 0), 0u);
    // The merged document holds the two inputs only, not the stale my.osm.
    const std::string merged = slurp(dir / "my.osm");
    EXPECT_NE(merged.find("<node id=\"-4\""), std::string::npos);
    EXPECT_EQ(merged.find("<node id=\"-5\""), std::string::npos);
    // The merger writes coordinates with eight decimals, so this is how the first node of the
    // stale file would look had it been merged.
    EXPECT_EQ(merged.find("lat=\"10.00000000\""), std::string::npos);
    EXPECT_NE(slurp(dir / "my.osm.gz"), "stale");
}

// An empty osm root is accepted as a document but brings no node. The job must fail before it
// writes the merged file, its gzip copy or the map.
TEST(MergeOsmToMapJob, WritesNoFileWhenNoNodeWasTaken) {
    TempDir dir;
    spit(dir / "a.osm", "<osm/>");
    MergeRequest req{dir.path(), {dir / "a.osm"}, dir / "my.map"};
    RecordingSink sink;
    RunEnvironment env = osmosis_environment();
    EXPECT_FALSE(run_merge_osm_to_map_job(req, env, sink).ok);
    std::vector<std::string> m = sink.messages();
    EXPECT_EQ(m[m.size() - 2],
              "error:오류|병합 결과에 유효한 노드 좌표가 없어 bbox를 만들 수 없습니다.");
    EXPECT_EQ(m.back(), "buttons:true");
    for (const char* name : {"my.map", "my.osm", "my.osm.gz"}) EXPECT_FALSE(fs::exists(dir / name));
}

// The merge and the gzip step do not need the launcher, so their results stay on disk when the map
// step cannot run. Only the map itself is absent.
TEST(MergeOsmToMapJob, KeepsTheIntermediatesWhenOsmosisIsMissing) {
    TempDir dir;
    spit(dir / "a.osm", osm_with_node("37.5", "127.5"));
    MergeRequest req{dir.path(), {dir / "a.osm"}, dir / "my.map"};
    RunEnvironment env = osmosis_environment();
    env.OSMOSIS_BAT.clear();
    RecordingSink sink;
    EXPECT_FALSE(run_merge_osm_to_map_job(req, env, sink).ok);

    std::vector<std::string> m = sink.messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[m.size() - 3], "status:(오류)");
    // Only the start is compared, because the message goes on after the line break.
    EXPECT_EQ(m[m.size() - 2].rfind("error:오류|osmosis를 찾을 수 없습니다.\n", 0), 0u)
        << m[m.size() - 2];
    EXPECT_EQ(m.back(), "buttons:true");
    EXPECT_EQ(std::count(m.begin(), m.end(), "progress:1/1"), 1);  // the merge's, not the end's
    EXPECT_TRUE(fs::exists(dir / "my.osm"));
    EXPECT_TRUE(fs::exists(dir / "my.osm.gz"));
    EXPECT_FALSE(fs::exists(dir / "my.map"));
}

}  // namespace
}  // namespace tavro

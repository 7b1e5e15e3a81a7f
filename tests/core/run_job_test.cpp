#include "app/core/run_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/preview.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

ShapefileSpecimen block(double x) {
    ShapefileSpecimen s;
    s.records = {{square_cw(x, 37.5, 0.01)}};
    s.fields = {{"NAME"}};
    s.rows = {{"n"}};
    return s;
}

RunSettings folder_settings(const fs::path& folder) {
    RunSettings s;
    s.batch_mode = true;
    s.folder = path_text(folder);
    s.job.src_epsg = 4326;
    s.job.keep_intermediate = false;
    s.job.engine = test_engine();
    return s;
}

}  // namespace

TEST(RunJob, FolderWithAPointLayerInTheMiddle) {
    TempDir dir;
    write_shapefile(dir / "a.shp", block(127.0));
    ShapefileSpecimen points = block(127.1);
    points.shape_type = 1;
    points.records = {{{{127.1, 37.5}}}};
    write_shapefile(dir / "b.shp", points);
    write_shapefile(dir / "c.shp", block(127.2));

    RecordingSink sink;
    JobOutcome outcome = run_shp_job(folder_settings(dir.path()), build_environment(), sink);
    EXPECT_FALSE(outcome.ok);

    // Keep every message but the conversion's own log lines of files a and c.
    const std::string d = path_text(dir.path());
    std::vector<std::string> got;
    for (const auto& m : sink.messages()) {
        bool job_line = m.rfind("log:[INFO] Polygon", 0) == 0 || m.rfind("log:[OK]", 0) == 0 ||
                        m.rfind("log:[INFO] bbox", 0) == 0 || m.rfind("log:[RUN]", 0) == 0 ||
                        m.rfind("log:[MAP]", 0) == 0;
        if (!job_line) got.push_back(m);
    }
    std::vector<std::string> want = {
        "buttons:false",
        "progress:0/3",
        "status:(SHP 처리 시작)",
        "log:[INFO] 일괄 처리 시작: " + d + " (files=3)",
        "status:a.shp",
        "progress:0/3",
        "log:\n=== [1/3] " + path_text(dir / "a.shp") + " ===",
        "progress:1/3",
        "status:b.shp",
        "progress:1/3",
        "log:\n=== [2/3] " + path_text(dir / "b.shp") + " ===",
        "log:[ERROR] Polygon SHP만 지원합니다: " + path_text(dir / "b.shp") + " (형식: Point)",
        "progress:2/3",
        "status:c.shp",
        "progress:2/3",
        "log:\n=== [3/3] " + path_text(dir / "c.shp") + " ===",
        "progress:3/3",
        "status:(완료)",
        "done-warning:완료(일부 실패)|일괄 처리 완료!\n성공: 2\n실패: 1\n폴더: " + d +
            "\n실패 파일: b.shp",
        "buttons:true",
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::exists(dir / "a.map"));
    EXPECT_TRUE(fs::exists(dir / "c.map"));
    EXPECT_FALSE(fs::exists(dir / "b.map"));
}

TEST(RunJob, FailedFilesLine) {
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back("f" + std::to_string(i) + ".shp");
    const std::vector<std::string> ten(twelve.begin(), twelve.begin() + 10);
    EXPECT_EQ(failed_files_line({"서울.shp"}), "실패 파일: 서울.shp");
    EXPECT_EQ(failed_files_line(ten),
              "실패 파일: f1.shp, f2.shp, f3.shp, f4.shp, f5.shp, f6.shp, f7.shp, f8.shp, f9.shp, "
              "f10.shp");
    EXPECT_EQ(failed_files_line(twelve), failed_files_line(ten) + " 외 2개");
}

// Each wrong input is told in one text that names the path and what is
// wrong with it: the run's box, and the preview of the same settings.
TEST(RunJob, EachWrongInputIsOneTextInTheRunAndThePreview) {
    TempDir dir;
    write_shapefile(dir / "one.shp", block(127.0));
    fs::create_directories(dir / "empty");
    struct Case {
        RunSettings settings;
        std::string error;
    };
    RunSettings no_file;
    no_file.batch_mode = false;
    no_file.shp_path = "";
    RunSettings missing_file = no_file;
    missing_file.shp_path = path_text(dir / "x.shp");
    RunSettings no_folder_chosen = folder_settings(dir.path());
    no_folder_chosen.folder = "";
    const std::string missing = path_text(dir / "missing");
    const std::string empty = path_text(dir / "empty");
    const std::string shp = path_text(dir / "one.shp");
    for (const auto& [s, error] : std::vector<Case>{
             {no_folder_chosen, "입력 폴더를 선택하세요."},
             {folder_settings(dir / "missing"), "입력 폴더를 선택하세요. 폴더가 없습니다: " + missing},
             {folder_settings(dir / "one.shp"),
              "입력 폴더를 선택하세요. 폴더가 아니라 파일입니다: " + shp},
             {folder_settings(dir / "empty"), "선택한 폴더에 SHP 파일이 없습니다: " + empty},
             {no_file, "입력 SHP 파일을 선택하세요."},
             // A typed path that names nothing is told as such.
             {missing_file, "SHP 파일이 없습니다: " + missing_file.shp_path}}) {
        SCOPED_TRACE(error);
        RecordingSink sink;
        run_shp_job(s, build_environment(), sink);
        EXPECT_EQ(sink.messages(),
                  (std::vector<std::string>{"buttons:false", "error:확인|" + error, "buttons:true"}));
        if (const std::optional<PreviewRequest> r = preview_request_for(s, {})) {
            EXPECT_EQ(load_preview(*r).message, error);
        }
    }
}

// A folder holding district files of several agencies: the column chosen
// for the first (SGG_NM) names that file; every other file takes its own
// name column, Hangul first, as the command line's own choice does.
TEST(RunJob, AFolderRunNamesEachFileByItsOwnNameColumn) {
    TempDir dir;
    write_mixed_district_folder(dir.path());
    RunSettings s = folder_settings(dir.path());
    s.job.src_epsg = AUTO_EPSG;
    s.job.name_field = "SGG_NM";
    s.job.keep_intermediate = true;
    s.job.engine = MapEngine::Native;  // the names are the point, not the engine
    RecordingSink sink;
    EXPECT_TRUE(run_shp_job(s, build_environment(), sink).ok);
    std::vector<std::string> name_lines;
    for (const auto& l : sink.logs())
        if (l.find("name 컬럼") != std::string::npos) name_lines.push_back(l);
    EXPECT_EQ(name_lines, (std::vector<std::string>{
                              "[AUTO] name 컬럼: EMD_KOR_NM (TL_SCCO_EMD.shp)",
                              "[AUTO] name 컬럼: SIG_KOR_NM (TL_SCCO_SIG.shp)"}));
    EXPECT_EQ(sink.messages()[sink.messages().size() - 2].rfind("done:완료|", 0), 0u);
    for (const auto& [file, name] : std::vector<std::pair<std::string, std::string>>{
             {"LARD_ADM_SECT_SGG_11", "종로구"}, {"TL_SCCO_EMD", "청운동"}, {"TL_SCCO_SIG", "종로구"}})
        EXPECT_NE(slurp(dir / (file + "_centers.geojson")).find("\"name\": \"" + name + "\""),
                  std::string::npos)
            << file;
    // One file alone keeps the fallback the user is warned of.
    RunSettings one = s;
    one.batch_mode = false;
    one.shp_path = path_text(dir / "TL_SCCO_EMD.shp");
    RecordingSink single;
    run_shp_job(one, build_environment(), single);
    bool warned = false;
    for (const auto& l : single.logs())
        warned |= l == "[WARN] name 컬럼 'SGG_NM' 없음 → 'EMD_CD' 사용";
    EXPECT_TRUE(warned);
}

TEST(RunJob, SingleFileSuccessAndFailure) {
    TempDir dir;
    write_shapefile(dir / "one.shp", block(127.0));
    RunSettings s = folder_settings(dir.path());
    s.batch_mode = false;
    s.shp_path = path_text(dir / "one.shp");
    RecordingSink ok;
    EXPECT_TRUE(run_shp_job(s, build_environment(), ok).ok);
    auto m = ok.messages();
    EXPECT_EQ(std::vector<std::string>(m.begin(), m.begin() + 4),
              (std::vector<std::string>{"buttons:false", "status:one.shp", "progress:0/1",
                                        "log:[INFO] 단일 처리 시작: " + s.shp_path}));
    EXPECT_EQ(std::vector<std::string>(m.end() - 4, m.end()),
              (std::vector<std::string>{"progress:1/1", "status:(완료)",
                                        "done:완료|완료!\n출력 폴더: " + path_text(dir.path()),
                                        "buttons:true"}));

    // A bare file name (as typed on the command line) names the current folder.
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    s.shp_path = "one.shp";
    RecordingSink bare;
    EXPECT_TRUE(run_shp_job(s, build_environment(), bare).ok);
    fs::current_path(here);
    EXPECT_EQ(bare.messages()[bare.messages().size() - 2],
              "done:완료|완료!\n출력 폴더: " + path_text(fs::canonical(dir.path())));

    // A folder passes the existence test and then fails in the job, which
    // says it is no shapefile.
    s.shp_path = path_text(dir.path());
    RecordingSink bad;
    EXPECT_FALSE(run_shp_job(s, build_environment(), bad).ok);
    auto b = bad.messages();
    ASSERT_EQ(b.size(), 8u);
    // The reason stays in the log once the box is closed.
    EXPECT_EQ(b[4], "log:[ERROR] SHP 파일이 아닙니다: " + s.shp_path);
    EXPECT_EQ(b[5], "status:(오류)");
    EXPECT_EQ(b[6], "error:오류|SHP 파일이 아닙니다: " + s.shp_path);
    EXPECT_EQ(b[7], "buttons:true");

    // A layer of lines names its file and its type.
    ShapefileSpecimen lines = block(127.0);
    lines.shape_type = 3;
    write_shapefile(dir / "road.shp", lines);
    s.shp_path = path_text(dir / "road.shp");
    RecordingSink road;
    EXPECT_FALSE(run_shp_job(s, build_environment(), road).ok);
    const std::string text = "Polygon SHP만 지원합니다: " + s.shp_path + " (형식: PolyLine)";
    EXPECT_EQ(road.messages()[4], "log:[ERROR] " + text);
    EXPECT_EQ(road.messages()[6], "error:오류|" + text);
}

TEST(RunJob, NestedFoldersRunInPathOrderAndWriteBesideEachFile) {
    TempDir dir;
    fs::create_directories(dir / "z");
    fs::create_directories(dir / "a");
    write_shapefile(dir / "z/m.shp", block(127.0));
    write_shapefile(dir / "a/n.shp", block(127.1));
    write_shapefile(dir / "top.shp", block(127.2));
    RunSettings s = folder_settings(dir.path());
    s.include_subfolders = true;
    RecordingSink sink;
    EXPECT_TRUE(run_shp_job(s, build_environment(), sink).ok);
    std::vector<std::string> headers;
    for (const auto& l : sink.logs())
        if (l.rfind("\n===", 0) == 0) headers.push_back(l);
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "\n=== [1/3] " + path_text(dir / "a" / "n.shp") + " ===",
                           "\n=== [2/3] " + path_text(dir / "top.shp") + " ===",
                           "\n=== [3/3] " + path_text(dir / "z" / "m.shp") + " ==="}));
    EXPECT_TRUE(fs::exists(dir / "a/n.map"));
    EXPECT_TRUE(fs::exists(dir / "z/m.map"));
}

// What a run cut short by a crash had kept aside ("a.map.kept-N") is put
// back by the next run that keeps the same file, which says so; the newest
// kept name wins, and a kept name of a file never replaced just goes. That run, failing the file before any output, leaves the
// recovered files and no kept name behind.
TEST(RunJob, KeptFilesOfARunThatNeverEndedArePutBack) {
    TempDir dir;
    ShapefileSpecimen metres = block(0);
    metres.records = {{square_cw(200000, 500000, 100)}};
    write_shapefile(dir / "a.shp", metres);
    spit(dir / "a.map", "map of the crashed run");
    spit(dir / "a.map.kept-1700000000", "older map");
    spit(dir / "a.map.kept-1800000000", "earlier map");
    spit(dir / "a_polyline.geojson.kept-1800000000", "earlier lines");
    // A kept name of a file the crashed run had not replaced yet.
    spit(dir / "a.osm", "earlier document");
    fs::create_hard_link(dir / "a.osm", dir / "a.osm.kept-1800000000");

    RunSettings s = folder_settings(dir.path());
    s.job.keep_intermediate = true;
    RecordingSink sink;
    EXPECT_FALSE(run_shp_job(s, build_environment(), sink).ok);
    const std::vector<std::string> logs = sink.logs();
    auto at = [&](const char* name) { return path_text(dir / name); };
    for (const std::string& line :
         {"[WARN] 중단된 이전 실행이 남긴 파일을 되돌렸습니다: " +
              at("a_polyline.geojson.kept-1800000000") + " → " + at("a_polyline.geojson"),
          "[WARN] 중단된 이전 실행이 남긴 파일을 되돌렸습니다: " + at("a.map.kept-1800000000") +
              " → " + at("a.map"),
          "[WARN] 중단된 이전 실행이 남긴 파일을 지웠습니다: " + at("a.map.kept-1700000000")})
        EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end()) << line;
    EXPECT_EQ(slurp(dir / "a.map"), "earlier map");
    EXPECT_EQ(slurp(dir / "a_polyline.geojson"), "earlier lines");
    EXPECT_EQ(slurp(dir / "a.osm"), "earlier document");
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(file_name(e.path()).find(".kept-"), std::string::npos) << e.path();
}

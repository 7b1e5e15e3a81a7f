// The Run button end to end: real shapefiles, the project's Osmosis launcher,
// real .map files, the window as the job drives it. With TAVRO_SCREENSHOT set
// to a file name, the window after a small run is saved there as PNG.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <map>

#include "app/gui/preview_panel.hpp"
#include "conversion/splitting.hpp"
#include "gui_test_support.hpp"
#include "mapfile/map_check.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

constexpr int JOB_TIMEOUT_MS = 180000;
constexpr const char* NEEDS_A_LASTING_CONVERSION =
    "needs a conversion that lasts (Osmosis), and Osmosis (Java) is not installed for Windows here";

bool is_map(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && slurp(p).rfind("mapsforge binary OSM", 0) == 0;
}

// Everything the window showed while the job ran: each box with the state of
// the buttons at that moment.
struct Observed {
    std::vector<ScriptedDialogs::Call> boxes;
    std::vector<bool> buttons_disabled_at_box;
};

void observe_boxes(ScriptedDialogs& dialogs, App& app, Observed& seen) {
    dialogs.while_open = [&](const ScriptedDialogs::Call& c) {
        seen.boxes.push_back(c);
        seen.buttons_disabled_at_box.push_back(action_buttons_disabled(app));
    };
}

}  // namespace

class RunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void singleFileRunWritesTheMap();
    void folderRunCountsFailures();
    void buttonsStayOffUntilBothJobsEnded();
    void workerOutlivesTheWindow();
    void autoBoxesTakeEachFilesOwnSettings();
    void skipNullCheckBoxReachesTheRun();
    void oneMapCheckBoxWritesOneMap();
    void oneMapOfLevelsUnderAuto();
    void closeQuestionGoesWhenTheJobEndsUnderIt();
    void aMergeDuringAConversionHasItsOwnProgressLine();
    // Last: they start a process with QProcess, after which ThreadSanitizer
    // (whose fork bookkeeping Qt's process start shares) refuses any new
    // thread in this one.
    void closingWhileAJobRunsEndsTheProgram();
    void closingWhileTheMapIsWrittenLeavesNothing_data();
    void closingWhileTheMapIsWrittenLeavesNothing();

private:
    RunEnvironment env_;
};

void RunTest::initTestCase() {
    env_ = project_environment();
    // On Windows without Osmosis the window writes maps with the built-in
    // writer, as it does for a user.
    if (osmosis_missing_on_windows(env_)) return;
    QVERIFY2(!env_.OSMOSIS_BAT.empty(), "the project's Osmosis launcher is missing");
}

void RunTest::singleFileRunWritesTheMap() {
    TempDir tmp;
    fs::create_directories(tmp / "서울 지도");
    const fs::path shp = tmp / "서울 지도/구역.shp";
    write_seoul_squares(shp);

    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(env_, dialogs);
    app.show();
    Observed seen;
    observe_boxes(*dialogs, app, seen);

    QTest::mouseClick(part<QRadioButton>(app, "single_radio"), Qt::LeftButton);
    app.form()->edit([&](RawRunInput& v) {
        v.shp_path = "  " + path_text(shp) + "\u3000";  // trimmed at the click
        v.epsg = "4326";
        v.name_field = " NAME ";
        v.keep_intermediate = false;
    });
    QTest::mouseClick(part<QPushButton>(app, "run_btn"), Qt::LeftButton);

    // The built-in writer may be done before a first look.
    if (!env_.OSMOSIS_BAT.empty()) QTRY_VERIFY_WITH_TIMEOUT(action_buttons_disabled(app), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 1, JOB_TIMEOUT_MS);
    QTRY_VERIFY(action_buttons_enabled(app));
    QTRY_COMPARE(app.workers_running(), 0);

    QCOMPARE(seen.boxes[0].title, QString("완료"));
    QCOMPARE(seen.boxes[0].text, "완료!\n출력 폴더: " + qpath(tmp / "서울 지도"));
    QVERIFY(seen.buttons_disabled_at_box[0]);
    QCOMPARE(part<QLabel>(app, "big_file_label")->text(), QString("(완료)"));
    QCOMPARE(part<QLabel>(app, "progress_text")->text(), QString("1 / 1"));
    QCOMPARE(part<QProgressBar>(app, "progress")->value(),
             part<QProgressBar>(app, "progress")->maximum());

    const QStringList lines = log_lines(app).mid(startup_lines(env_));
    QCOMPARE(lines.value(0), "[INFO] 단일 처리 시작: " + qpath(shp));
    const char* map_step = env_.OSMOSIS_BAT.empty() ? "^\\[MAP\\] " : "^\\[RUN\\] ";
    QVERIFY2(lines.filter(QRegularExpression(map_step)).size() == 1,
             qPrintable(lines.join('\n')));
    QCOMPARE(lines.last(), "[OK] MAP 생성: " + qpath(tmp.path() / path_from_text("서울 지도") / path_from_text("구역.map")));

    QVERIFY(is_map(tmp / "서울 지도/구역.map"));
    QVERIFY(!fs::exists(tmp / "서울 지도/구역.osm"));
    QVERIFY(!fs::exists(tmp / "서울 지도/구역.osm.gz"));

    const QString shot = qEnvironmentVariable("TAVRO_SCREENSHOT");
    if (!shot.isEmpty()) QVERIFY(app.grab().save(shot, "PNG"));
}

void RunTest::folderRunCountsFailures() {
    TempDir tmp;
    fs::create_directories(tmp / "in/nested");
    // EPSG:5186 coordinates near Seoul; the second file is a point layer.
    ShapefileSpecimen tm;
    tm.fields = {{"NAME"}};
    tm.records = {{square_cw(198000, 551000, 400)}};
    tm.rows = {{to_cp949("중구")}};
    write_shapefile(tmp / "in/a.shp", tm);
    ShapefileSpecimen points = tm;
    points.shape_type = 1;
    points.records = {{{{198100, 551100}}}};
    write_shapefile(tmp / "in/b.shp", points);
    write_shapefile(tmp / "in/nested/c.shp", tm);

    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(env_, dialogs);
    Observed seen;
    observe_boxes(*dialogs, app, seen);
    const QString folder = qpath(tmp / "in");
    // 하위폴더 ticked before the folder is typed: nothing is read yet.
    app.form()->edit([&](RawRunInput& v) {
        v.include_subfolders = true;
        v.folder = folder.toStdString();
        v.min_zoom = "9";  // a display zoom: each map gets its theme
    });
    app.run();

    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 1, JOB_TIMEOUT_MS);
    QTRY_VERIFY(action_buttons_enabled(app));
    QCOMPARE(seen.boxes[0].kind, QString("warning"));
    QCOMPARE(seen.boxes[0].title, QString("완료(일부 실패)"));
    QCOMPARE(seen.boxes[0].text,
             "일괄 처리 완료!\n성공: 2\n실패: 1\n폴더: " + folder + "\n실패 파일: b.shp");
    QCOMPARE(part<QLabel>(app, "progress_text")->text(), QString("3 / 3"));
    QCOMPARE(part<QLabel>(app, "big_file_label")->text(), QString("(완료)"));

    const QStringList lines = log_lines(app).mid(startup_lines(env_));
    QCOMPARE(lines.value(0), "[INFO] 일괄 처리 시작: " + folder + " (files=3)");
    // The header line starts with a break, so an empty line stands before it.
    QCOMPARE(lines.value(1), QString());
    QCOMPARE(lines.value(2), "=== [1/3] " + qpath(tmp / "in" / "a.shp") + " ===");
    const int second = int(lines.indexOf("=== [2/3] " + qpath(tmp / "in" / "b.shp") + " ==="));
    QVERIFY(second > 0);
    QCOMPARE(lines.value(second + 1), "[ERROR] Polygon SHP만 지원합니다: " +
                                          qpath(tmp / "in" / "b.shp") + " (형식: Point)");
    QCOMPARE(lines.value(second + 2), QString());
    QVERIFY(is_map(tmp / "in/a.map"));
    QVERIFY(is_map(tmp / "in/nested/c.map"));
    QVERIFY(fs::exists(tmp / "in/nested/c.osm.gz"));  // intermediates kept by default
    QVERIFY(!fs::exists(tmp / "in/b.map"));
    for (const fs::path& theme : {tmp / "in" / "a_theme.xml", tmp / "in" / "nested" / "c_theme.xml"}) {
        QVERIFY(lines.contains("[OK] 테마 저장: " + qpath(theme)));
        QVERIFY(slurp(theme).find("zoom-min=\"9\"") != std::string::npos);
    }
    QVERIFY(!fs::exists(tmp / "in/b_theme.xml"));
}

void RunTest::buttonsStayOffUntilBothJobsEnded() {
    if (osmosis_missing_on_windows(env_))
        QSKIP(NEEDS_A_LASTING_CONVERSION);
    TempDir tmp;
    write_seoul_squares(tmp / "a.shp", 1);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(env_, dialogs);
    Observed seen;
    observe_boxes(*dialogs, app, seen);

    // A real conversion, then a job that fails at once while it runs.
    app.form()->edit([&](RawRunInput& v) { v.folder = path_text(tmp.path()); });
    app.run();
    QTRY_VERIFY(action_buttons_disabled(app));
    app.form()->edit([&](RawRunInput& v) { v.folder = path_text(tmp / "missing"); });
    app.run();

    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 2, JOB_TIMEOUT_MS);
    QCOMPARE(seen.boxes[0].text, "입력 폴더를 선택하세요. 폴더가 없습니다: " + qpath(tmp / "missing"));
    QCOMPARE(seen.boxes[1].title, QString("완료"));
    // After the quick job's buttons(true) the conversion still held them.
    QVERIFY(seen.buttons_disabled_at_box[1]);
    QTRY_VERIFY(action_buttons_enabled(app));
    QVERIFY(is_map(tmp / "a.map"));
    QTRY_COMPARE(app.workers_running(), 0);
}

void RunTest::workerOutlivesTheWindow() {
    TempDir tmp;
    write_seoul_squares(tmp / "a.shp", 1);
    auto app = std::make_unique<App>(env_, std::make_shared<ScriptedDialogs>());
    std::shared_ptr<UiQueue> queue = app->uiq;
    app->form()->edit([&](RawRunInput& v) { v.folder = path_text(tmp.path()); });
    app->run();
    QCOMPARE(queue->workers_running(), 1);
    app.reset();  // the window goes while Osmosis runs

    QTRY_VERIFY_WITH_TIMEOUT(queue->workers_running() == 0, JOB_TIMEOUT_MS);
    std::optional<UiMessage> last;
    while (auto m = queue->try_take()) last = m;
    QVERIFY(last && last->kind == UiMessage::Kind::Buttons && last->enabled);
    QVERIFY(is_map(tmp / "a.map"));
}

// Every file in `dir` with its bytes; a folder as "(folder)".
static std::map<std::string, std::string> folder_contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[file_name(e.path())] = e.is_directory() ? "(folder)" : slurp(e.path());
    return files;
}

static QString entry_names(const std::map<std::string, std::string>& contents) {
    QStringList names;
    for (const auto& [name, bytes] : contents) names << QString::fromStdString(name);
    return names.join(' ');
}

// A folder run of three files, each with outputs of an earlier run beside
// it, closed with 예 while the third is converted: the first two were
// converted by then (their maps, tag mappings and themes replaced, their
// earlier intermediates removed as 중간파일 유지 is off), and the third's
// intermediates written. The program ends without waiting for the job, and
// the folder holds what it held before the run, byte for byte, and nothing
// more.
void RunTest::closingWhileAJobRunsEndsTheProgram() {
    if (osmosis_missing_on_windows(env_))
        QSKIP("closes the window while Osmosis runs, and Osmosis (Java) is not installed for "
              "Windows here");
    TempDir tmp;
    for (const char* base : {"a", "b", "c"}) write_seoul_squares(tmp / (std::string(base) + ".shp"), 1);
    for (const char* name : {"a.map", "a.osm", "a.osm.gz", "a_polyline.geojson",
                             "a_centers.geojson", "a_tag-mapping.xml", "a_theme.xml", "b.map",
                             "b.osm", "c.map"})
        spit(tmp / name, std::string("earlier ") + name);
    const std::map<std::string, std::string> before = folder_contents(tmp.path());

    QProcess child;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert("TAVRO_CLOSE_WHILE_RUNNING", qpath(tmp.path()));
    child.setProcessEnvironment(penv);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(JOB_TIMEOUT_MS));
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(out.contains("closed with 1 job running"), out.constData());
    QVERIFY2(out.contains("a and b converted"), out.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Osmosis, had it been left running, would have written c.map by now.
    QTest::qWait(3000);
    const std::map<std::string, std::string> after = folder_contents(tmp.path());
    QCOMPARE(entry_names(after), entry_names(before));
    for (const auto& [name, bytes] : before)
        QVERIFY2(after.at(name) == bytes, name.c_str());
}

void RunTest::closingWhileTheMapIsWrittenLeavesNothing_data() {
    QTest::addColumn<bool>("one_map");
    QTest::newRow("파일 1개") << false;
    QTest::newRow("폴더 전체, 지도 1개로") << true;
}

// The built-in writer with its data on disk (no memory for it), closed with
// 예 while the map's tiles are written: its bucket folder and the map's
// temporary file go, the earlier map and the other earlier outputs are back
// in their places byte for byte, and nothing is added. 파일 1개 and 지도 1개로
// feed the writer through different paths of the run. The parcels lie in
// one row 250 km long: each tile of that row reads the whole row back from
// disk, which holds the writer in its tiles for about a second.
void RunTest::closingWhileTheMapIsWrittenLeavesNothing() {
    QFETCH(bool, one_map);
    TempDir tmp;
    if (one_map) {
        write_parcel_block(tmp / "a.shp", 76000, 550000, 4000, 1, "a");
        write_parcel_block(tmp / "b.shp", 76000 + 4000 * 31, 550000, 4000, 1, "b");
    } else {
        write_parcel_block(tmp / "a.shp", 76000, 550000, 8000, 1, "a");
    }
    for (const char* name : {"a.map", "a.osm.gz", "b.map", "merged.map"})
        spit(tmp / name, std::string("earlier ") + name);
    const std::map<std::string, std::string> before = folder_contents(tmp.path());

    QProcess child;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert("TAVRO_CLOSE_WHILE_MAPPING", qpath(tmp.path()));
    penv.insert("TAVRO_CLOSE_WHILE_MAPPING_ONE_MAP", one_map ? "1" : "0");
    child.setProcessEnvironment(penv);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(JOB_TIMEOUT_MS));
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(out.contains("closed while the tiles were written, 1 job running"),
             (out + child.readAllStandardError()).constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const std::map<std::string, std::string> after = folder_contents(tmp.path());
    QCOMPARE(entry_names(after), entry_names(before));
    for (const auto& [name, bytes] : before)
        QVERIFY2(after.at(name) == bytes, name.c_str());
}
// A WGS 84 municipalities file (.prj GCS_WGS_1984, .cpg UTF-8) in a folder:
// with the boxes left at 자동 it lands on its place; with the boxes set to
// 5186 and cp949 it converts as asked, and the closing box says that the
// log holds warnings.
void RunTest::autoBoxesTakeEachFilesOwnSettings() {
    TempDir tmp;
    fs::create_directories(tmp / "wgs");
    ShapefileSpecimen s;
    s.fields = {{"SGG_CD"}, {"SGG_NM"}};
    s.records = {{square_cw(126.97, 37.56, 0.01)}};
    s.rows = {{"11140", "중구"}};
    write_shapefile(tmp / "wgs/sgg.shp", s);
    spit(
        tmp / "wgs/sgg.prj",
        R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])");
    spit(tmp / "wgs/sgg.cpg", "UTF-8");

    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(env_, dialogs);
    Observed seen;
    observe_boxes(*dialogs, app, seen);
    QCOMPARE(settings(app).epsg, "auto");
    app.form()->edit([&](RawRunInput& v) {
        v.folder = path_text(tmp / "wgs");
        v.name_field = "SGG_NM";
    });
    app.run();
    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 1, JOB_TIMEOUT_MS);
    QTRY_VERIFY(action_buttons_enabled(app));
    QCOMPARE(seen.boxes[0].text, "일괄 처리 완료!\n성공: 1\n실패: 0\n폴더: " + qpath(tmp / "wgs"));
    const QStringList lines = log_lines(app).mid(startup_lines(env_));
    QVERIFY2(lines.contains("[AUTO] 좌표계: EPSG:4326 (.prj)") &&
                 lines.contains("[AUTO] DBF 인코딩: utf-8 (.cpg)"),
             qPrintable(lines.join('\n')));
    // The label of 중구, read in UTF-8, at the square's centre.
    const std::string osm = slurp(tmp / "wgs/sgg.osm");
    const size_t tag = osm.find("v=\"중구\"");
    QVERIFY2(tag != std::string::npos, osm.c_str());
    const size_t node = osm.rfind("<node ", tag);
    QVERIFY(osm.find("lat=\"37.565", node) < tag);
    QVERIFY(osm.find("lon=\"126.975", node) < tag);
    QVERIFY(is_map(tmp / "wgs/sgg.map"));

    // Codes chosen in the boxes are used for every file, with their warnings.
    app.form()->edit([](RawRunInput& v) {
        v.epsg = "5186";
        v.encoding = "cp949";
    });
    app.run();
    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 2, JOB_TIMEOUT_MS);
    QTRY_VERIFY(action_buttons_enabled(app));
    QCOMPARE(seen.boxes[1].kind, QString("warning"));
    const QStringList second = log_lines(app).mid(startup_lines(env_) + lines.size());
    const int warnings = int(second.filter(QRegularExpression("^\\[WARN\\] ")).size());
    QVERIFY2(warnings >= 2, qPrintable(second.join('\n')));  // the .prj and the .cpg
    QCOMPARE(seen.boxes[1].text, "일괄 처리 완료!\n성공: 1\n실패: 0\n폴더: " + qpath(tmp / "wgs") +
                                     QString("\n경고 %1건: 로그를 확인하세요").arg(warnings));
}

// 빈 도형 건너뛰기 off: a null shape fails the file, naming the option; on:
// it is skipped and counted (a file of nothing but a null shape then has
// no coordinates left).
void RunTest::skipNullCheckBoxReachesTheRun() {
    TempDir tmp;
    ShapefileSpecimen s;
    s.fields = {{"NAME"}};
    s.records = {{}};
    s.rows = {{"island"}};
    write_shapefile(tmp / "isl.shp", s);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(env_, dialogs);
    Observed seen;
    observe_boxes(*dialogs, app, seen);
    app.form()->edit([&](RawRunInput& v) {
        v.batch_mode = false;
        v.shp_path = path_text(tmp / "isl.shp");
    });
    QVERIFY(!settings(app).skip_null);
    app.run();
    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 1, JOB_TIMEOUT_MS);
    QCOMPARE(seen.boxes[0].kind, QString("error"));
    QVERIFY2(seen.boxes[0].text.endsWith(QString::fromUtf8(SKIP_NULL_HINT)),
             qPrintable(seen.boxes[0].text));

    part<QCheckBox>(app, "skip_null_check")->click();
    QVERIFY(settings(app).skip_null);
    app.run();
    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 2, JOB_TIMEOUT_MS);
    QCOMPARE(seen.boxes[1].text, QString("BBox 계산 실패: 좌표가 없습니다."));
    QTRY_VERIFY(log_lines(app).contains("[WARN] 빈 도형 1개를 건너뜀: isl.shp"));
    QTRY_VERIFY(action_buttons_enabled(app));
}

// 폴더 전체 with 지도 1개로: the run asks where to save the one map (the
// folder's merged.map proposed), writes every file into it and no map beside
// the files, and says how many went in; the preview then frames that map,
// not an older map beside the first file. With Osmosis it is refused before
// any dialog.
void RunTest::oneMapCheckBoxWritesOneMap() {
    TempDir tmp;
    fs::create_directories(tmp / "in");
    write_seoul_districts(tmp / "in/a.shp");
    write_seoul_districts(tmp / "in/b.shp", 3000);
    // From an earlier run of the file alone.
    spit(tmp / "in/a.map", "an older a.map");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->save_files.push_back(qpath(tmp / "all.map"));
    App app(env_, dialogs);
    Observed seen;
    observe_boxes(*dialogs, app, seen);
    app.form()->edit([&](RawRunInput& v) {
        v.batch_mode = true;
        v.folder = path_text(tmp / "in");
        v.engine = "native";
    });
    QCheckBox* one_map = part<QCheckBox>(app, "one_map_check");
    QVERIFY(one_map->isEnabled());
    one_map->click();
    app.run();
    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 1, JOB_TIMEOUT_MS);
    QCOMPARE(dialogs->save_requests.size(), size_t(1));
    QCOMPARE(dialogs->save_requests[0].proposed_name, QString("merged.map"));
    QCOMPARE(dialogs->save_requests[0].start_dir, qpath(tmp / "in"));
    QVERIFY2(seen.boxes[0].text.contains(
                 QString::fromStdString("지도 1개로: " + path_text(tmp / "all.map") + " (2개 파일)")),
             qPrintable(seen.boxes[0].text));
    QVERIFY(is_map(tmp / "all.map"));
    QCOMPARE(slurp(tmp / "in/a.map"), std::string("an older a.map"));
    QVERIFY(!fs::exists(tmp / "in/b.map"));
    QTRY_VERIFY(action_buttons_enabled(app));
    auto* panel = part<PreviewPanel>(app, "preview_panel");
    QTRY_VERIFY_WITH_TIMEOUT(panel->data() && !panel->busy() && panel->data()->shp == tmp / "in/a.shp",
                             20000);
    QCOMPARE(panel->data()->result_map, tmp / "all.map");
    const std::optional<BBox> written = map_file_box(tmp / "all.map");
    QVERIFY(written && panel->data()->map_box);
    QCOMPARE(bbox_text(*panel->data()->map_box), bbox_text(*written));

    // Osmosis cannot write one map: choosing it unticks 지도 1개로, so no
    // run is refused with the command line's words.
    QComboBox* engine = part<QComboBox>(app, "engine_combo");
    engine->setCurrentIndex(engine->findData("osmosis"));
    QVERIFY(!one_map->isChecked());

    part<QRadioButton>(app, "single_radio")->click();
    QVERIFY(!one_map->isEnabled());
}

// 지도 1개로 with 표시 줌 자동 on a folder of provinces, districts and
// neighbourhoods: each file from its own zoom, logged per file, as the
// mapsforge reader finds them in the map (by the count of their names,
// whichever column of each file names them: its name or its code, both
// distinct across the levels).
void RunTest::oneMapOfLevelsUnderAuto() {
    TempDir tmp;
    const AdminLevelNames names = write_admin_levels(tmp / "in");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->save_files.push_back(qpath(tmp / "korea.map"));
    App app(env_, dialogs);
    Observed seen;
    observe_boxes(*dialogs, app, seen);
    app.form()->edit([&](RawRunInput& v) {
        v.batch_mode = true;
        v.folder = path_text(tmp / "in");
        v.engine = "native";
        v.min_zoom = "auto";
    });
    part<QCheckBox>(app, "one_map_check")->click();
    app.run();
    QTRY_VERIFY_WITH_TIMEOUT(seen.boxes.size() == 1, JOB_TIMEOUT_MS);
    const QStringList log = log_lines(app);
    for (const char* line : {"[AUTO] 표시 줌: 5 (ctprvn.shp)", "[AUTO] 표시 줌: 8 (sig.shp)",
                             "[AUTO] 표시 줌: 11 (emd.shp)"})
        QVERIFY2(log.contains(QString::fromUtf8(line)), line);
    QVERIFY(is_map(tmp / "korea.map"));
    QVERIFY(fs::exists(tmp / "korea_theme.xml"));
    QTRY_VERIFY(action_buttons_enabled(app));

    if (mapsforge_reader_classpath().empty()) QSKIP("mapsforge reader not installed");
    std::string problems;
    const auto by_zoom = map_names_by_zoom(tmp / "korea.map", 5, 11, problems);
    QCOMPARE(QString::fromStdString(problems), QString());
    auto count = [&](int zoom) { return by_zoom.count(zoom) ? by_zoom.at(zoom).size() : 0; };
    const size_t p = names.provinces.size(), d = names.districts.size(),
                 n = names.neighbourhoods.size();
    QCOMPARE(count(5), p);
    QCOMPARE(count(7), p);
    QCOMPARE(count(8), p + d);
    QCOMPARE(count(10), p + d);
    QCOMPARE(count(11), p + d + n);
}

// The program's own ending, in a child: start a folder run with 중간파일
// 유지 off and 표시 줌 자동, close the window while Osmosis makes the third
// file's map, leave as the program does.
static int close_while_running(int argc, char** argv, const QString& folder) {
    QApplication qapp(argc, argv);
    App window(project_environment(), std::make_shared<ScriptedDialogs>());
    window.show();
    window.form()->edit([&](RawRunInput& v) {
        v.folder = folder.toStdString();
        v.keep_intermediate = false;
        v.min_zoom = "auto";
    });
    window.run();
    QTimer poll;
    const fs::path dir = path_from_text(folder.toStdString());
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!fs::exists(dir / "c.osm.gz")) return;
        poll.stop();
        std::printf("closed with %d job running\n", window.workers_running());
        if (is_map(dir / "a.map") && is_map(dir / "b.map") && !fs::exists(dir / "a.osm") &&
            !fs::exists(dir / "b.osm") && fs::exists(dir / "b_theme.xml") &&
            slurp(dir / "a_theme.xml") != "earlier a_theme.xml")
            std::printf("a and b converted\n");
        std::fflush(stdout);
        window.close();
    });
    poll.start(20);
    const int exit_code = qapp.exec();
    return leave_program(window, exit_code);
}

// The program's own ending in the built-in map step, in a child: 파일 1개
// (a.shp) or 폴더 전체 with 지도 1개로 (merged.map in the folder), MAP 작성 내장,
// 중간파일 유지 off, no memory for the writer so that its data waits on disk
// and its tiles are read back one at a time; the window is closed once the
// tiles are being written: the bucket folder and the map's temporary file
// stand beside the map.
static int close_while_mapping(int argc, char** argv, const QString& folder, bool one_map) {
    QApplication qapp(argc, argv);
    const fs::path dir = path_from_text(folder.toStdString());
    const fs::path map = dir / (one_map ? "merged.map" : "a.map");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->save_files.push_back(qpath(map));
    App window(project_environment(), dialogs);
    window.show();
    window.form()->edit([&](RawRunInput& v) {
        v.engine = "native";
        v.keep_intermediate = false;
        v.epsg = "5186";
        v.name_field = "NAME";
        v.map_memory_mb = "0";
        v.batch_mode = one_map;
        if (one_map)
            v.folder = folder.toStdString();
        else
            v.shp_path = path_text(dir / "a.shp");
    });
    if (one_map) part<QCheckBox>(window, "one_map_check")->click();
    window.run();
    const std::string prefix = file_name(map) + ".tmp";
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        bool buckets = false, temp_map = false;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string name = file_name(e.path());
            if (name.rfind(prefix, 0) != 0) continue;
            if (name.rfind(prefix + "-tiles", 0) == 0)
                buckets = buckets || e.is_directory(ec);
            else
                temp_map = temp_map || e.is_regular_file(ec);
        }
        if (buckets && temp_map) {
            poll.stop();
            std::printf("closed while the tiles were written, %d job running\n",
                        window.workers_running());
            std::fflush(stdout);
            window.close();
        } else if (window.workers_running() == 0) {
            poll.stop();
            std::printf("the run ended before its tiles were seen\n");
            std::fflush(stdout);
            qapp.exit(1);
        }
    });
    poll.start(2);
    const int exit_code = qapp.exec();
    return leave_program(window, exit_code);
}

int main(int argc, char** argv) {
    const QString folder = qEnvironmentVariable("TAVRO_CLOSE_WHILE_RUNNING");
    if (!folder.isEmpty()) return close_while_running(argc, argv, folder);
    const QString mapping = qEnvironmentVariable("TAVRO_CLOSE_WHILE_MAPPING");
    if (!mapping.isEmpty())
        return close_while_mapping(argc, argv, mapping,
                                   qEnvironmentVariable("TAVRO_CLOSE_WHILE_MAPPING_ONE_MAP") == "1");
    QApplication app(argc, argv);
    RunTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

// Asked to close during a run, and the run ends while the question is open:
// the question goes, the run's closing box follows it, nothing is undone and
// the window stays.
void RunTest::closeQuestionGoesWhenTheJobEndsUnderIt() {
    if (osmosis_missing_on_windows(env_))
        QSKIP(NEEDS_A_LASTING_CONVERSION);
    TempDir tmp;
    write_seoul_squares(tmp / "a.shp", 1);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(env_, dialogs);
    app.show();
    int ended = 0;
    app.end_jobs = [&] { ++ended; };
    app.form()->edit([&](RawRunInput& v) {
        v.batch_mode = false;
        v.shp_path = path_text(tmp / "a.shp");
    });
    app.run();
    QTRY_VERIFY(action_buttons_disabled(app));
    size_t boxes_under_question = 99;
    dialogs->while_question = [&](const ScriptedDialogs::Call&) {
        QTRY_VERIFY_WITH_TIMEOUT(dialogs->dismissed == 1, 60000);
        boxes_under_question = dialogs->boxes().size();
    };
    QVERIFY(!app.close());
    QVERIFY(app.isVisible());
    QCOMPARE(boxes_under_question, size_t(0));
    QTRY_COMPARE(dialogs->boxes().size(), size_t(1));
    QCOMPARE(dialogs->calls.front().kind, QString("question"));
    QCOMPARE(dialogs->boxes()[0].title, QString("완료"));
    QCOMPARE(ended, 0);
    QVERIFY(is_map(tmp / "a.map"));
    QTRY_VERIFY(action_buttons_enabled(app));
    dialogs->while_question = nullptr;
    QVERIFY(app.close());
    QCOMPARE(dialogs->calls.size(), size_t(2));  // no second question
}

// A merge started from the menu during a conversion shows on a line of its
// own: the conversion's line stays, and each count agrees with its log.
void RunTest::aMergeDuringAConversionHasItsOwnProgressLine() {
    if (osmosis_missing_on_windows(env_))
        QSKIP(NEEDS_A_LASTING_CONVERSION);
    TempDir tmp;
    write_seoul_squares(tmp / "a.shp", 1);
    fs::create_directories(tmp / "osm");
    spit(tmp / "osm" / "x.osm", "<osm version=\"0.6\"><node id=\"1\" lat=\"37.5\" lon=\"127.0\"/></osm>");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(env_, dialogs);
    app.show();
    struct Seen {
        QString title, main_status, main_count;
        QStringList line_status, line_count;
    };
    std::vector<Seen> seen;
    dialogs->while_open = [&](const ScriptedDialogs::Call& c) {
        Seen s{c.title, part<QLabel>(app, "big_file_label")->text(),
               part<QLabel>(app, "progress_text")->text(), {}, {}};
        for (QLabel* l : app.findChildren<QLabel*>("job_status")) s.line_status << l->text();
        for (QLabel* l : app.findChildren<QLabel*>("job_progress_text")) s.line_count << l->text();
        seen.push_back(s);
    };
    app.form()->edit([&](RawRunInput& v) { v.folder = path_text(tmp.path()); });
    app.run();
    QTRY_VERIFY(action_buttons_disabled(app));
    QTRY_VERIFY(part<QLabel>(app, "big_file_label")->text().startsWith("a.shp"));
    dialogs->folders = {qpath(tmp / "osm")};
    dialogs->answers = {true};
    dialogs->save_files = {qpath(tmp / "osm" / "merged.osm")};
    part<QAction>(app, "merge_osm_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() == 2, JOB_TIMEOUT_MS);
    // The merge ended first, on its own line; the conversion's went on.
    QCOMPARE(seen[0].title, QString("완료"));
    QCOMPARE(seen[0].line_status, QStringList{"(완료)"});
    QCOMPARE(seen[0].line_count, QStringList{"1 / 1"});
    QVERIFY2(seen[0].main_status.startsWith("a.shp"), qPrintable(seen[0].main_status));
    QCOMPARE(seen[0].main_count, QString("0 / 1"));
    // Then the conversion's box, the merge's line gone.
    QVERIFY(seen[1].line_status.isEmpty());
    QCOMPARE(seen[1].main_status, QString("(완료)"));
    QCOMPARE(seen[1].main_count, QString("1 / 1"));
    QTRY_VERIFY(action_buttons_enabled(app));
    QVERIFY(app.findChildren<QLabel*>("job_status").isEmpty());
}

#include "run_test.moc"

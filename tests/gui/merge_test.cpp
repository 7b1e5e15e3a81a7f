// The two merge commands from the window: their dialogs, and the real merge
// and map jobs they start.
#include <QtTest>

#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// Drives the merge-only and merge-to-map commands of a real App whose dialogs are answered by a
// script. Each test builds a Window, which fills a temporary folder with two OSM files and waits
// for the start-up log, queues replies with answer(), and then starts a command by button or menu
// method. The dialogs run within that call, so a command that ends early is checked as soon as it
// returns. A test that starts a job must first wait in job_ended(), and only then read the boxes,
// labels, log lines and output files.
constexpr int JOB_TIMEOUT_MS = 180000;

// A small OSM file near Seoul: two named nodes and a way between them.
std::string osm_xml(double lat, double lon) {
    // std::to_string writes six decimals, so 37.56 becomes "37.560000". The second node lies 0.01
    // degrees north and east of the first. The ids are fixed, so two files made here share ids 1,
    // 2 and 5 at different places.
    const std::string a = std::to_string(lat), b = std::to_string(lon);
    const std::string c = std::to_string(lat + 0.01), d = std::to_string(lon + 0.01);
    return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"t\">\n"
           " <node id=\"1\" lat=\"" +
           a + "\" lon=\"" + b +
           "\"><tag k=\"name\" v=\"가\"/></node>\n"
           " <node id=\"2\" lat=\"" +
           c + "\" lon=\"" + d +
           "\"/>\n"
           " <way id=\"5\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"path\"/></way>\n"
           "</osm>\n";
}

// Members are built in this order and destroyed in reverse: dialogs must exist before app takes
// it, and tmp outlives the app that works in its folder.
struct Window {
    TempDir tmp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    App app{project_environment(), dialogs};
    std::vector<ScriptedDialogs::Call> boxes;

    Window() {
        fs::create_directories(tmp / "in/sub");
        spit(tmp / "in/a.osm", osm_xml(37.56, 126.97));
        spit(tmp / "in/sub/b.osm", osm_xml(37.58, 126.99));
        // Tests index boxes from the first one a job shows, so boxes[0] is expected to be the end
        // message, not the choosers or the question before it.
        dialogs->while_open = [this](const ScriptedDialogs::Call& c) { boxes.push_back(c); };
        // new_lines() cuts the log by position, so every start-up line must have arrived before a
        // command adds its own.
        QTRY_COMPARE(log_lines(app).size(), startup_lines(project_environment()));
    }
    QString in() const { return qpath(tmp / "in"); }
    // Replaces whatever replies were queued before, so call it anew before each command. An empty
    // folder or save path stands for a cancelled chooser.
    void answer(const QString& folder, bool subfolders, const QString& save) {
        dialogs->folders = {folder};
        dialogs->answers = {subfolders};
        dialogs->save_files = {save};
    }
    // boxes_expected counts all boxes since the Window was built, so a second job in the same
    // Window waits for 2. The long timeout covers the merge itself; the second wait uses Qt's
    // short default, and lets the worker finish and the UI queue drain so that labels and log are
    // final.
    bool job_ended(size_t boxes_expected) {
        return QTest::qWaitFor([&] { return boxes.size() >= boxes_expected; }, JOB_TIMEOUT_MS) &&
               QTest::qWaitFor([&] { return app.workers_running() == 0 && app.uiq->empty(); });
    }
    QStringList new_lines() const {
        return log_lines(app).mid(startup_lines(project_environment()));
    }
};

}  // namespace

// Qt Test calls a slot's _data partner first, then runs the slot once per row, so each row gets a
// fresh Window.
class MergeTest : public QObject {
    Q_OBJECT

private slots:
    void dialogsOfEachCommand_data();
    void dialogsOfEachCommand();
    void mergeOnlyWritesTheChosenFile();
    void commandEndsEarly_data();
    void commandEndsEarly();
    void mapCommandWritesMapBesideItsIntermediates();
};

void MergeTest::dialogsOfEachCommand_data() {
    QTest::addColumn<bool>("to_map");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("save_title");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("filter");
    QTest::newRow("merge only") << false << "하위폴더까지 포함해서 병합할까요?"
                                << "병합 결과 저장(merged.osm)"
                                << "merged.osm"
                                << "osm"
                                << "OSM (*.osm)";
    QTest::newRow("merge to map") << true << "하위폴더까지 포함해서 merged.map을 만들까요?"
                                  << "MAP 저장(merged.map)"
                                  << "merged.map"
                                  << "map"
                                  << "MAP (*.map)";
}

void MergeTest::dialogsOfEachCommand() {
    QFETCH(bool, to_map);
    QFETCH(QString, question);
    QFETCH(QString, save_title);
    QFETCH(QString, proposed);
    QFETCH(QString, suffix);
    QFETCH(QString, filter);
    Window w;
    w.answer(w.in(), true, QString());  // the save chooser is cancelled
    QTest::mouseClick(to_map ? part<QPushButton>(w.app, "osm_map_btn")
                             : part<QPushButton>(w.app, "osm_merge_btn"),
                      Qt::LeftButton);

    const auto& calls = w.dialogs->calls;
    // Folder chooser, subfolder question and save chooser make three; a box after the cancelled
    // save would be a fourth.
    QCOMPARE(calls.size(), size_t(3));
    QCOMPARE(calls[0].title, QString("OSM(.osm/.osm.gz) 폴더 선택"));
    QCOMPARE(calls[1].kind, QString("question"));
    QCOMPARE(calls[1].title, QString("하위폴더"));
    QCOMPARE(calls[1].text, question);
    const SaveFileRequest& save = w.dialogs->save_requests.at(0);
    QCOMPARE(save.title, save_title);
    QCOMPARE(save.start_dir, w.in());
    QCOMPARE(save.proposed_name, proposed);
    QCOMPARE(save.default_suffix, suffix);
    QCOMPARE(save.filter, filter);
    QCOMPARE(w.app.workers_running(), 0);
}

void MergeTest::mergeOnlyWritesTheChosenFile() {
    Window w;
    // The result goes into the input folder on purpose, so that the second run below finds it
    // among its candidates.
    const QString out = qpath(w.tmp / "in" / "merged.osm");
    // The window's own subfolder box does not matter; the answer does.
    w.app.form()->edit([](RawRunInput& v) { v.include_subfolders = false; });
    w.answer(w.in(), true, out);
    w.app.menu_merge_osm_only();
    QVERIFY(w.job_ended(1));
    QCOMPARE(w.boxes[0].kind, QString("information"));
    QCOMPARE(w.boxes[0].text, "병합 완료!\n" + out);
    // value(0) gives an empty string when nothing was logged, so the comparison fails instead of
    // reading out of range.
    QCOMPARE(w.new_lines().value(0), "[INFO] OSM 병합 시작: " + w.in() + " (files=2)");
    QCOMPARE(part<QLabel>(w.app, "big_file_label")->text(), QString("(완료)"));
    QCOMPARE(part<QLabel>(w.app, "progress_text")->text(), QString("2 / 2"));
    QVERIFY(slurp(w.tmp / "in/merged.osm").find("<osm") != std::string::npos);

    // Again, without subfolders: the earlier result is not an input of its
    // own run.
    w.answer(w.in(), false, out);
    // The folder itself now holds a.osm and merged.osm. The output is skipped and sub/b.osm is not
    // visited, which leaves files=1.
    w.app.menu_merge_osm_only();
    QVERIFY(w.job_ended(2));
    QCOMPARE(w.boxes[1].text, "병합 완료!\n" + out);
    const QStringList starts = w.new_lines().filter("[INFO] OSM 병합 시작: ");
    QCOMPARE(starts, QStringList({"[INFO] OSM 병합 시작: " + w.in() + " (files=2)",
                                  "[INFO] OSM 병합 시작: " + w.in() + " (files=1)"}));
    // Keeps the lines that hold both the output path and the skip mark, over both runs together.
    QCOMPARE(w.new_lines().filter(out).filter("[SKIP] ").size(), 1);
    QVERIFY(action_buttons_enabled(w.app));
}

void MergeTest::commandEndsEarly_data() {
    QTest::addColumn<bool>("to_map");
    QTest::addColumn<QString>("folder");  // relative to the temp folder; "" cancels
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QString>("save");  // relative; "" cancels
    QTest::addColumn<QString>("margin");
    // Counts choosers, question and boxes alike. A folder without OSM files gives 3 because the
    // warning comes in place of the save chooser; a bad margin gives 4, as it is reported after
    // the save path is chosen.
    QTest::addColumn<int>("dialogs_used");
    QTest::addColumn<QString>("warning");  // "" for none

    const QString none = "선택한 폴더에 .osm 또는 .osm.gz 파일이 없습니다.";
    QTest::newRow("folder cancelled") << false << "" << true << ""
                                      << "0.001" << 1 << "";
    QTest::newRow("no OSM files") << false << "empty" << true << ""
                                  << "0.001" << 3 << none;
    // The answer to the subfolder question decides how a missing folder ends: walked, it counts as
    // having no files and warns; listed, the command stops after the question without a box.
    QTest::newRow("missing folder, walked") << true << "missing" << true << ""
                                            << "0.001" << 3 << none;
    QTest::newRow("missing folder, listed") << true << "missing" << false << ""
                                            << "0.001" << 2 << "";
    QTest::newRow("save cancelled") << true << "in" << true << ""
                                    << "0.001" << 3 << "";
    // A margin that is no usable number ends the command with a box.
    QTest::newRow("margin not a number") << true << "in" << true << "in/x.map"
                                         << "abc" << 4 << "";
    QTest::newRow("margin empty") << true << "in" << true << "in/x.map"
                                  << "" << 4 << "";
    QTest::newRow("margin negative") << true << "in" << true << "in/x.map"
                                     << "-1" << 4 << "";
}

void MergeTest::commandEndsEarly() {
    QFETCH(bool, to_map);
    QFETCH(QString, folder);
    QFETCH(bool, subfolders);
    QFETCH(QString, save);
    QFETCH(QString, margin);
    QFETCH(int, dialogs_used);
    QFETCH(QString, warning);
    Window w;
    fs::create_directories(w.tmp / "empty");
    // The empty case needs its own branch: joined to the temporary folder, it would name that
    // folder instead of cancelling.
    auto in_tmp = [&](const QString& rel) {
        return rel.isEmpty() ? QString() : qpath(w.tmp / rel.toStdString());
    };
    w.answer(in_tmp(folder), subfolders, in_tmp(save));
    w.app.form()->edit([&](RawRunInput& v) { v.margin = margin.toStdString(); });
    to_map ? w.app.menu_merge_osm_to_map() : w.app.menu_merge_osm_only();

    const auto& calls = w.dialogs->calls;
    QCOMPARE(int(calls.size()), dialogs_used);
    // Among the rows, only the margin ones pair the map command with a save path, so this picks
    // them out without another column.
    const bool bad_margin = to_map && !save.isEmpty();
    if (bad_margin) {
        QCOMPARE(calls.back().kind, QString("error"));
        QCOMPARE(calls.back().title, QString("확인"));
        QVERIFY(calls.back().text.startsWith("bbox margin은 "));
    } else if (warning.isEmpty()) {
        QVERIFY(w.dialogs->boxes().empty());
    } else {
        QCOMPARE(calls.back().kind, QString("warning"));
        QCOMPARE(calls.back().title, QString("없음"));
        QCOMPARE(calls.back().text, warning);
    }
    QCOMPARE(w.app.workers_running(), 0);
    // Log lines reach the window through the event loop, so an immediate check for an empty log
    // could pass before a late line appears.
    QTest::qWait(150);
    QVERIFY(w.new_lines().isEmpty());
    QVERIFY(action_buttons_enabled(w.app));
    QVERIFY(!fs::exists(w.tmp / "in/x.map"));
}

void MergeTest::mapCommandWritesMapBesideItsIntermediates() {
    Window w;
    w.app.form()->edit([](RawRunInput& v) {
        v.keep_intermediate = false;  // not the map command's concern
        // The blanks around the number must not stop the command, unlike the unusable margins in
        // commandEndsEarly().
        v.margin = " 0.01 ";
    });
    w.answer(w.in(), true, qpath(w.tmp / "in" / "my.map"));
    QTest::mouseClick(part<QPushButton>(w.app, "osm_map_btn"), Qt::LeftButton);
    QVERIFY(w.job_ended(1));

    const QString map = qpath(w.tmp / "in" / "my.map");
    // The intermediates take the map's base name and folder: my.map gives my.osm and, with
    // Osmosis, my.osm.gz.
    const QString osm = qpath(w.tmp / "in" / "my.osm");
    const QString gz = qpath(w.tmp / "in" / "my.osm.gz");
    QCOMPARE(w.boxes[0].title, QString("완료"));
    // Osmosis reads the .osm.gz; the built-in writer (Windows without
    // Osmosis) reads the document itself.
    const bool osmosis = !project_environment().OSMOSIS_BAT.empty();
    QCOMPARE(w.boxes[0].text,
             "완료!\n" + map + "\n\n(중간파일)\n" + osm + (osmosis ? "\n" + gz : QString()));
    // The count agrees with the start line's files=2.
    QCOMPARE(part<QLabel>(w.app, "progress_text")->text(), QString("2 / 2"));
    QCOMPARE(part<QLabel>(w.app, "big_file_label")->text(), QString("(완료)"));
    // rfind with position 0 can match only at the start, so this tests that the file begins with
    // the mapsforge signature.
    QVERIFY(slurp(w.tmp / "in/my.map").rfind("mapsforge binary OSM", 0) == 0);
    // my.osm must remain although keep_intermediate is false; the .gz must exist exactly when
    // Osmosis is configured.
    QVERIFY(fs::exists(w.tmp / "in/my.osm") && fs::exists(w.tmp / "in/my.osm.gz") == osmosis);
    const QStringList lines = w.new_lines();
    QCOMPARE(lines.value(0), "[INFO] OSM→MAP 시작: " + w.in() + " (files=2)");
    // contains() matches a whole line, wherever it stands among the job's other output.
    QVERIFY(lines.contains("[OK] MAP 생성: " + map));
    QVERIFY(action_buttons_enabled(w.app));
}

QTEST_MAIN(MergeTest)
#include "merge_test.moc"

// The window's flows over and over, as a user's long session with it: runs of
// single files, a folder run, select-all and copy in the log, the folder
// chooser (Qt's own dialog, opened and cancelled), and a 지도 1개로 run of
// three layers, with the built-in writer, its data now in memory and now
// waiting on disk in bands, and the preview drawn on its threads after every
// run. Every run must end in its closing box with maps that read back.
//
// Bounded in time: TAVRO_SOAK_SECONDS (default 20) after the first round, so
// CI stays fast; set it higher for a long soak under a heap checker
// (AddressSanitizer: ./test.sh --sanitize -R soak_test; Wine's heap checks:
// WINEDEBUG=warn+heap, as the Windows lane does), and Qt Test's own limit of
// 300 s per test with it (QTEST_FUNCTION_TIMEOUT, in milliseconds). The
// rounds done are printed.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include "app/gui/preview_panel.hpp"
#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

constexpr int RUN_TIMEOUT_MS = 300000;

// Boxes and the save chooser answered by the script; the folder chooser is
// Qt's own dialog, cancelled once it shows.
class SoakDialogs : public ScriptedDialogs {
public:
    QString choose_folder(QWidget* parent, const QString& title,
                          const QString& start_dir) override {
        calls.push_back({"folder", title, {}, start_dir});
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                shown_in << dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        cancel.start(50);
        return QtDialogs().choose_folder(parent, title, start_dir);
    }
    QStringList shown_in;  // where each folder chooser opened
};

bool reads_as_map(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && slurp(p).rfind("mapsforge binary OSM", 0) == 0;
}

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void windowFlowsOverAndOver();

private:
    // Starts a run and waits for its closing box; the box must say 완료.
    void run_once(App& app, SoakDialogs& dialogs);
};

void SoakTest::run_once(App& app, SoakDialogs& dialogs) {
    const size_t before = dialogs.boxes().size();
    QTest::mouseClick(part<QPushButton>(app, "run_btn"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialogs.boxes().size() > before && app.workers_running() == 0 &&
                                 action_buttons_enabled(app),
                             RUN_TIMEOUT_MS);
    const ScriptedDialogs::Call box = dialogs.boxes().back();
    QVERIFY2(box.kind == "information" && box.title == "완료",
             qPrintable(box.kind + ": " + box.text + "\n" +
                        log_lines(app).filter(QRegularExpression("^\\[(WARN|ERROR)\\] ")).join('\n')));
}

void SoakTest::windowFlowsOverAndOver() {
    const int seconds = qEnvironmentVariableIsSet("TAVRO_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("TAVRO_SOAK_SECONDS")
                            : 20;
    // Qt's own file dialog everywhere, so the test can close it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    TempDir tmp;
    const fs::path layers = tmp / "지도 작업/layers";
    fs::create_directories(layers);
    write_seoul_districts(layers / "a_구경계.shp");
    write_parcel_block(layers / "b_필지.shp", 198000, 548000, 50, 40, "b");
    write_parcel_block(layers / "c_필지.shp", 203000, 553000, 40, 50, "c");
    const fs::path one_map = tmp / "지도 작업/all.map";

    auto dialogs = std::make_shared<SoakDialogs>();
    App app(project_environment(), dialogs);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    auto* log = part<QPlainTextEdit>(app, "log");
    auto* panel = part<PreviewPanel>(app, "preview_panel");
    app.form()->edit([](RawRunInput& v) {
        v.engine = "native";
        v.epsg = "5186";
    });

    QElapsedTimer clock;
    clock.start();
    int rounds = 0, runs = 0, maps = 0, choosers = 0;
    while (rounds == 0 || clock.elapsed() < seconds * 1000LL) {
        // Intermediates kept and not; the writer's data in memory and on disk.
        app.form()->edit([&](RawRunInput& v) {
            v.keep_intermediate = rounds % 2 == 0;
            v.map_memory_mb = rounds % 2 == 0 ? "" : "0";
        });

        QTest::mouseClick(part<QRadioButton>(app, "single_radio"), Qt::LeftButton);
        for (const char* name : {"a_구경계", "b_필지", "c_필지"}) {
            // Chosen with 선택: the columns are read and a name column picked.
            dialogs->open_files.push_back(qpath(layers / (std::string(name) + ".shp")));
            app.pick_shp();
            run_once(app, *dialogs);
            if (QTest::currentTestFailed()) return;
            ++runs;
            QVERIFY(reads_as_map(layers / (std::string(name) + ".map")));
            ++maps;
        }

        QTest::mouseClick(part<QRadioButton>(app, "batch_radio"), Qt::LeftButton);
        // The layers name their polygons in different columns: the first.
        app.form()->edit([&](RawRunInput& v) {
            v.folder = path_text(layers);
            v.name_field.clear();
        });
        run_once(app, *dialogs);
        if (QTest::currentTestFailed()) return;
        ++runs;

        log->setFocus();
        QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(log->textCursor().selectedText().size(), log->document()->characterCount() - 1);
        QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->text().endsWith(log->toPlainText().right(200)));

        for (int i = 0; i < 2; ++i) app.pick_folder();
        choosers += 2;
        QCOMPARE(settings(app).folder, path_text(layers));

        QCheckBox* one = part<QCheckBox>(app, "one_map_check");
        one->setChecked(true);
        dialogs->save_files.push_back(qpath(one_map));
        run_once(app, *dialogs);
        if (QTest::currentTestFailed()) return;
        ++runs;
        QVERIFY2(dialogs->boxes().back().text.contains("(3개 파일)"),
                 qPrintable(dialogs->boxes().back().text));
        QVERIFY(reads_as_map(one_map));
        ++maps;
        one->setChecked(false);
        // The preview, drawn on its threads, frames the one map.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->busy() && panel->data() &&
                                     panel->data()->result_map == one_map,
                                 RUN_TIMEOUT_MS);
        ++rounds;
    }
    QCOMPARE(dialogs->shown_in.size(), qsizetype(choosers));
    for (const QString& where : dialogs->shown_in)
        QCOMPARE(QDir::toNativeSeparators(where), QDir::toNativeSeparators(qpath(layers)));
    qInfo("soak: %d rounds, %d runs, %d maps read back, %d folder choosers in %.1f s", rounds,
          runs, maps, choosers, clock.elapsed() / 1000.0);
}

QTEST_MAIN(SoakTest)
#include "soak_test.moc"

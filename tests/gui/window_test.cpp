// The main window without conversions: start-up, defaults, the mode switch,
// the log, drops and the menu.
#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <QtTest>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "app/gui/qt_translation.hpp"
#include "conversion/splitting.hpp"
#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// A fixed environment so the start-up lines can be checked to the letter.
RunEnvironment fixed_environment(const fs::path& root, bool with_osmosis) {
    RunEnvironment env;
    env.RUNTIME_DIR = root / "bin";
    env.PROJECT_ROOT = root;
    env.TOOLS_DIR = root / "tools";
    if (with_osmosis) env.OSMOSIS_BAT = launcher_path(env.TOOLS_DIR);
    return env;
}

// Every field of a run's raw settings, one line each, for a comparison
// that names the field that differs.
QStringList described(const RawRunInput& v) {
    const auto yes = [](bool b) { return QString(b ? "yes" : "no"); };
    return {"batch_mode " + yes(v.batch_mode),
            "include_subfolders " + yes(v.include_subfolders),
            "folder " + QString::fromStdString(v.folder),
            "shp_path " + QString::fromStdString(v.shp_path),
            "epsg " + QString::fromStdString(v.epsg),
            "encoding " + QString::fromStdString(v.encoding),
            "name_field " + QString::fromStdString(v.name_field),
            "name_field_auto " + yes(v.name_field_auto),
            "center_method " + QString::fromStdString(v.center_method),
            "keep_intermediate " + yes(v.keep_intermediate),
            "skip_null " + yes(v.skip_null),
            "margin " + QString::fromStdString(v.margin),
            "min_zoom " + QString::fromStdString(v.min_zoom),
            "engine " + QString::fromStdString(v.engine),
            "one_map " + QString::fromStdString(v.one_map),
            "map_memory_mb " + QString::fromStdString(v.map_memory_mb)};
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void startupLogAndDefaults_data();
    void startupLogAndDefaults();
    void modeSwitch();
    void formGivesBackTheValueItTook_data();
    void formGivesBackTheValueItTook();
    void logAppendsAfterUserText();
    void invalidMarginStartsNothing();
    void dropChoosesModeAndLoadsColumns();
    void menuEntries();
    void choicesOpenOnAClickAnywhere();
    void qtTextsInKorean();
    void closingDuringAJobAsksFirst();
    void everyControlStaysWhole();
    void minimumSizeFollowsTheControls();
    void keyboardGoesThroughTheWindowInReadingOrder();
    void choicesThatMeanNothingHereAreOff();
};

void WindowTest::startupLogAndDefaults_data() {
    QTest::addColumn<bool>("with_osmosis");
    QTest::newRow("launcher found") << true;
    QTest::newRow("no launcher") << false;
}

void WindowTest::startupLogAndDefaults() {
    QFETCH(bool, with_osmosis);
    TempDir tmp;
    const RunEnvironment env = fixed_environment(tmp.path(), with_osmosis);
    App app(env, std::make_shared<ScriptedDialogs>());
    app.show();

    const QString root = qpath(tmp.path());
    const QString engine = QString::fromStdString(geometry_engine_name()) + ": " +
                           (geometry_engine_available() ? "OK" : "(NOT FOUND)");
    QStringList expected{
        QString("[INFO] ") + QString::fromUtf8(APP_TITLE),
        "[INFO] Runtime dir: " + qpath(env.RUNTIME_DIR),
        "[INFO] Project root: " + root,
        "[INFO] Osmosis: " + (with_osmosis ? qpath(env.OSMOSIS_BAT) : QString("(NOT FOUND)")),
        "[INFO] " + engine,
        "[INFO] MAP 생성: 항상 ON",
        "[INFO] Help file: " + qpath(env.RUNTIME_DIR / "help.txt"),
    };
    // Without Osmosis the built-in writer is chosen, and the log says so.
    if (!with_osmosis) expected << "[AUTO] MAP 작성: 내장 (osmosis 없음)";
    QVERIFY(log_lines(app).isEmpty());  // queued, shown only by the first drain
    QTRY_COMPARE(log_lines(app), expected);

    QCOMPARE(app.windowTitle(), QString::fromUtf8("TAVRO SHP Tool (SHP→MAP + OSM 병합) v5.4"));
    // The program's own icon in every size drawn for it, the small one on
    // whole pixels: its label point is solid at 16 px as at 256.
    QList<int> icon_sizes;
    for (const QSize& s : app.windowIcon().availableSizes()) icon_sizes << s.width();
    std::sort(icon_sizes.begin(), icon_sizes.end());
    QCOMPARE(icon_sizes, (QList<int>{16, 24, 32, 48, 64, 128, 256}));
    const QRgb point = qRgb(0xe4, 0x57, 0x2e);
    QCOMPARE(app.windowIcon().pixmap(16, 16).toImage().pixel(7, 8), point);
    QCOMPARE(app.windowIcon().pixmap(256, 256).toImage().pixel(128, 148), point);
    // Room for the preview: 1100 x 800 where the screen allows, its frame
    // included.
    QCOMPARE(app.geometry(),
             initial_window_geometry(app.screen()->availableGeometry(), EXPECTED_WINDOW_FRAME,
                                     app.minimumSize()));
    QCOMPARE(initial_window_size(QSize(1920, 1040)), QSize(1100, 800));
    QCOMPARE(initial_window_size(QSize(1024, 728)), QSize(1024, 728));
    QCOMPARE(initial_window_size(QSize(800, 560)), QSize(860, 640));
    // Never below 860 x 640, nor below what the controls need.
    QCOMPARE(app.minimumSize(), app.minimumSizeHint().expandedTo(QSize(860, 640)));
    QVERIFY(app.font().families().startsWith("Malgun Gothic"));

    // 자동: each file's own system and encoding.
    QCOMPARE(described(settings(app)), described([&] {
                 RawRunInput v;
                 v.epsg = "auto";
                 v.encoding = "auto";
                 v.engine = with_osmosis ? "osmosis" : "native";
                 return v;
             }()));
    QCOMPARE(part<QComboBox>(app, "dbf_combo")->currentText(), QString("자동"));
    QCOMPARE(part<QCheckBox>(app, "skip_null_check")->text(), QString("빈 도형 건너뛰기"));
    QCOMPARE(part<QComboBox>(app, "engine_combo")->currentText(),
             QString::fromUtf8(with_osmosis ? "Osmosis" : "내장"));
    QCOMPARE(part<QComboBox>(app, "engine_combo")->count(), 2);
    QVERIFY(app.form()->column_names().isEmpty());

    QStringList epsg_items;
    for (int i = 0; i < part<QComboBox>(app, "epsg_combo")->count(); ++i)
        epsg_items << part<QComboBox>(app, "epsg_combo")->itemText(i);
    // Each code with its short Korean name, the number first.
    QCOMPARE(epsg_items, QStringList({"자동", "5179 UTM-K(GRS80)", "5185 서부원점(GRS80)",
                                      "5186 중부원점(GRS80)", "5187 동부원점(GRS80)",
                                      "5188 동해원점(GRS80)", "5181 중부원점(GRS80, 50만)",
                                      "5173 보정 서부원점(Bessel)", "5174 보정 중부원점(Bessel)",
                                      "5175 보정 제주원점(Bessel)", "5176 보정 동부원점(Bessel)",
                                      "32652 UTM 52N(WGS84)", "4326 경위도(WGS84)"}));
    QCOMPARE(part<QComboBox>(app, "epsg_combo")->currentText(), QString("자동"));
    QCOMPARE(part<QComboBox>(app, "field_combo")->count(), 0);
    QCOMPARE(part<QLabel>(app, "big_file_label")->text(), QString("(대기 중)"));
    QCOMPARE(part<QProgressBar>(app, "progress")->maximum(), 1);
    QCOMPARE(part<QProgressBar>(app, "progress")->value(), 0);
    QCOMPARE(part<QLabel>(app, "progress_text")->text(), QString("0 / 0"));
    QCOMPARE(part<QLabel>(app, "link_label")->text(), QString("tavro.kr"));
    QVERIFY(action_buttons_enabled(app));

    // Folder mode by default: the file row is off.
    QVERIFY(part<QLineEdit>(app, "folder_entry")->isEnabled() &&
            part<QPushButton>(app, "folder_btn")->isEnabled());
    QVERIFY(!part<QLineEdit>(app, "file_entry")->isEnabled() &&
            !part<QPushButton>(app, "file_btn")->isEnabled());
}

void WindowTest::modeSwitch() {
    TempDir tmp;
    App app(fixed_environment(tmp.path(), false), std::make_shared<ScriptedDialogs>());
    app.show();

    QTest::mouseClick(part<QRadioButton>(app, "single_radio"), Qt::LeftButton);
    QVERIFY(!settings(app).batch_mode);
    QVERIFY(!part<QLineEdit>(app, "folder_entry")->isEnabled() &&
            !part<QPushButton>(app, "folder_btn")->isEnabled());
    QVERIFY(part<QLineEdit>(app, "file_entry")->isEnabled() &&
            part<QPushButton>(app, "file_btn")->isEnabled());

    // A mode set through the form's value applies to the rows as a click.
    app.form()->edit([](RawRunInput& v) { v.batch_mode = true; });
    QVERIFY(part<QLineEdit>(app, "folder_entry")->isEnabled() &&
            !part<QLineEdit>(app, "file_entry")->isEnabled());
    app.form()->edit([](RawRunInput& v) { v.batch_mode = false; });
    QVERIFY(part<QLineEdit>(app, "file_entry")->isEnabled());
    QTest::mouseClick(part<QRadioButton>(app, "batch_radio"), Qt::LeftButton);
    QVERIFY(part<QLineEdit>(app, "folder_entry")->isEnabled() &&
            part<QPushButton>(app, "folder_btn")->isEnabled());
    QVERIFY(!part<QLineEdit>(app, "file_entry")->isEnabled() &&
            !part<QPushButton>(app, "file_btn")->isEnabled());
    QVERIFY(part<QComboBox>(app, "epsg_combo")->isEnabled() &&
            part<QPushButton>(app, "run_btn")->isEnabled());
}

void WindowTest::formGivesBackTheValueItTook_data() {
    QTest::addColumn<bool>("outside_the_lists");
    QTest::newRow("one file, each list's own entries") << false;
    QTest::newRow("a folder, values no entry offers") << true;
}

// The form gives back the value it took, also what no entry offers (shown
// as it is, for the run to refuse or take) and what no control shows. Taking
// it reads nothing and applies none of the rules of a user's change: no log
// line, no name list, 지도 1개로 kept beside Osmosis. The mode's rows follow.
void WindowTest::formGivesBackTheValueItTook() {
    QFETCH(bool, outside_the_lists);
    TempDir tmp;
    fs::create_directories(tmp / "in");
    write_seoul_squares(tmp / "in/a.shp");
    App app(fixed_environment(tmp.path(), true), std::make_shared<ScriptedDialogs>());
    app.show();
    QTRY_COMPARE(log_lines(app).size(), 7);
    RawRunInput v;
    if (outside_the_lists) {
        v.include_subfolders = true;
        v.folder = " " + path_text(tmp / "in") + " ";
        v.shp_path = path_text(tmp / "in/a.shp");
        v.epsg = "5178";
        v.encoding = "euc-kr";
        v.name_field = "OLD_NAME";
        v.name_field_auto = true;
        v.center_method = "";
        v.keep_intermediate = false;
        v.skip_null = true;
        v.margin = "0,5";
        v.min_zoom = "22";
        v.engine = "osmosis";
        v.one_map = ONE_MAP_NAME;
        v.map_memory_mb = "64";
    } else {
        v.batch_mode = false;
        v.shp_path = path_text(tmp / "in/a.shp");
        v.encoding = "utf-8";
        v.name_field = "";
        v.center_method = "centroid";
        v.min_zoom = "auto";
        v.engine = "native";
    }
    app.form()->set_values(v);
    QCOMPARE(described(settings(app)), described(v));
    QCOMPARE(part<QLineEdit>(app, "folder_entry")->isEnabled(), v.batch_mode);
    QCOMPARE(part<QLineEdit>(app, "file_entry")->isEnabled(), !v.batch_mode);
    QCOMPARE(part<QCheckBox>(app, "one_map_check")->isChecked(), outside_the_lists);
    QTest::qWait(300);
    QCOMPARE(log_lines(app).size(), 7);
    QVERIFY(app.form()->column_names().isEmpty());
    // The same value again changes nothing.
    app.form()->set_values(settings(app));
    QCOMPARE(described(settings(app)), described(v));
}

void WindowTest::logAppendsAfterUserText() {
    TempDir tmp;
    App app(fixed_environment(tmp.path(), false), std::make_shared<ScriptedDialogs>());
    app.show();
    QTRY_COMPARE(log_lines(app).size(), 8);  // the start-up lines, without Osmosis
    app.clear_log();
    QCOMPARE(part<QPlainTextEdit>(app, "log")->toPlainText(), QString());

    // The log is the user's too: typed text stays, messages go to the end.
    QTest::keyClicks(part<QPlainTextEdit>(app, "log"), "memo");
    app.emit_log(LogLevel::Plain, "first");
    app.emit_log(LogLevel::Plain, "\n=== [1/2] a.shp ===");
    app.emit_log(LogLevel::Ok, "line");
    QTRY_COMPARE(part<QPlainTextEdit>(app, "log")->toPlainText(),
                 QString("memofirst\n\n=== [1/2] a.shp ===\n[OK] line\n"));
    QVERIFY(!part<QPlainTextEdit>(app, "log")->isReadOnly());
}

void WindowTest::invalidMarginStartsNothing() {
    // A margin that is not a usable number stops the click with a box that
    // says why; no job starts and the log stays as it was.
    TempDir tmp;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(fixed_environment(tmp.path(), false), dialogs);
    QTRY_COMPARE(log_lines(app).size(), 8);  // the start-up lines, without Osmosis
    const std::vector<std::pair<const char*, QString>> cases = {
        {"", "bbox margin은 숫자여야 합니다."},
        {"  ", "bbox margin은 숫자여야 합니다."},
        {"abc", "bbox margin은 숫자여야 합니다."},
        {"0,001", "bbox margin은 숫자여야 합니다."},
        {"-0.5", "bbox margin은 0 이상의 유한한 숫자여야 합니다: -0.5"},
        {"inf", "bbox margin은 0 이상의 유한한 숫자여야 합니다: inf"},
        {"nan", "bbox margin은 0 이상의 유한한 숫자여야 합니다: nan"},
    };
    for (const auto& [margin, text] : cases) {
        dialogs->calls.clear();
        app.form()->edit([&](RawRunInput& v) { v.margin = margin; });
        app.run();
        QCOMPARE(app.workers_running(), 0);
        QVERIFY(app.uiq->empty());
        QCOMPARE(int(dialogs->calls.size()), 1);
        QCOMPARE(dialogs->calls[0].kind, QString("error"));
        QCOMPARE(dialogs->calls[0].title, QString("확인"));
        QCOMPARE(dialogs->calls[0].text, text);
    }
    QTest::qWait(200);
    QCOMPARE(log_lines(app).size(), 8);
    QVERIFY(action_buttons_enabled(app));
}

void WindowTest::dropChoosesModeAndLoadsColumns() {
    TempDir tmp;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(fixed_environment(tmp.path(), false), dialogs);
    app.show();
    fs::create_directories(tmp / "layers");
    ShapefileSpecimen s;
    s.fields = {{"NAME", FieldKind::Text, 20}, {"CODE", FieldKind::Integer, 8}};
    s.records = {{square_cw(126.9, 37.5, 0.01)}};
    s.rows = {{"a", "1"}};
    write_shapefile(tmp / "layers/one.shp", s);
    spit(tmp / "notes.txt", "x");

    auto drop = [&](const fs::path& p) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(qpath(p))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&app, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent ev(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&app, &ev);
        return true;
    };

    QVERIFY(!drop(tmp / "notes.txt"));

    QVERIFY(drop(tmp / "layers/one.shp"));
    QVERIFY(!settings(app).batch_mode);
    QVERIFY(part<QLineEdit>(app, "file_entry")->isEnabled() &&
            !part<QLineEdit>(app, "folder_entry")->isEnabled());
    QCOMPARE(settings(app).shp_path, path_text(tmp / "layers" / "one.shp"));
    QCOMPARE(app.form()->column_names(), QStringList({"NAME", "CODE"}));
    QCOMPARE(settings(app).name_field, "NAME");

    app.form()->edit([](RawRunInput& v) { v.name_field = "CODE"; });
    QVERIFY(drop(tmp / "layers"));
    QVERIFY(settings(app).batch_mode);
    QVERIFY(part<QLineEdit>(app, "folder_entry")->isEnabled() &&
            !part<QLineEdit>(app, "file_entry")->isEnabled());
    QCOMPARE(settings(app).folder, path_text(tmp / "layers"));
    QCOMPARE(settings(app).name_field, "NAME");
    QTRY_VERIFY(log_lines(app).contains("[INFO] (샘플) DBF 컬럼: NAME, CODE"));
    QVERIFY(log_lines(app).contains("[INFO] DBF 컬럼 로드: NAME, CODE"));
    QVERIFY(dialogs->calls.empty());
}

void WindowTest::menuEntries() {
    TempDir tmp;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(fixed_environment(tmp.path(), false), dialogs);
    const QList<QAction*> menus = app.menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus[0]->text(), QString("도구"));
    QMenu* tools = menus[0]->menu();
    QVERIFY(!tools->isTearOffEnabled());
    QCOMPARE(tools->actions().size(), 4);
    QCOMPARE(tools->actions()[0]->text(), QString("OSM 병합 → merged.osm"));
    QCOMPARE(tools->actions()[1]->text(), QString("OSM 병합+MAP → merged.map"));
    QVERIFY(tools->actions()[2]->isSeparator());
    QCOMPARE(tools->actions()[3]->text(), QString("MAP 열기…"));

    // Each entry and each button opens its command's folder chooser; a cancel
    // ends the command there.
    tools->actions()[0]->trigger();
    tools->actions()[1]->trigger();
    QTest::mouseClick(part<QPushButton>(app, "osm_merge_btn"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>(app, "osm_map_btn"), Qt::LeftButton);
    QCOMPARE(dialogs->calls.size(), size_t(4));
    for (const auto& c : dialogs->calls) {
        QCOMPARE(c.kind, QString("folder"));
        QCOMPARE(c.title, QString("OSM(.osm/.osm.gz) 폴더 선택"));
    }
    // MAP 열기 asks for a .map file; a cancel shows nothing.
    tools->actions()[3]->trigger();
    QCOMPARE(dialogs->calls.size(), size_t(5));
    QCOMPARE(dialogs->calls[4].kind, QString("open"));
    QCOMPARE(dialogs->calls[4].title, QString("MAP 열기"));
    QCOMPARE(dialogs->calls[4].text, QString("MAP (*.map)"));
    QCOMPARE(app.workers_running(), 0);
}

// The three choices are not editable: a click on the text opens the list,
// and a value set from outside the list (a name column kept after a folder
// without columns) still shows and reads back.
void WindowTest::choicesOpenOnAClickAnywhere() {
    TempDir tmp;
    App app(fixed_environment(tmp.path(), false), std::make_shared<ScriptedDialogs>());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    for (const char* name : {"epsg_combo", "dbf_combo", "field_combo", "min_zoom_combo"}) {
        QComboBox* combo = part<QComboBox>(app, name);
        QVERIFY2(!combo->isEditable(), name);
        if (combo->count() == 0) continue;  // the name column before any load
        QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(8, combo->height() / 2));
        QTRY_VERIFY2(combo->view()->isVisible(), name);
        combo->hidePopup();
        QTRY_VERIFY(!combo->view()->isVisible());
    }
    app.form()->edit([](RawRunInput& v) { v.name_field = "OLD_NAME"; });
    QCOMPARE(settings(app).name_field, "OLD_NAME");
    QCOMPARE(part<QComboBox>(app, "field_combo")->placeholderText(), QString("OLD_NAME"));
    app.form()->edit([](RawRunInput& v) { v.epsg = "5179"; });
    QCOMPARE(part<QComboBox>(app, "epsg_combo")->currentText(), QString("5179 UTM-K(GRS80)"));
    QCOMPARE(settings(app).epsg, "5179");
    // A file's own code that the list does not offer joins it, named.
    app.form()->edit([](RawRunInput& v) { v.epsg = "5178"; });
    QCOMPARE(part<QComboBox>(app, "epsg_combo")->currentText(), QString("5178 UTM-K(Bessel)"));
    QCOMPARE(settings(app).epsg, "5178");
    // The display zoom reads as the command line's --min-zoom.
    QCOMPARE(settings(app).min_zoom, "default");
    QCOMPARE(part<QComboBox>(app, "min_zoom_combo")->currentText(), QString("기본"));
    for (const char* zoom : {"auto", "7", "default"}) {
        app.form()->edit([&](RawRunInput& v) { v.min_zoom = zoom; });
        QCOMPARE(settings(app).min_zoom, zoom);
    }
}

// Qt's own buttons and choosers speak Korean once its translation is in.
void WindowTest::qtTextsInKorean() {
    QVERIFY(install_qt_korean(*QCoreApplication::instance()));
    const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
    QVERIFY2(yes != QLatin1String("&Yes"), qPrintable(yes));
    QVERIFY(QCoreApplication::translate("QFileDialog", "Open") != QLatin1String("Open"));
}

// Closing while a job runs asks first; No keeps the window, Yes closes it.
// With no job running the window closes without a question.
void WindowTest::closingDuringAJobAsksFirst() {
    TempDir tmp;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(fixed_environment(tmp.path(), false), dialogs);
    app.show();
    QVERIFY(app.close());
    QVERIFY(dialogs->calls.empty());

    app.show();
    int ended = 0;
    app.end_jobs = [&] { ++ended; };
    app.uiq->worker_started();
    dialogs->answers = {false, true};
    QVERIFY(!app.close());
    QVERIFY(app.isVisible());
    QCOMPARE(ended, 0);
    QCOMPARE(dialogs->calls.size(), size_t(1));
    QCOMPARE(dialogs->calls[0].kind, QString("question"));
    QCOMPARE(dialogs->calls[0].text, QString::fromUtf8(CLOSE_WHILE_RUNNING));
    // 예: the job ends at once, and what it reports then opens no box.
    QVERIFY(app.close());
    QVERIFY(!app.isVisible());
    QCOMPARE(ended, 1);
    app.emit_error("오류", "stopped");
    app.drain_ui_queue();
    QCOMPARE(dialogs->calls.size(), size_t(2));
    app.uiq->worker_ended();
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"

// At the window's minimum size, and on a 1280 x 720 screen, every control
// is shown whole. With TAVRO_SHOTS_DIR set, both pictures are saved there.
void WindowTest::everyControlStaysWhole() {
    TempDir tmp;
    App app(fixed_environment(tmp.path(), true), std::make_shared<ScriptedDialogs>());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // A 1280 x 720 screen less a task bar and the title bar.
    const QSize small_screen(1280, 720 - 40 - 32);
    QVERIFY2(app.minimumWidth() <= small_screen.width() &&
                 app.minimumHeight() <= small_screen.height(),
             qPrintable(QString("%1 x %2").arg(app.minimumWidth()).arg(app.minimumHeight())));
    const QString shots = qEnvironmentVariable("TAVRO_SHOTS_DIR");
    for (const QSize& asked : {QSize(800, 600), small_screen}) {
        app.resize(asked);
        QTRY_COMPARE(app.size(), asked.expandedTo(app.minimumSize()));
        QCoreApplication::processEvents();
        for (QWidget* w : app.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&app) || w->objectName().isEmpty() ||
                w->objectName().startsWith("qt_") || !w->parentWidget())
                continue;
            const QRect r(w->mapTo(&app, QPoint(0, 0)), w->size());
            const QSize need = w->minimumSizeHint();
            QVERIFY2(app.rect().contains(r) && w->width() >= need.width() &&
                         w->height() >= need.height(),
                     qPrintable(QString("%1 at %2 x %3: %4 x %5, needs %6 x %7")
                                    .arg(w->objectName())
                                    .arg(app.width())
                                    .arg(app.height())
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(need.width())
                                    .arg(need.height())));
        }
        if (!shots.isEmpty())
            app.grab().save(shots + QString("/window-%1x%2.png").arg(app.width()).arg(app.height()));
    }
    // On the 1280 x 720 screen the preview has room to be read.
    QVERIFY2(part<QWidget>(app, "preview_panel")->height() >= 300,
             qPrintable(QString::number(part<QWidget>(app, "preview_panel")->height())));
    QVERIFY(part<QWidget>(app, "preview_panel")->width() >= 300);
}

// Tab goes through the controls in reading order, also out of the log, and
// Enter presses the focused button as Space does.
void WindowTest::keyboardGoesThroughTheWindowInReadingOrder() {
    TempDir tmp;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(fixed_environment(tmp.path(), true), dialogs);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QApplication::setActiveWindow(&app);
    QTRY_VERIFY(app.isActiveWindow());
    // Folder mode: the file row is off and left out.
    const QStringList order = {"batch_radio",    "subfolders_check", "one_map_check",
                               "folder_entry",   "folder_btn",       "epsg_combo",
                               "dbf_combo",      "field_combo",      "inside_radio",
                               "margin_entry",   "min_zoom_combo",   "engine_combo",
                               "keep_check",     "skip_null_check",  "help_btn",
                               "osm_merge_btn",  "osm_map_btn",      "run_btn",
                               "clear_btn",      "log",              "batch_radio"};
    part<QRadioButton>(app, "batch_radio")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QString("batch_radio"));
    QStringList seen = {"batch_radio"};
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                             : QString("(none)"));
    }
    QCOMPARE(seen, order);
    // The log took no tab character on the way.
    QVERIFY(!part<QPlainTextEdit>(app, "log")->toPlainText().contains('\t'));

    // Enter on the focused 로그 지우기 and on 실행 does what a click does.
    QTRY_VERIFY(!log_lines(app).isEmpty());
    part<QPushButton>(app, "clear_btn")->setFocus();
    QTest::keyClick(part<QPushButton>(app, "clear_btn"), Qt::Key_Return);
    QVERIFY(log_lines(app).isEmpty());
    part<QPushButton>(app, "run_btn")->setFocus();
    QTest::keyClick(part<QPushButton>(app, "run_btn"), Qt::Key_Enter);
    QTRY_COMPARE(dialogs->boxes().size(), size_t(1));
    QCOMPARE(dialogs->boxes()[0].text, QString("입력 폴더를 선택하세요."));
}

// 하위폴더 means nothing for one file; 지도 1개로 is written by the built-in
// writer only, so ticking it chooses 내장 (and Osmosis unticks it).
void WindowTest::choicesThatMeanNothingHereAreOff() {
    TempDir tmp;
    App app(fixed_environment(tmp.path(), true), std::make_shared<ScriptedDialogs>());
    app.show();
    QTRY_COMPARE(log_lines(app).size(), 7);
    QVERIFY(part<QCheckBox>(app, "subfolders_check")->isEnabled());
    QTest::mouseClick(part<QRadioButton>(app, "single_radio"), Qt::LeftButton);
    QVERIFY(!part<QCheckBox>(app, "subfolders_check")->isEnabled());
    QVERIFY(!part<QCheckBox>(app, "one_map_check")->isEnabled());
    QTest::mouseClick(part<QRadioButton>(app, "batch_radio"), Qt::LeftButton);
    QVERIFY(part<QCheckBox>(app, "subfolders_check")->isEnabled());

    QCOMPARE(settings(app).engine, "osmosis");
    part<QCheckBox>(app, "one_map_check")->click();
    QCOMPARE(settings(app).engine, "native");
    QTRY_COMPARE(log_lines(app).value(7), QString("[AUTO] MAP 작성: 내장 (지도 1개로)"));
    QComboBox* engine = part<QComboBox>(app, "engine_combo");
    engine->setCurrentIndex(engine->findData("osmosis"));
    QVERIFY(!part<QCheckBox>(app, "one_map_check")->isChecked());
    QTRY_COMPARE(log_lines(app).value(8), QString("[AUTO] 지도 1개로 해제 (MAP 작성: Osmosis)"));
}

// The minimum size the window system is told is what the controls need as
// they are drawn: after the platform's style and fonts are applied, and
// again when the font grows. On Windows a resize by the system (as a window
// manager's) stops there.
void WindowTest::minimumSizeFollowsTheControls() {
    TempDir tmp;
    App app(fixed_environment(tmp.path(), true), std::make_shared<ScriptedDialogs>());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QWindow* window = app.windowHandle();
    const auto told_enough = [&] {
        const QSize need = app.minimumSizeHint().expandedTo(QSize(860, 640));
        return window->minimumSize() == app.minimumSize() && app.minimumSize() == need;
    };
    QTRY_VERIFY(told_enough());
    const QSize before = window->minimumSize();
    QFont larger = app.font();
    if (larger.pointSizeF() > 0)
        larger.setPointSizeF(larger.pointSizeF() * 2.5);
    else  // a font given in pixels, as Windows' may be
        larger.setPixelSize(larger.pixelSize() * 5 / 2);
    // Set on every control, as a system font change reaches them (a font
    // set on the window alone stops at controls whose class has a font of
    // its own on Windows).
    app.setFont(larger);
    for (QWidget* w : app.findChildren<QWidget*>()) w->setFont(larger);
    // The layout is measured again a moment later (at once offscreen, after
    // the platform's events on Windows): the minimum told grows with it.
    QTRY_VERIFY2(window->minimumWidth() > before.width() || window->minimumHeight() > before.height(),
                 qPrintable(QString("%1 x %2 before, %3 x %4 with the larger font")
                                .arg(before.width())
                                .arg(before.height())
                                .arg(window->minimumWidth())
                                .arg(window->minimumHeight())));
    QTRY_VERIFY2(told_enough(), qPrintable(QString("told %1 x %2, the controls need %3 x %4")
                                                .arg(window->minimumWidth())
                                                .arg(window->minimumHeight())
                                                .arg(app.minimumSizeHint().width())
                                                .arg(app.minimumSizeHint().height())));
#ifdef Q_OS_WIN
    SetWindowPos(reinterpret_cast<HWND>(app.winId()), nullptr, 0, 0, 200, 150,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(reinterpret_cast<HWND>(app.winId()), &client);
    const qreal dpr = app.devicePixelRatioF();
    QVERIFY2(client.right >= qRound(app.minimumWidth() * dpr) &&
                 client.bottom >= qRound(app.minimumHeight() * dpr),
             qPrintable(QString("%1 x %2").arg(client.right).arg(client.bottom)));
#endif
}

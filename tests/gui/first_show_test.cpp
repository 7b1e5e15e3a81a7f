// The window as it first opens on a small screen: 1280 x 720, on the
// offscreen platform, which draws a frame around each window as a window
// system does.
#include <QApplication>
#include <QScreen>
#include <QtTest>

#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

class FirstShowTest : public QObject {
    Q_OBJECT

private slots:
    void opensInsideTheScreen();
    void placeForEveryScreen_data();
    void placeForEveryScreen();
};

// Title bar and borders included: nothing starts hidden below the screen's
// edge, and every control is whole at that size.
void FirstShowTest::opensInsideTheScreen() {
    App app(project_environment(), std::make_shared<ScriptedDialogs>());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    const QRect screen = app.screen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1280, 720));
    const QRect frame = app.frameGeometry();
    QVERIFY2(frame != app.geometry(), "the platform draws no frame");
    QVERIFY2(screen.contains(frame),
             qPrintable(QString("frame %1,%2 %3 x %4")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())));
    QVERIFY(app.width() >= app.minimumWidth() && app.height() >= app.minimumHeight());
}

void FirstShowTest::placeForEveryScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("inside");
    const QMargins frame = EXPECTED_WINDOW_FRAME;
    // A large screen: 1100 x 800, centred.
    QTest::newRow("1920 x 1080, task bar below")
        << QRect(0, 0, 1920, 1040) << QRect(402 + frame.left(), 100 + frame.top(), 1100, 800);
    // 1280 x 720 less a 40-pixel task bar: as tall as the frame allows.
    QTest::newRow("1280 x 720, task bar below")
        << QRect(0, 0, 1280, 680) << QRect(82 + frame.left(), frame.top(), 1100, 640);
    // A task bar on the left moves the window's left edge with it.
    QTest::newRow("1280 x 720, task bar on the left")
        << QRect(60, 0, 1220, 720) << QRect(60 + 52 + frame.left(), frame.top(), 1100, 680);
    // Smaller than the minimum: the title bar stays on the screen.
    QTest::newRow("800 x 600") << QRect(0, 0, 800, 560)
                               << QRect(frame.left(), frame.top(), 860, 640);
}

void FirstShowTest::placeForEveryScreen() {
    QFETCH(QRect, available);
    QFETCH(QRect, inside);
    QCOMPARE(initial_window_geometry(available, EXPECTED_WINDOW_FRAME), inside);
}

// The offscreen platform's screen is 1280 x 720 here; the platform is chosen
// before the application starts. Its file is named from the folder it is in,
// as a drive's colon would end the platform's argument.
int main(int argc, char** argv) {
    TempDir dir;
    spit(dir / "screen.json",
         R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0, )"
         R"("width": 1280, "height": 720, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screen.json");
#ifdef _WIN32
    // The offscreen platform reads its fonts from a folder; Windows' own are
    // the ones the window is drawn with there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR") && !qEnvironmentVariableIsEmpty("WINDIR"))
        qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
#endif
    QApplication app(argc, argv);
    fs::current_path(was);
    FirstShowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "first_show_test.moc"

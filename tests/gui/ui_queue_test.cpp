// The window's message queue: many producers, one drain on the window's
// thread, the six kinds of message and the buttons across running jobs.
#include <QtTest>
#include <climits>
#include <thread>

#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// Waits until everything posted so far has been applied.
bool drained(App& app) {
    // The wait runs the event loop, so the window can drain while it lasts. After the queue
    // empties, another 120 ms lets the effects of the last messages land. On a timeout the right
    // side is skipped and the result is false.
    return QTest::qWaitFor([&] { return app.uiq->empty(); }, 5000) && (QTest::qWait(120), true);
}

}  // namespace

// Each test builds its own App and temporary folder, so no queue or widget state carries over. Qt
// Test pairs a slot with the one of the same name ending in _data and runs it once per row.
class UiQueueTest : public QObject {
    Q_OBJECT

private slots:
    void progressMessages_data();
    void progressMessages();
    void drainKeepsArrivalOrderAcrossThreads();
    void aPostWakesTheWindowWithoutATimer();
    void buttonsFollowTheLastRunningJob_data();
    void buttonsFollowTheLastRunningJob();
    void validationFailureHoldsButtonsUntilBoxCloses();
};

void UiQueueTest::progressMessages_data() {
    QTest::addColumn<long long>("cur");
    QTest::addColumn<long long>("total");
    QTest::addColumn<int>("bar_max");
    QTest::addColumn<int>("bar_value");
    QTest::addColumn<QString>("text");
    // A total of 0 becomes 1, because a QProgressBar whose range is 0 to 0 shows a busy animation
    // instead of a value.
    QTest::newRow("nothing to do") << 0LL << 0LL << 1 << 0 << "0 / 1";
    QTest::newRow("midway") << 2LL << 3LL << 3 << 2 << "2 / 3";
    QTest::newRow("negative current") << -4LL << 5LL << 5 << 0 << "0 / 5";
    QTest::newRow("negative total") << 1LL << -7LL << 1 << 1 << "1 / 1";
    // Only the bar is held to its range; the text keeps the 9.
    QTest::newRow("past the end") << 9LL << 4LL << 4 << 4 << "9 / 4";
    // Both numbers exceed INT_MAX (2147483647), so the bar shows full at five sixths while the
    // text stays exact.
    QTest::newRow("beyond int") << 5000000000LL << 6000000000LL << INT_MAX << INT_MAX
                                << "5000000000 / 6000000000";
}

void UiQueueTest::progressMessages() {
    QFETCH(long long, cur);
    QFETCH(long long, total);
    QFETCH(int, bar_max);
    QFETCH(int, bar_value);
    QFETCH(QString, text);
    TempDir tmp;
    App app(make_run_environment(tmp.path()), std::make_shared<ScriptedDialogs>());
    app.emit_progress(3, 8);  // a previous state the message must replace
    app.emit_progress(cur, total);
    // No row expects "3 / 8", so this wait ends only once the second message is applied. The bar
    // is then read without waiting: text and bar must change together.
    QTRY_COMPARE(part<QLabel>(app, "progress_text")->text(), text);
    QCOMPARE(part<QProgressBar>(app, "progress")->maximum(), bar_max);
    QCOMPARE(part<QProgressBar>(app, "progress")->value(), bar_value);
}

void UiQueueTest::drainKeepsArrivalOrderAcrossThreads() {
    TempDir tmp;
    const RunEnvironment env = make_run_environment(tmp.path());
    App app(env, std::make_shared<ScriptedDialogs>());
    // The start-up lines must be in before the clear; arriving later, they would spoil the count
    // of 2 * N.
    QTRY_COMPARE(log_lines(app).size(), startup_log_lines(env));
    app.clear_log();

    // Two producers post at once; each one's messages keep their order and
    // none is lost.
    constexpr int N = 400;
    QueueSink a(app.uiq), b(app.uiq);
    std::thread ta([&] {
        for (int i = 0; i < N; ++i) a.emit_log(LogLevel::Plain, "a" + std::to_string(i));
    });
    std::thread tb([&] {
        for (int i = 0; i < N; ++i) b.emit_log(LogLevel::Plain, "b" + std::to_string(i));
    });
    // Joining blocks the window's thread, so a post must never wait for a drain or this would
    // hang.
    ta.join();
    tb.join();
    a.emit_status("first");
    a.emit_status("last");
    QTRY_COMPARE(log_lines(app).size(), 2 * N);
    // Each counter holds the next number due from its producer: with next_a at 4, a line "a5"
    // fails. How a and b lines interleave is left free.
    int next_a = 0, next_b = 0;
    for (const QString& line : log_lines(app)) {
        if (line.startsWith('a')) QCOMPARE(line, "a" + QString::number(next_a++));
        if (line.startsWith('b')) QCOMPARE(line, "b" + QString::number(next_b++));
    }
    // The loop alone would not notice lines missing from a producer's end; the final counts do.
    QCOMPARE(next_a, N);
    QCOMPARE(next_b, N);
    QTRY_COMPARE(part<QLabel>(app, "big_file_label")->text(), QString("last"));
}

void UiQueueTest::aPostWakesTheWindowWithoutATimer() {
    TempDir tmp;
    const RunEnvironment env = make_run_environment(tmp.path());
    App app(env, std::make_shared<ScriptedDialogs>());
    QTRY_COMPARE(log_lines(app).size(), startup_log_lines(env));
    app.clear_log();
    // A worker's line is shown as soon as the window's thread takes its
    // events: no timer has to come round first.
    QueueSink sink(app.uiq);
    std::thread([&] { sink.emit_log(LogLevel::Plain, "from a worker"); }).join();
    // This delivers posted events without running the event loop, so a drain that relied on a
    // timer would leave the log empty here.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log_lines(app), QStringList{"from a worker"});
    // And when the window has gone, a job that is still running posts to
    // the queue alone.
    std::shared_ptr<UiQueue> queue = app.uiq;
    {
        App gone(env, std::make_shared<ScriptedDialogs>());
        // The shared pointer keeps the queue alive after its window is destroyed at the end of
        // this block.
        queue = gone.uiq;
    }
    QueueSink late(queue);
    std::thread([&] { late.emit_log(LogLevel::Plain, "after the window"); }).join();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!queue->empty());
}

// The rows fit a count of running jobs that never drops below zero, with buttons enabled at zero.
// "ftfft" gives 1, 0, 1, 2, 1: disabled. "tf" gives 0, 1: disabled, whereas a count allowed to
// reach -1 would return to 0 and enable them.
void UiQueueTest::buttonsFollowTheLastRunningJob_data() {
    QTest::addColumn<QString>("sequence");  // f = buttons(false), t = buttons(true)
    QTest::addColumn<bool>("enabled");
    QTest::newRow("one job ends") << "ft" << true;
    QTest::newRow("one job runs") << "f" << false;
    QTest::newRow("second job still runs") << "fft" << false;
    QTest::newRow("both ended") << "fftt" << true;
    QTest::newRow("interleaved") << "ftfft" << false;
    QTest::newRow("unmatched end") << "tf" << false;
    QTest::newRow("extra end") << "ttft" << true;
}

void UiQueueTest::buttonsFollowTheLastRunningJob() {
    QFETCH(QString, sequence);
    QFETCH(bool, enabled);
    TempDir tmp;
    App app(make_run_environment(tmp.path()), std::make_shared<ScriptedDialogs>());
    for (QChar c : sequence) app.emit_buttons(c == 't');
    // Without this wait the checks could see the buttons' initial state, before any message was
    // applied.
    QVERIFY(drained(app));
    if (enabled)
        QVERIFY(action_buttons_enabled(app));
    else
        QVERIFY(action_buttons_disabled(app));
    // The menu is never disabled.
    QVERIFY(part<QAction>(app, "merge_osm_action")->isEnabled() &&
            part<QAction>(app, "merge_map_action")->isEnabled());
}

void UiQueueTest::validationFailureHoldsButtonsUntilBoxCloses() {
    TempDir tmp;
    auto dialogs = std::make_shared<ScriptedDialogs>();
    App app(make_run_environment(tmp.path()), dialogs);
    app.show();
    app.form()->edit([](RawRunInput& v) { v.folder = "  "; });  // nothing chosen once trimmed

    // The results are checked after the box closes, since a failing QVERIFY inside the callback
    // would return from the callback alone.
    bool disabled_while_open = false, still_disabled_later = false;
    dialogs->while_open = [&](const ScriptedDialogs::Call&) {
        disabled_while_open = action_buttons_disabled(app);
        QTest::qWait(300);  // several drain intervals: buttons(true) must wait
        still_disabled_later = action_buttons_disabled(app);
    };
    QTest::mouseClick(part<QPushButton>(app, "run_btn"), Qt::LeftButton);
    QTRY_COMPARE(dialogs->boxes().size(), size_t(1));
    QCOMPARE(dialogs->boxes()[0].kind, QString("error"));
    QCOMPARE(dialogs->boxes()[0].title, QString("확인"));
    QCOMPARE(dialogs->boxes()[0].text, QString("입력 폴더를 선택하세요."));
    QVERIFY(disabled_while_open);
    QVERIFY(still_disabled_later);
    // Enabling travels through the queue, so it shows only after a later drain.
    QTRY_VERIFY(action_buttons_enabled(app));
    // A validation error leaves status and bar as they were.
    QCOMPARE(part<QLabel>(app, "big_file_label")->text(), QString("(대기 중)"));
    QCOMPARE(part<QLabel>(app, "progress_text")->text(), QString("0 / 0"));
    // No worker may still be counted when the window is destroyed at the end of the test.
    QTRY_COMPARE(app.workers_running(), 0);
}

// Supplies main() with a QApplication, which widgets need. The .moc include must follow because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(UiQueueTest)
#include "ui_queue_test.moc"

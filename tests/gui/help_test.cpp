// The help window and the site link.
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QtTest>

#include "app/gui/help_viewer.hpp"
#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// The members are built in this order and destroyed in reverse: `app` takes its environment from
// `tmp`, so the directory must come first and outlives it. `dialogs` is shared with the App so
// that a test can read afterwards which boxes were asked for.
struct Window {
    TempDir tmp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    App app{make_run_environment(tmp.path()), dialogs};
    fs::path help_path() const { return tmp.path() / "help.txt"; }
};

// Looks the text area up by type and object name, so renaming the widget makes this return null.
// `window` itself must not be null.
QPlainTextEdit* help_text(QWidget* window) {
    return window->findChild<QPlainTextEdit*>("help_text");
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

private slots:
    void decodesUtf8AndCp949_data();
    void decodesUtf8AndCp949();
    void showsTheFileInItsOwnWindow();
    void typingHasNoEffect();
    void opensAtTheTopAndClosesWithEsc();
    void missingFileNamesTheExpectedPath();
    void unreadableFileShowsTheError();
    void siteLinkReportsWhenNoBrowserOpens();
    void shippedHelpOpensWithWhatNeedsNoInstalling();
};

// Qt Test runs this first, then the test of the same name once for each row.
void HelpTest::decodesUtf8AndCp949_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const std::string korean = "도움말: 똠방각하\n";
    QTest::newRow("utf-8") << QByteArray::fromStdString(korean) << "도움말: 똠방각하\n";
    // 똠 is in CP949 but not in the smaller EUC-KR set, so a decoder limited to EUC-KR would fail
    // this row.
    QTest::newRow("cp949 with UHC syllable")
        << QByteArray::fromStdString(to_cp949(korean)) << "도움말: 똠방각하\n";
    // CRLF has to count as one line end, not two: a, CRLF, b, CR, c, LF, CRLF gives exactly four
    // newlines, with the blank last line kept.
    QTest::newRow("line ends") << QByteArray("a\r\nb\rc\n\r\n") << "a\nb\nc\n\n";
    // The same rule after the CP949 branch of decoding, here with a lone CR as the very last byte.
    QTest::newRow("cp949 line ends")
        << QByteArray::fromStdString(to_cp949("가\r\n나\r")) << "가\n나\n";
    // A double-byte character cut off at the end is dropped.
    QTest::newRow("undecodable byte dropped")
        << QByteArray::fromStdString(to_cp949("가나") + "\xB0") << "가나";
}

void HelpTest::decodesUtf8AndCp949() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decode_help_text(bytes), text);
}

void HelpTest::showsTheFileInItsOwnWindow() {
    Window w;
    // Written as CP949 with CRLF so that the text compared below has passed through the decoding,
    // not just been copied.
    spit(w.help_path(), to_cp949("TAVRO 도움말\r\n\r\n1. 폴더를 고르세요.\r\n"));
    QWidget* help = w.app.open_help();
    QVERIFY(help);
    QVERIFY(help->isWindow() && help->isVisible());
    QCOMPARE(help->windowTitle(), QString("도움말 (help.txt)"));
    QCOMPARE(help->size(), QSize(820, 640));
    QCOMPARE(help->minimumSize(), QSize(640, 420));
    QCOMPARE(help->findChild<QLabel*>("help_path")->text(), qpath(w.help_path()));
    QPlainTextEdit* area = help_text(help);
    QCOMPARE(area->toPlainText(), QString("TAVRO 도움말\n\n1. 폴더를 고르세요.\n"));
    QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(area->textCursor().position(), 0);

    // Every click reads the file again and opens another window.
    spit(w.help_path(), "second\n");
    QWidget* again = w.app.open_help();
    QVERIFY(again && again != help);
    QCOMPARE(help_text(again)->toPlainText(), QString("second\n"));
    QVERIFY(w.dialogs->calls.empty());
}

// The project's own help opens at its first line, and Esc closes it.
void HelpTest::opensAtTheTopAndClosesWithEsc() {
    Window w;
    fs::copy_file(source_dir() / "help.txt", w.help_path());
    // Closing may delete the window, and a QPointer then turns null instead of dangling. The last
    // check accepts either outcome, deleted or hidden.
    QPointer<QWidget> help = w.app.open_help();
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    // Lets events still queued after the first exposure run, so that a late scroll would show up
    // in the value checked below.
    QTest::qWait(100);
    QPlainTextEdit* area = help_text(help);
    // With nothing to scroll, the value would be 0 wherever the text was opened.
    QVERIFY(area->verticalScrollBar()->maximum() > 0);  // longer than the window
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    help->activateWindow();
    area->setFocus();
    // Sent to the text area, not the window: Esc has to work while the text holds the focus.
    QTest::keyClick(area, Qt::Key_Escape);
    QTRY_VERIFY(!help || !help->isVisible());
}

void HelpTest::typingHasNoEffect() {
    Window w;
    spit(w.help_path(), "고정된 내용\n");
    QWidget* help = w.app.open_help();
    QPlainTextEdit* area = help_text(help);
    area->setFocus();
    // Were the area editable with its cursor at the start, these keys would leave "type", a
    // newline and the text without its first syllable, so each kind of edit would show.
    QTest::keyClicks(area, "typed");
    QTest::keyClick(area, Qt::Key_Backspace);
    QTest::keyClick(area, Qt::Key_Delete);
    QTest::keyClick(area, Qt::Key_Return);
    QCOMPARE(area->toPlainText(), QString("고정된 내용\n"));
}

void HelpTest::missingFileNamesTheExpectedPath() {
    Window w;
    // Counted before the click, so that the last check catches a help window created in spite of
    // the warning, even a hidden one.
    const int windows_before = QApplication::topLevelWidgets().size();
    QTest::mouseClick(part<QPushButton>(w.app, "help_btn"), Qt::LeftButton);
    const auto boxes = w.dialogs->boxes();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, QString("warning"));
    QCOMPARE(boxes[0].title, QString("도움말 없음"));
    QCOMPARE(boxes[0].text,
             "help.txt 파일을 찾지 못했습니다.\n\n아래 위치에 help.txt를 만들어 넣어주세요:\n" +
                 qpath(w.help_path()));
    QCOMPARE(QApplication::topLevelWidgets().size(), windows_before);
}

void HelpTest::unreadableFileShowsTheError() {
    Window w;
    // A directory at this path gets past the missing-file warning and makes the reading itself
    // fail, which is reported as an error instead.
    fs::create_directories(w.help_path());  // exists, but is no file
    QCOMPARE(w.app.open_help(), nullptr);
    const auto boxes = w.dialogs->boxes();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, QString("error"));
    QCOMPARE(boxes[0].title, QString("오류"));
    // The reason after the prefix depends on the system, so it only has to be non-empty.
    QVERIFY2(boxes[0].text.startsWith("help.txt 읽기 실패:\n") &&
                 boxes[0].text.size() > QString("help.txt 읽기 실패:\n").size(),
             qPrintable(boxes[0].text));
}

void HelpTest::siteLinkReportsWhenNoBrowserOpens() {
    // The offscreen platform opens no browser, which is the failure path.
#ifdef _WIN32
    QSKIP("Windows opens the link with the system's browser on any platform plug-in");
#endif
    Window w;
    w.app.show();
    QCOMPARE(part<QLabel>(w.app, "link_label")->cursor().shape(), Qt::PointingHandCursor);
    // The right button goes first, while the call list is still empty; the single box found later
    // can then only come from the left press.
    QTest::mouseClick(part<QLabel>(w.app, "link_label"), Qt::RightButton);
    QVERIFY(w.dialogs->calls.empty());
    // A press without a release: the link acts as soon as the button goes down.
    QTest::mousePress(part<QLabel>(w.app, "link_label"), Qt::LeftButton);
    const auto boxes = w.dialogs->boxes();
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(boxes[0].kind, QString("error"));
    QCOMPARE(boxes[0].title, QString("오류"));
    QCOMPARE(boxes[0].text, QString("브라우저를 열 수 없습니다.\n"));
}

// The help.txt shipped beside the program, as its window shows it: its first
// section is what works by itself (the built-in writer, nothing to
// install); Osmosis and Java come after, as an option.
void HelpTest::shippedHelpOpensWithWhatNeedsNoInstalling() {
    App app(build_environment(), std::make_shared<ScriptedDialogs>());
    QWidget* help = app.open_help();
    QVERIFY(help);
    const QString text = help_text(help)->toPlainText();
    // The leading newline ties each number to the start of a line, so "1. " inside a sentence does
    // not match. A heading not found gives -1, which the next check refuses.
    const qsizetype first = text.indexOf("\n1. "), second = text.indexOf("\n2. ");
    QVERIFY(first > 0 && second > first);
    const QString section = text.mid(first, second - first);
    // This offset counts from the start of the section; adding `first` turns it back into a place
    // in the whole text, as the last check does.
    const qsizetype option = section.indexOf("선택: Osmosis");
    QVERIFY2(option > 0, qPrintable(section));
    const QString opening = section.left(option);
    QVERIFY2(opening.contains("설치할 것이 없습니다") && opening.contains("내장 작성기") &&
                 opening.contains("Java 도, 다른 프로그램도 필요 없습니다"),
             qPrintable(opening));
    // Where Osmosis goes is told first after that.
    QVERIFY(text.indexOf("tools\\osmosis") > first + option);
    help->close();
}

QTEST_MAIN(HelpTest)
#include "help_test.moc"

/*
 * Turns the raw bytes of a help text into a string and shows such a text in a window of its own.
 * The two steps are separate functions and neither reads a file: bytes, path and text all come
 * from the caller.
 */
#include "app/gui/help_viewer.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "platform/text_encoding.hpp"
#include "platform/text_rules.hpp"

namespace tavro {

QString decode_help_text(const QByteArray& bytes) {
    const std::string_view raw(bytes.constData(), size_t(bytes.size()));
    // UTF-8 has to be tried first: Korean text in CP949 is seldom valid UTF-8, while the CP949
    // decoder would turn UTF-8 Korean into wrong characters. Plain ASCII passes this test and
    // reads the same either way.
    if (is_valid_utf8(raw)) return QString::fromStdString(normalize_newlines(raw));
    TextDecoder cp949("cp949");
    return QString::fromStdString(normalize_newlines(cp949.decode(raw)));
}

QWidget* show_help_window(QWidget* parent, const QString& path, const QString& text) {
    auto* window = new QWidget(parent, Qt::Window);
    // Closing deletes the window, so a plain pointer kept from the return value dangles
    // afterwards.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("도움말 (help.txt)"));
    window->resize(820, 640);
    window->setMinimumSize(640, 420);

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(8, 8, 8, 8);
    auto* path_label = new QLabel(path, window);
    path_label->setObjectName(QStringLiteral("help_path"));
    strip->addWidget(path_label);
    strip->addStretch(1);
    column->addLayout(strip);

    auto* area = new QPlainTextEdit(window);
    area->setObjectName(QStringLiteral("help_text"));
    // Lines wrap at the widget's width, even inside a word too long for it, so the horizontal bar
    // can stay off.
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setPlainText(text);
    area->moveCursor(QTextCursor::Start);
    area->setReadOnly(true);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 0, 8, 8);
    body->addWidget(area);
    // The stretch of 1 gives the text the extra height when the window grows.
    column->addLayout(body, 1);

    // Esc closes it, as it closes a dialog.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(esc, &QShortcut::activated, window, &QWidget::close);

    window->show();
    // It opens at the top of the text, whatever the first layout scrolled to.
    area->verticalScrollBar()->setValue(0);
    return window;
}

}  // namespace tavro

// The help window: help.txt beside the executable, shown read-only.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace tavro {

// The text of help.txt: UTF-8 when the bytes are valid UTF-8, otherwise
// CP949 with undecodable bytes dropped. CR LF and a lone CR become LF.
QString decode_help_text(const QByteArray& bytes);

// A new top-level window showing `text` under a strip with `path`. It is
// owned by `parent` and deletes itself when closed.
QWidget* show_help_window(QWidget* parent, const QString& path, const QString& text);

}  // namespace tavro

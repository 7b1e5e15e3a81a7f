/*
 * Gathers the PNG files in the resource folder :/icon into one QIcon, which stays null when there
 * are none.
 */
#include "app/gui/program_icon.hpp"

#include <QDir>

namespace tavro {

QIcon program_icon() {
    QIcon icon;
    const QDir dir(QStringLiteral(":/icon"));
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(dir.filePath(name));
    return icon;
}

}  // namespace tavro

#include "app/gui/qt_translation.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavro {

bool install_qt_korean(QCoreApplication& app) {
    const QStringList folders = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // Dates and numbers in Qt's own dialogs read as a Korean user writes them.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    auto* translator = new QTranslator(&app);
    // windeployqt merges the modules' catalogues into qt_ko.qm.
    for (const QString& folder : folders) {
        for (const QString& name : {QStringLiteral("qtbase_ko"), QStringLiteral("qt_ko")}) {
            if (translator->load(name, folder)) {
                QCoreApplication::installTranslator(translator);
                return true;
            }
        }
    }
    delete translator;
    return false;
}

}  // namespace tavro

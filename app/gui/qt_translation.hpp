// Qt's own texts (file choosers, Yes/No, "already exists. Do you want to
// replace it?") in Korean, like the rest of the window.
#pragma once

class QCoreApplication;

namespace tavro {

// Loads Qt's Korean translation (qtbase_ko.qm) and installs it on `app`:
// first from "translations" beside the executable (the Windows install
// layout), then from Qt's own translations folder. False when neither has
// it; the window then shows Qt's texts in English.
bool install_qt_korean(QCoreApplication& app);

}  // namespace tavro

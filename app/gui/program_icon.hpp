// The program's icon for its windows: every size the build drew from
// app/gui/icon (16 to 256 px), so the title bar, the task bar and the window
// switcher each take the one that fits. Null when the build had no icon.
#pragma once

#include <QIcon>

namespace tavro {

QIcon program_icon();

}  // namespace tavro

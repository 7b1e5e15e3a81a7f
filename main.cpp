// The desktop program: find the run environment, show the main window, run
// the event loop until the window is closed.
#include <QApplication>

#include "app/gui/app_window.hpp"
#include "app/gui/qt_translation.hpp"
#include "platform/run_environment.hpp"

int main(int argc, char* argv[]) {
    const tavro::RunEnvironment env = tavro::make_run_environment();
    QApplication app(argc, argv);
    tavro::install_qt_korean(app);
    tavro::App window(env);
    window.show();
    window.raise_on_start();
    const int exit_code = app.exec();
    // Jobs still running are not waited for.
    return tavro::leave_program(window, exit_code);
}

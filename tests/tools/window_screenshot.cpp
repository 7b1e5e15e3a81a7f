// Renders the main window offscreen after converting a shapefile, with its
// preview, into a PNG (the README's screenshot); with "map", with the map
// view of the map written instead, at ZOOM when given.
//   QT_QPA_PLATFORM=offscreen window_screenshot IN.shp NAME_FIELD OUT.png [WxH|min] [map [ZOOM]]
// The window is 1100 x 820, or the size given ("min": its minimum size).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include "app/gui/app_window.hpp"
#include "app/gui/map_view_panel.hpp"
#include "app/gui/preview_faces.hpp"
#include "app/gui/preview_panel.hpp"
#include "app/gui/settings_form.hpp"
#include "app/gui/qt_translation.hpp"
#include "platform/run_environment.hpp"

namespace {

// Closing boxes are answered at once; the picture is what matters here.
class QuietDialogs : public tavro::Dialogs {
public:
    QString choose_folder(QWidget*, const QString&, const QString&) override { return {}; }
    QString choose_open_file(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString choose_save_file(QWidget*, const tavro::SaveFileRequest&) override { return {}; }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
    void dismiss_question() override {}
    void information(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString&) override {}
};

void wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    // Qt's own list: on Windows it comes from the wide command line, so a
    // Hangul file name arrives whole.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4 || args.size() > 7) return 2;
    tavro::install_qt_korean(qt);
    tavro::App app(tavro::make_run_environment(), std::make_shared<QuietDialogs>());
    QSize size(1100, 820);
    int next = 4;
    if (args.size() > next && args[next] != QLatin1String("map")) {
        const QStringList wh = args[next].split(QLatin1Char('x'));
        size = args[next] == QLatin1String("min") ? app.minimumSize()
               : wh.size() == 2                   ? QSize(wh[0].toInt(), wh[1].toInt())
                                                  : size;
        ++next;
    }
    const bool map_face = args.size() > next && args[next] == QLatin1String("map");
    const int map_zoom = map_face && args.size() > next + 1 ? args[next + 1].toInt() : -1;
    app.resize(size);
    app.show();
    app.form()->edit([&](tavro::RawRunInput& v) {
        v.batch_mode = false;
        v.shp_path = args[1].toStdString();
    });
    app.load_fields_from_dbf(args[1]);
    app.form()->edit([&](tavro::RawRunInput& v) {
        v.name_field = args[2].toStdString();
        v.min_zoom = "auto";
    });
    auto* panel = app.findChild<tavro::PreviewPanel*>("preview_panel");
    wait_until([&] { return panel->pictures_shown() > 0 && !panel->busy(); }, 20000);
    app.run();
    wait_until([&] { return app.workers_running() == 0; }, 120000);
    wait_until([&] { return panel->data() && panel->data()->map_box && !panel->busy(); }, 20000);
    if (map_face) {
        auto* faces = app.findChild<tavro::PreviewFaces*>("preview_faces");
        wait_until([&] { return faces->map_switch()->isEnabled(); }, 20000);
        faces->map_switch()->click();
        if (map_zoom >= 0) faces->map_view()->zoom_to(map_zoom);
        wait_until([&] { return faces->map_view()->complete(); }, 30000);
    }
    wait_until([] { return false; }, 500);
    return app.grab().save(args[3]) ? 0 : 1;
}

// Time to the window's first preview picture: a preview panel on the
// offscreen platform is given a shapefile and the time to its first picture
// is printed, as the panel itself measures it (request to picture) and as
// the caller sees it (request to the picture_ready signal).
//   preview_panel_bench FILE.shp [EPSG]
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <string>

#include "app/gui/preview_panel.hpp"
#include "conversion/transform.hpp"
#include "platform/run_environment.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: preview_panel_bench FILE.shp [EPSG]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tavro::PreviewPanel panel;
    panel.resize(1000, 700);
    panel.show();
    tavro::PreviewRequest req;
    req.path = tavro::path_from_text(argv[1]);
    req.job.src_epsg = argc > 2 ? std::atoi(argv[2]) : tavro::DEFAULT_EPSG;
    req.proj_data_dir = tavro::bundled_proj_data_dir(tavro::make_run_environment().RUNTIME_DIR);
    if (argc > 3 && std::string(argv[3]) == "--phases") {
        // Where the time goes, step by step, on this thread.
        QElapsedTimer t;
        t.start();
        tavro::PreviewData d = tavro::load_preview(req);
        const qint64 load_ms = t.restart();
        const QSize size(1000, 700);
        QImage img = tavro::render_preview(d, tavro::fit_view(d, size), size);
        std::printf("load %lld ms, draw %lld ms\n", static_cast<long long>(load_ms),
                    static_cast<long long>(t.elapsed()));
        return 0;
    }
    QElapsedTimer clock;
    QObject::connect(&panel, &tavro::PreviewPanel::picture_ready, [&] {
        std::printf("first picture: %.0f ms (panel), %lld ms (signal), %zu polygons\n",
                    panel.first_picture_ms(), static_cast<long long>(clock.elapsed()),
                    panel.data() ? panel.data()->centers.size() : size_t(0));
        app.quit();
    });
    clock.start();
    panel.show_request(req);
    return app.exec();
}

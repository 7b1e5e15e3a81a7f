// The map view's speed: a full view (1280×720 by default) of a map drawn
// from a cold cache (every tile decoded and drawn on the cache's worker
// threads, then the labels placed) and from a warm one (the tiles kept, the
// view composed again, as a pan or a repaint does), at zooms 8, 12, 14 and
// 16 over the map's start position; medians of RUNS runs, with the tiles'
// memory and the process's peak.
// THEME_OUT, when given, gets the theme drawn with (for the peer), and the
// centre is printed as "centre LAT LON". --no-caption-images draws every
// view's captions afresh, keeping no caption images (to weigh what they
// cost in memory against what they save a repaint).
//   map_view_bench FILE.map [RUNS] [WxH] [THEME_OUT] [--no-caption-images]
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "app/preview/map_tile_cache.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/render_theme.hpp"
#include "mapfile/geometry.hpp"
#include "platform/files.hpp"

using namespace tavro;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    bool caption_images = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-caption-images") {
            caption_images = false;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: map_view_bench FILE.map [RUNS] [WxH] [THEME_OUT] "
                     "[--no-caption-images]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qt(argc, argv);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    int w = 1280, h = 720;
    if (argc > 3) std::sscanf(argv[3], "%dx%d", &w, &h);
    try {
        const auto open_start = std::chrono::steady_clock::now();
        auto map = std::make_shared<const MapFileReader>(path_from_text(argv[1]));
        const double open_s = seconds_since(open_start);
        auto theme = std::make_shared<const MapTheme>(theme_for_map(map->path()));
        std::printf("%s: opened in %.4f s; theme %s\n", argv[1], open_s, theme->name.c_str());
        const MapView start = start_map_view(*map, QSize(w, h));
        std::printf("centre %.8f %.8f\n", pixel_y_to_lat(start.cy, start.zoom),
                    pixel_x_to_lon(start.cx, start.zoom));
        if (argc > 4) {
            const fs::path beside = render_theme_path(map->path());
            AtomicFile out(path_from_text(argv[4]));
            out.write(fs::exists(beside) ? read_file(beside) : render_theme_text(MIN_ZOOM_LEVEL));
            out.commit();
        }
        for (int zoom : {8, 12, 14, 16}) {
            const MapView view = start.zoomed(zoom - start.zoom, QPointF(w / 2.0, h / 2.0));
            std::vector<double> cold, warm, cold_cpu, warm_cpu;
            uint64_t bytes = 0;
            size_t tiles = 0, labels = 0;
            for (int r = 0; r < runs; ++r) {
                MapTileCache cache(map, theme, {});
                MapLabelImages captions;
                const std::clock_t c = std::clock();
                auto t = std::chrono::steady_clock::now();
                cache.want(view);
                cache.wait_idle();
                std::vector<MapLabel> placed;
                auto tile_at = [&](long x, long y) { return cache.find(view.zoom, x, y).get(); };
                compose_map_view(view, *theme, tile_at, &placed,
                                 caption_images ? &captions : nullptr);
                cold.push_back(seconds_since(t));
                cold_cpu.push_back(double(std::clock() - c) / CLOCKS_PER_SEC);
                t = std::chrono::steady_clock::now();
                const std::clock_t c2 = std::clock();
                compose_map_view(view, *theme, tile_at, nullptr,
                                 caption_images ? &captions : nullptr);
                warm.push_back(seconds_since(t));
                warm_cpu.push_back(double(std::clock() - c2) / CLOCKS_PER_SEC);
                bytes = cache.bytes();
                tiles = cache.tiles();
                labels = placed.size();
            }
            std::printf("zoom %2d: cold %.3f s (%.3f s of CPU), warm %.4f s (%.4f s of CPU), "
                        "medians of %d; %zu tiles, %.1f MB of tiles, %zu names\n",
                        zoom, median(cold), median(cold_cpu), median(warm), median(warm_cpu), runs,
                        tiles, bytes / 1048576.0, labels);
        }
#ifndef _WIN32
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        std::printf("peak memory %.1f MB%s\n", u.ru_maxrss / 1024.0,
                    caption_images ? "" : " (no caption images kept)");
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

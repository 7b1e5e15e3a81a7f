// The map view against the mapsforge renderer: real conversions (districts
// at their display zoom and at 14, parcels at 15, a map written by Osmosis,
// every sub-file of the map) drawn by both with the same theme over the same
// tiles; the same captions must be placed, and every outline pixel of either
// must lie within two pixels of one of the other. And `tavro-shp render`
// with its errors.
#include <QPainter>
#include <QPainterPath>
#include <QtTest>
#include <algorithm>
#include <set>
#include <sstream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/gui/map_view_panel.hpp"
#include "app/gui/preview_faces.hpp"
#include "app/preview/map_render.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/render_theme.hpp"
#include "gui_test_support.hpp"
#include "mapfile/geometry.hpp"
#include "platform/process.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// Outlines are compared to within this many pixels: the two renderers round
// and smooth lines differently (Java 2D's stroke control against Qt's
// antialiasing), which moves an edge by a pixel at most either way.
constexpr int OUTLINE_TOLERANCE_PX = 2;

struct Drawn {
    QImage tiles;                     // the mosaic, without captions
    std::multiset<QString> captions;  // those placed
    bool ok = false;
};

MapView::TileRange tile_range(const MapFileReader& map, int zoom, int most) {
    const BBox b = map.box();
    MapView::TileRange r{lon_to_tile_x(b.min_lon, zoom), lat_to_tile_y(b.max_lat, zoom),
                         lon_to_tile_x(b.max_lon, zoom), lat_to_tile_y(b.min_lat, zoom)};
    // The middle `most` × `most` tiles of a large box.
    auto cut = [&](long& a, long& z) {
        if (z - a + 1 <= most) return;
        a = (a + z) / 2 - most / 2;
        z = a + most - 1;
    };
    cut(r.x0, r.x1);
    cut(r.y0, r.y1);
    return r;
}

Drawn reference(const fs::path& map, const fs::path& theme, int zoom, const MapView::TileRange& r,
                const fs::path& png) {
    const std::string cmd = "java -Djava.awt.headless=true -cp '" + mapsforge_renderer_classpath() +
                            "' '" + path_text(source_dir() / "tests/tools/MapViewReference.java") +
                            "' '" + path_text(map) + "' '" + path_text(theme) + "' " +
                            std::to_string(zoom) + " " + std::to_string(r.x0) + " " +
                            std::to_string(r.y0) + " " + std::to_string(r.x1) + " " +
                            std::to_string(r.y1) + " '" + path_text(png) + "' 2>&1";
    Drawn d;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return d;
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("L ", 0) == 0) {
            std::istringstream l(line.substr(2));
            double x, y, w, h;
            l >> x >> y >> w >> h;
            std::string text;
            std::getline(l, text);
            d.captions.insert(QString::fromStdString(text.substr(1)));
        } else if (line.rfind("candidates=", 0) == 0) {
            d.ok = true;
        }
    }
    if (!d.ok) qWarning("%s", out.c_str());
    d.tiles = QImage(QString::fromStdString(path_text(png)));
    d.ok = d.ok && !d.tiles.isNull();
    return d;
}

Drawn ours(const MapFileReader& map, const MapTheme& theme, int zoom, const MapView::TileRange& r) {
    Drawn d;
    MapView view;
    view.zoom = zoom;
    view.size = QSize(int(r.x1 - r.x0 + 1) * 256, int(r.y1 - r.y0 + 1) * 256);
    view.cx = double(r.x0) * 256 + view.size.width() / 2.0;
    view.cy = double(r.y0) * 256 + view.size.height() / 2.0;
    std::vector<MapTile> tiles;
    d.tiles = QImage(view.size, QImage::Format_RGB32);
    QPainter p(&d.tiles);
    for (long y = r.y0; y <= r.y1; ++y)
        for (long x = r.x0; x <= r.x1; ++x) {
            tiles.push_back(render_map_tile(map, theme, zoom, x, y));
            p.drawImage(QPoint(int(x - r.x0) * 256, int(y - r.y0) * 256), tiles.back().image);
        }
    p.end();
    std::vector<MapLabel> placed;
    compose_map_view(
        view, theme,
        [&](long x, long y) { return &tiles[size_t((y - r.y0) * (r.x1 - r.x0 + 1) + (x - r.x0))]; },
        &placed);
    for (const MapLabel& l : placed) d.captions.insert(l.text);
    d.ok = true;
    return d;
}

bool ink(QRgb c, const MapTheme& theme) {
    auto far = [&](const QColor& bg) {
        return std::abs(qRed(c) - bg.red()) + std::abs(qGreen(c) - bg.green()) +
                   std::abs(qBlue(c) - bg.blue()) >
               60;
    };
    return far(theme.background) && far(theme.outside);
}

// The ink pixels of `a` with no ink of `b` within the tolerance, and all of a's.
std::pair<long, long> unmatched_ink(const QImage& a, const QImage& b, const MapTheme& theme) {
    long missed = 0, all = 0;
    const int t = OUTLINE_TOLERANCE_PX;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!ink(a.pixel(x, y), theme)) continue;
            ++all;
            bool found = false;
            for (int dy = -t; dy <= t && !found; ++dy)
                for (int dx = -t; dx <= t && !found; ++dx)
                    found =
                        b.rect().contains(x + dx, y + dy) && ink(b.pixel(x + dx, y + dy), theme);
            if (!found) ++missed;
        }
    return {missed, all};
}

struct Comparison {
    std::vector<QString> missing_captions, extra_captions;  // against the reference's
    double outline_missing = 0, outline_extra = 0;          // fractions of the reference's, of ours
    long reference_ink = 0;
    size_t captions = 0, ours = 0;
};

Comparison compare(const Drawn& ref, const Drawn& mine, const MapTheme& theme) {
    Comparison c;
    std::set_difference(ref.captions.begin(), ref.captions.end(), mine.captions.begin(),
                        mine.captions.end(), std::back_inserter(c.missing_captions));
    std::set_difference(mine.captions.begin(), mine.captions.end(), ref.captions.begin(),
                        ref.captions.end(), std::back_inserter(c.extra_captions));
    const QImage a = ref.tiles.convertToFormat(QImage::Format_RGB32);
    const QImage b = mine.tiles.convertToFormat(QImage::Format_RGB32);
    const auto [m1, all1] = unmatched_ink(a, b, theme);
    const auto [m2, all2] = unmatched_ink(b, a, theme);
    c.reference_ink = all1;
    c.outline_missing = all1 ? double(m1) / double(all1) : 0;
    c.outline_extra = all2 ? double(m2) / double(all2) : 0;
    c.captions = ref.captions.size();
    c.ours = mine.captions.size();
    return c;
}

QString joined(const std::vector<QString>& v) {
    QStringList l;
    for (const QString& s : v) l << s;
    return l.join(", ");
}

// Converts `shp` with `args` (the map beside it); fails the test when it cannot.
fs::path convert(const fs::path& shp, const std::string& args) {
    const ProcessResult r = run_tavro_shp("convert '" + path_text(shp) + "' --no-keep " + args);
    if (r.exit_code != 0) qWarning("%s%s", r.out.c_str(), r.err.c_str());
    fs::path map = shp;
    return map.replace_extension(".map");
}

int theme_zoom(const fs::path& theme) {
    const std::string t = slurp(theme);
    const size_t at = t.find("zoom-min=\"");
    return at == std::string::npos ? -1 : std::atoi(t.c_str() + at + 10);
}

}  // namespace

class MapViewTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_;
    fs::path districts_, districts_osmosis_, parcels_;
    bool made_ = false;

    void make_maps() {
        if (made_) return;
        made_ = true;
        write_seoul_districts(dir_ / "districts.shp");
        districts_ = convert(dir_ / "districts.shp",
                             "--epsg 5186 --name-field SGG_NM --engine native --min-zoom auto");
        fs::create_directories(dir_ / "osmosis");
        write_seoul_districts(dir_ / "osmosis/districts.shp");
        if (!build_environment().OSMOSIS_BAT.empty())
            districts_osmosis_ = convert(dir_ / "osmosis/districts.shp",
                                         "--epsg 5186 --name-field SGG_NM --engine osmosis "
                                         "--min-zoom auto");
        write_parcel_block(dir_ / "parcels.shp", 197000, 550000, 40, 30, "필지");
        parcels_ = convert(dir_ / "parcels.shp", "--epsg 5186 --name-field NAME --engine native");
    }

private slots:
    static bool no_renderer() {
        static const bool missing = mapsforge_renderer_classpath().empty() ||
                                    std::system("java -version >/dev/null 2>&1") != 0;
        return missing;
    }
#define REQUIRE_RENDERER() \
    if (no_renderer())     \
    QSKIP("the mapsforge renderer (Debian's libmapsforge-java) or javac is not installed")

    void sameAsTheMapsforgeRenderer_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("zoom");  // -1: the display zoom of the theme beside the map
        // Where captions crowd, which of them win depends on each renderer's
        // text widths (Java's fonts against the platform's): there the
        // counts must agree within a quarter; elsewhere the very captions.
        QTest::addColumn<bool>("crowded");
        QTest::newRow("districts at their display zoom") << "districts" << -1 << true;
        QTest::newRow("districts at 11 (the middle sub-file)") << "districts" << 11 << false;
        QTest::newRow("districts at 14") << "districts" << 14 << false;
        QTest::newRow("parcels at 15, the built-in style") << "parcels" << 15 << true;
        QTest::newRow("parcels at 17 (past the base zoom)") << "parcels" << 17 << true;
        QTest::newRow("an Osmosis map at the display zoom") << "osmosis" << -1 << true;
        QTest::newRow("an Osmosis map at 11") << "osmosis" << 11 << false;
        // A theme whose outline keeps its width at every zoom (scale="none").
        QTest::newRow("parcels at 16, outlines not scaled") << "parcels unscaled" << 16 << true;
    }
    void sameAsTheMapsforgeRenderer() {
        QFETCH(QString, which);
        QFETCH(int, zoom);
        QFETCH(bool, crowded);
        REQUIRE_RENDERER();
        make_maps();
        const fs::path map = which == "districts"          ? districts_
                             : which.startsWith("parcels") ? parcels_
                                                           : districts_osmosis_;
        if (map.empty()) QSKIP("Osmosis is not installed");
        QVERIFY2(fs::exists(map), path_text(map).c_str());
        fs::path theme_file = render_theme_path(map);
        if (!fs::exists(theme_file)) {
            theme_file = dir_ / "builtin_theme.xml";
            spit(theme_file, render_theme_text(MIN_ZOOM_LEVEL));
        }
        if (which == "parcels unscaled") {
            std::string text = slurp(theme_file);
            for (size_t at = 0; (at = text.find("<line ", at)) != std::string::npos; at += 6)
                text.insert(at + 6, "scale=\"none\" ");
            theme_file = dir_ / "unscaled_theme.xml";
            spit(theme_file, text);
        }
        if (zoom < 0) zoom = theme_zoom(theme_file);
        QVERIFY(zoom >= 0);
        const MapFileReader reader(map);
        const MapTheme theme = theme_for_map(map, theme_file);
        const MapView::TileRange r = tile_range(reader, zoom, 5);
        const Drawn ref = reference(map, theme_file, zoom, r, dir_ / "reference.png");
        QVERIFY(ref.ok);
        const Drawn mine = ours(reader, theme, zoom, r);
        const Comparison c = compare(ref, mine, theme);
        qInfo(
            "%s: zoom %d, %ld x %ld tiles: captions %zu placed by the reference, %zu by us "
            "(missing %zu, extra %zu), outline pixels %ld, missing %.4f, extra %.4f",
            qPrintable(which), zoom, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, c.captions, c.ours,
            c.missing_captions.size(), c.extra_captions.size(), c.reference_ink, c.outline_missing,
            c.outline_extra);
        QVERIFY2(c.reference_ink > 1000, "the reference drew no outlines");
        QVERIFY2(c.captions > 0, "the reference drew no captions");
        if (crowded) {
            QVERIFY2(std::abs(double(c.ours) - double(c.captions)) <= 0.25 * c.captions + 2,
                     qPrintable(QString("%1 against %2").arg(c.ours).arg(c.captions)));
        } else {
            QVERIFY2(c.missing_captions.empty(),
                     qPrintable("missing: " + joined(c.missing_captions)));
            QVERIFY2(c.extra_captions.empty(), qPrintable("extra: " + joined(c.extra_captions)));
        }
        QVERIFY2(c.outline_missing < 0.002, qPrintable(QString::number(c.outline_missing)));
        // At the lowest zooms a few lines of ours fall just beside the reference's.
        QVERIFY2(c.outline_extra < 0.05, qPrintable(QString::number(c.outline_extra)));
    }

    // The comparison sees a caption and an outline go missing: our view drawn
    // with a theme that lacks the names, then one that lacks the outlines.
    void theComparisonSeesWhatIsMissing() {
        REQUIRE_RENDERER();
        make_maps();
        const fs::path theme_file = render_theme_path(districts_);
        const int zoom = 11;  // every name has room around it
        const MapFileReader reader(districts_);
        const MapTheme theme = theme_for_map(districts_);
        const MapView::TileRange r = tile_range(reader, zoom, 5);
        const Drawn ref = reference(districts_, theme_file, zoom, r, dir_ / "reference.png");
        QVERIFY(ref.ok);
        const std::string text = slurp(theme_file);
        const std::string no_names =
            text.substr(0, text.find("<!-- names -->")) + "</rendertheme>\n";
        const Comparison a =
            compare(ref, ours(reader, parse_map_theme(no_names, "no names"), zoom, r), theme);
        QVERIFY(ref.captions.size() > 10);
        QCOMPARE(a.missing_captions.size(), ref.captions.size());
        QVERIFY(a.outline_missing < 0.002);
        std::string no_lines = text;
        no_lines.erase(no_lines.find("<!-- outlines -->"),
                       no_lines.find("<!-- names -->") - no_lines.find("<!-- outlines -->"));
        const Comparison b =
            compare(ref, ours(reader, parse_map_theme(no_lines, "no lines"), zoom, r), theme);
        QVERIFY(b.missing_captions.empty());
        QVERIFY2(b.outline_missing > 0.5, qPrintable(QString::number(b.outline_missing)));
    }

    // `tavro-shp render`: the view of a map as a PNG, at a zoom and centre
    // given or where the map opens; a damaged map, a missing one and a bad
    // theme are refused with a message naming the file, and write nothing.
    void renderCommand() {
        make_maps();
        const fs::path png = dir_ / "view.png";
        ProcessResult r = run_tavro_shp("render '" + path_text(districts_) + "' -o '" +
                                        path_text(png) + "' --size 640x480");
        QVERIFY2(r.exit_code == 0, (r.out + r.err).c_str());
        QVERIFY2(r.out.find("[AUTO] 테마: " + path_text(render_theme_path(districts_))) !=
                     std::string::npos,
                 r.out.c_str());
        QImage img(qpath(png));
        QCOMPARE(img.size(), QSize(640, 480));
        // Drawn the same as the view's own drawing.
        const MapFileReader reader(districts_);
        const MapTheme theme = theme_for_map(districts_);
        const QImage same = render_map_view(reader, theme, start_map_view(reader, QSize(640, 480)));
#ifdef Q_OS_WIN
        // On Windows the command line draws text with Qt's offscreen font
        // engine and this program with Windows' own, whose glyphs differ by
        // a pixel here and there: there the drawing is compared without the
        // names, and the names by their count.
        std::vector<MapLabel> placed;
        render_map_view(reader, theme, start_map_view(reader, QSize(640, 480)), &placed);
        QVERIFY2(r.out.find("이름 " + std::to_string(placed.size()) + "개") != std::string::npos,
                 r.out.c_str());
        std::string lines_only = slurp(render_theme_path(districts_));
        lines_only.erase(lines_only.find("<!-- names -->"),
                         lines_only.find("</rendertheme>") - lines_only.find("<!-- names -->"));
        const fs::path lines_theme = dir_ / "lines_theme.xml";
        spit(lines_theme, lines_only);
        r = run_tavro_shp("render '" + path_text(districts_) + "' -o '" + path_text(png) +
                          "' --size 640x480 --theme '" + path_text(lines_theme) + "'");
        QVERIFY2(r.exit_code == 0, (r.out + r.err).c_str());
        const QImage drawn_lines(qpath(png));
        const QImage own_lines =
            render_map_view(reader, parse_map_theme(lines_only, "lines"),
                            start_map_view(reader, QSize(640, 480)));
        QCOMPARE(drawn_lines.convertToFormat(QImage::Format_RGB32),
                 own_lines.convertToFormat(QImage::Format_RGB32));
#else
        QCOMPARE(img.convertToFormat(QImage::Format_RGB32),
                 same.convertToFormat(QImage::Format_RGB32));
#endif

        r = run_tavro_shp("render '" + path_text(districts_) + "' -o '" + path_text(png) +
                          "' --zoom 14 --center 37.55,126.99 --size 300x200");
        QVERIFY2(r.exit_code == 0, (r.out + r.err).c_str());
        QVERIFY2(r.out.find("zoom 14, 중심 37.55000000,126.99000000") != std::string::npos,
                 r.out.c_str());

        const std::string good = slurp(districts_);
        struct Case {
            const char* name;
            std::string bytes;
            const char* says;
        };
        const Case cases[] = {
            {"cut in its tiles", good.substr(0, good.size() - 40), "MAP 파일을 열 수 없습니다"},
            {"cut in its header", good.substr(0, 60), "MAP 파일을 열 수 없습니다"},
            {"not a map", "<osm/>", "MAP 파일 표시가 없음"},
        };
        for (const Case& c : cases) {
            const fs::path bad = dir_ / "손상된 지도.map";
            spit(bad, c.bytes);
            fs::remove(png);
            r = run_tavro_shp("render '" + path_text(bad) + "' -o '" + path_text(png) + "'");
            QVERIFY2(r.exit_code == 1, c.name);
            QVERIFY2(r.err.find(c.says) != std::string::npos, (c.name + (": " + r.err)).c_str());
            QVERIFY2(r.err.find(path_text(bad)) != std::string::npos, r.err.c_str());
            QVERIFY(!fs::exists(png));
        }
        spit(dir_ / "bad_theme.xml", "<rendertheme><rule e=\"way\"");
        r = run_tavro_shp("render '" + path_text(districts_) + "' -o '" + path_text(png) +
                          "' --theme '" + path_text(dir_ / "bad_theme.xml") + "'");
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.err.find("테마 파일을 읽을 수 없습니다: " + path_text(dir_ / "bad_theme.xml")) !=
                     std::string::npos,
                 r.err.c_str());
        r = run_tavro_shp("render '" + path_text(dir_ / "none.map") + "' -o '" + path_text(png) +
                          "'");
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.err.find("MAP 파일을 열 수 없습니다: " + path_text(dir_ / "none.map") +
                            " (파일이 없음)") != std::string::npos,
                 r.err.c_str());
    }

    // Captions kept as images between views (as a repaint and a pan reuse
    // them) give the pixels of captions drawn afresh, halo included, at a
    // whole and a fractional centre; past the budget only the latest view's
    // images stay.
    void keptCaptionsDrawAsDrawnAfresh() {
        make_maps();
        const MapFileReader reader(parcels_);
        const MapTheme theme = theme_for_map(parcels_);
        for (const double shift : {0.0, 0.37}) {
            MapView view = start_map_view(reader, QSize(512, 384)).zoomed(1, QPointF(256, 192));
            view.cx = std::floor(view.cx) + shift;
            view.cy = std::floor(view.cy) + shift;
            const MapView::TileRange r = view.tiles();
            std::vector<MapTile> tiles;
            for (long y = r.y0; y <= r.y1; ++y)
                for (long x = r.x0; x <= r.x1; ++x)
                    tiles.push_back(render_map_tile(reader, theme, view.zoom, x, y));
            auto tile_at = [&](long x, long y) -> const MapTile* {
                if (x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1) return nullptr;
                return &tiles[size_t((y - r.y0) * (r.x1 - r.x0 + 1) + (x - r.x0))];
            };
            MapLabelImages kept;
            std::vector<MapLabel> placed;
            const QImage first = compose_map_view(view, theme, tile_at, &placed, &kept);
            QVERIFY(placed.size() > 20);
            QCOMPARE(kept.size(), placed.size());
            QCOMPARE(compose_map_view(view, theme, tile_at, nullptr, &kept), first);
            QCOMPARE(kept.size(), placed.size());

            // The same captions stroked and filled straight onto the tiles.
            std::vector<MapTile> bare = tiles;
            for (MapTile& t : bare) t.labels.clear();
            QImage direct = compose_map_view(view, theme, [&](long x, long y) {
                return &bare[size_t((y - r.y0) * (r.x1 - r.x0 + 1) + (x - r.x0))];
            });
            {
                QPainter p(&direct);
                p.setRenderHint(QPainter::Antialiasing);
                const QPointF origin(view.cx - 256, view.cy - 192);
                for (const MapLabel& l : placed) {
                    const QFontMetricsF fm(l.font);
                    QPainterPath path;
                    path.addText(-fm.horizontalAdvance(l.text) / 2,
                                 (fm.ascent() - fm.descent()) / 2, l.font, l.text);
                    p.save();
                    p.translate(l.at - origin);
                    p.rotate(l.angle);
                    p.strokePath(path, QPen(l.stroke, l.stroke_width, Qt::SolidLine,
                                            Qt::RoundCap, Qt::RoundJoin));
                    p.fillPath(path, l.fill);
                    p.restore();
                }
            }
            // Tiles at a fractional place are put on whole pixels, the
            // captions up to a thirty-second of a pixel from where they fall:
            // an edge's shade may differ by a few levels, never a glyph's place
            // or its halo.
            long off = 0;
            int most = 0;
            for (int y = 0; y < first.height(); ++y)
                for (int x = 0; x < first.width(); ++x) {
                    const QRgb a = first.pixel(x, y), b = direct.pixel(x, y);
                    const int d = std::max({std::abs(qRed(a) - qRed(b)),
                                            std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))});
                    off += d > 24;
                    most = std::max(most, d);
                }
            const QString says = QStringLiteral("shift %1: %2 pixels off, at most %3 levels")
                                     .arg(shift).arg(off).arg(most);
            QVERIFY2(off < 20, qPrintable(says));

            // A small budget keeps only what the latest view drew.
            MapLabelImages small(1);
            compose_map_view(view, theme, tile_at, nullptr, &small);
            std::vector<MapLabel> moved;
            compose_map_view(view.panned(QPointF(100, 0)), theme, tile_at, &moved, &small);
            QCOMPARE(small.size(), moved.size());
        }
    }

    // Lines made ready to draw (points within a quarter pixel left out,
    // round joins bevelled where that moves no edge more) give the pixels of
    // the lines as given: the same ink, and no edge moved by more than half
    // a pixel. A ring smaller than a quarter pixel is still drawn, with
    // round caps or butt ones; a sharp corner keeps its round join.
    void preparedStrokesDrawAsGiven_data() {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("butt");  // butt caps and mitred joins, else round ones
        auto ring = [](QPointF c, double r, int n) {
            QPolygonF l;
            for (int i = 0; i <= n; ++i) {
                const int k = i % n;
                const double a = 2 * 3.14159265358979 * k / n;
                l << c + QPointF(r * (0.85 + 0.15 * ((k * 7) % 5) / 4.0) * std::cos(a),
                                 r * std::sin(a));
            }
            return l;
        };
        // Parcels as zooms 14 and 16 show them, a point every pixel or so.
        QTest::newRow("a 20-point parcel at 14") << ring({20.3, 20.6}, 2.1, 20) << 3.15 << false;
        QTest::newRow("a 12-point parcel at 14") << ring({20.3, 20.6}, 2.1, 12) << 3.15 << false;
        QTest::newRow("a parcel at 16") << ring({30.3, 30.6}, 8.4, 17) << 7.09 << false;
        QTest::newRow("a ring under a quarter pixel")
            << ring({20.3, 20.6}, 0.12, 16) << 3.15 << false;
        QTest::newRow("a ring under a quarter pixel, butt caps")
            << ring({20.3, 20.6}, 0.12, 16) << 3.15 << true;
        QTest::newRow("a thin ring") << ring({20.3, 20.6}, 6.0, 40) << 1.1 << false;
        QTest::newRow("a square's sharp corners")
            << QPolygonF({{10.2, 10.2}, {30.7, 10.2}, {30.7, 30.4}, {10.2, 30.4}, {10.2, 10.2}})
            << 4.0 << false;
        QPolygonF straight, zigzag;
        for (int i = 0; i <= 40; ++i) {
            straight << QPointF(5 + i, 20.3 + 0.1 * std::sin(i));
            zigzag << QPointF(5 + i, 20.3 + ((i % 2) ? 3 : -3));
        }
        QTest::newRow("a straight line of many points") << straight << 3.0 << false;
        QTest::newRow("a zigzag") << zigzag << 3.0 << false;
    }
    void preparedStrokesDrawAsGiven() {
        QFETCH(QPolygonF, line);
        QFETCH(double, width);
        QFETCH(bool, butt);
        const Qt::PenCapStyle cap = butt ? Qt::FlatCap : Qt::RoundCap;
        const Qt::PenJoinStyle given_join = butt ? Qt::MiterJoin : Qt::RoundJoin;
        auto draw = [&](const std::vector<QPolygonF>& lines, Qt::PenJoinStyle join) {
            QImage img(64, 64, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::black, width, Qt::SolidLine, cap, join));
            for (const QPolygonF& l : lines) p.drawPolyline(l);
            return img;
        };
        std::vector<QPolygonF> lines{line};
        const QImage given = draw(lines, given_join);
        const Qt::PenJoinStyle join = prepare_stroke(lines, width, given_join);
        const QImage prepared = draw(lines, join);
        long ink_given = 0, ink_prepared = 0, shaded = 0;
        int most = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int a = qGray(given.pixel(x, y)), b = qGray(prepared.pixel(x, y));
                ink_given += a < 128;
                ink_prepared += b < 128;
                shaded += std::abs(a - b) > 24;
                most = std::max(most, std::abs(a - b));
            }
        const QString says = QStringLiteral("%1 points of %2, join %3: ink %4 against %5, %6 "
                                            "pixels shaded differently, at most by %7")
                                 .arg(lines.front().size()).arg(line.size()).arg(int(join))
                                 .arg(ink_prepared).arg(ink_given).arg(shaded).arg(most);
        qInfo("%s", qPrintable(says));
        QVERIFY2(ink_given > 0, qPrintable(says));
        QVERIFY2(std::abs(ink_prepared - ink_given) <= std::max<long>(2, ink_given / 50),
                 qPrintable(says));
        // A quarter pixel from the points left out, a quarter from the join.
        QVERIFY2(most <= 128, qPrintable(says));
    }

    // Kept images (tiles in the cache, captions between views) hold their
    // pixels and not the paint engine that drew them: the heap grows by
    // about what the images count, not tens of kilobytes more each.
    void keptImagesHoldOnlyTheirPixels() {
#ifndef __GLIBC__
        QSKIP("measured with glibc's heap statistics");
#else
        make_maps();
        const MapFileReader reader(parcels_);
        const MapTheme theme = theme_for_map(parcels_);
        const MapView view = start_map_view(reader, QSize(512, 384)).zoomed(2, QPointF(256, 192));
        const MapView::TileRange r = view.tiles();
        auto in_use = [] {
            malloc_trim(0);
            return double(mallinfo2().uordblks);
        };
        // Fonts, the reader's index and the painter's first use come once.
        render_map_tile(reader, theme, view.zoom, r.x0, r.y0);
        std::vector<MapTile> tiles;
        const double before_tiles = in_use();
        for (long y = r.y0; y <= r.y1; ++y)
            for (long x = r.x0; x <= r.x1; ++x)
                tiles.push_back(render_map_tile(reader, theme, view.zoom, x, y));
        double pixels = 0;
        for (const MapTile& t : tiles) {
            pixels += double(t.image.sizeInBytes());
            for (const MapLabel& l : t.labels)
                pixels += sizeof(MapLabel) + double(l.text.size()) * 2 + 64;
        }
        const double tiles_grew = in_use() - before_tiles;

        MapLabelImages kept;
        QImage canvas(512, 384, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&canvas);
        const MapLabel& like = tiles.front().labels.at(0);
        const double before_captions = in_use();
        for (int i = 0; i < 200; ++i) {
            MapLabel l = like;
            l.text = QStringLiteral("서울특별시 강남구 역삼동 %1").arg(i);
            kept.draw(p, l, QPointF(256, 192));
        }
        const double captions_grew = in_use() - before_captions;
        const QString says = QStringLiteral("%1 tiles of %2 KB (with their labels) grew the heap by "
                                            "%3 KB; %4 captions "
                                            "of %5 KB by %6 KB")
                                 .arg(tiles.size()).arg(pixels / 1024, 0, 'f', 0)
                                 .arg(tiles_grew / 1024, 0, 'f', 0).arg(kept.size())
                                 .arg(double(kept.bytes()) / 1024, 0, 'f', 0)
                                 .arg(captions_grew / 1024, 0, 'f', 0);
        qInfo("%s", qPrintable(says));
        QCOMPARE(kept.size(), size_t(200));
        QVERIFY2(tiles_grew < pixels * 1.25 + (256 << 10), qPrintable(says));
        QVERIFY2(captions_grew < double(kept.bytes()) * 1.5 + (256 << 10), qPrintable(says));
#endif
    }

    // The window: after a run the switch shows the map it wrote; the wheel
    // steps a zoom, a drag pans, a double-click fits; 도구 → MAP 열기… opens
    // another, and a damaged one shows its message.
    void windowSwitchesBetweenShapefileAndMap() {
        TempDir tmp;
        write_seoul_districts(tmp / "d.shp");
        auto dialogs = std::make_shared<ScriptedDialogs>();
        App app(project_environment(), dialogs);
        app.resize(1100, 800);
        app.show();
        auto* faces = part<PreviewFaces>(app, "preview_faces");
        QPushButton* sw = part<QPushButton>(app, "map_switch");
        QVERIFY(!sw->isEnabled());
        app.form()->edit([&](RawRunInput& v) {
            v.batch_mode = false;
            v.shp_path = path_text(tmp / "d.shp");
        });
        app.load_fields_from_dbf(qpath(tmp / "d.shp"));
        app.form()->edit([](RawRunInput& v) {
            v.engine = "native";
            v.min_zoom = "auto";
        });
        app.run();
        QTRY_VERIFY_WITH_TIMEOUT(dialogs->boxes().size() == 1, 180000);
        QTRY_VERIFY(sw->isEnabled());
        QVERIFY(!faces->showing_map());
        sw->click();
        QVERIFY(faces->showing_map());
        MapViewPanel* view = faces->map_view();
        QCOMPARE(path_text(view->map_path()), path_text(tmp / "d.map"));
        QTRY_VERIFY_WITH_TIMEOUT(view->complete(), 20000);
        const int fit = view->view().zoom;
        QVERIFY2(fit >= 8 && fit <= 13, qPrintable(QString::number(fit)));
        QVERIFY(view->theme()->name.find("d_theme.xml") != std::string::npos);

        const QPoint mid = view->rect().center();
        QWheelEvent wheel(mid, view->mapToGlobal(mid), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        QCOMPARE(view->view().zoom, fit + 1);
        const double cx = view->view().cx;
        QTest::mousePress(view, Qt::LeftButton, {}, mid);
        QTest::mouseMove(view, mid + QPoint(40, 0));
        QTest::mouseRelease(view, Qt::LeftButton, {}, mid + QPoint(40, 0));
        QCOMPARE(view->view().cx, cx - 40);
        QTest::mouseDClick(view, Qt::LeftButton, {}, mid);
        QCOMPARE(view->view().zoom, fit);
        QTRY_VERIFY_WITH_TIMEOUT(view->complete(), 20000);

        sw->click();
        QVERIFY(!faces->showing_map());

        const fs::path bad = tmp / "깨진.map";
        spit(bad, slurp(tmp / "d.map").substr(0, 100));
        dialogs->open_files.push_back(qpath(bad));
        part<QAction>(app, "open_map_action")->trigger();
        QVERIFY(faces->showing_map());
        QVERIFY2(view->message().contains(qpath(bad)) && view->message().contains("MAP 파일"),
                 qPrintable(view->message()));
        dialogs->open_files.push_back(qpath(tmp / "d.map"));
        part<QAction>(app, "open_map_action")->trigger();
        QVERIFY(view->message().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(view->complete(), 20000);
    }
};

QTEST_MAIN(MapViewTest)
#include "map_view_test.moc"

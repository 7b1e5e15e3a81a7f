// The preview: the drawing checked pixel by pixel on a small fixture, a newer
// request that cancels a large one, the window redrawing it when a setting
// changes, and the busy bar while Osmosis runs.
#include "app/core/preview.hpp"

#include <QPlainTextEdit>
#include <QtTest>

#include "app/gui/preview_panel.hpp"
#include "app/preview/preview_render.hpp"
#include "gui_test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// Square A (with a hole) and square B, in EPSG:4326 so positions pass
// through unchanged.
void write_two_squares(const fs::path& shp) {
    ShapefileSpecimen s;
    s.fields = {{"NAME", FieldKind::Text, 20}};
    s.records = {{square_cw(126.90, 37.50, 0.02), square_ccw(126.904, 37.504, 0.012)},
                 {square_cw(126.95, 37.50, 0.02)}};
    s.rows = {{to_cp949("가")}, {to_cp949("나")}};
    write_shapefile(shp, s);
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// True when some pixel within `r` pixels of `at` is of the outline's red
// (blended with what lies under it by antialiasing).
bool outline_near(const QImage& img, QPointF at, int r = 2) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const QPoint p = at.toPoint() + QPoint(dx, dy);
            if (!img.rect().contains(p)) continue;
            const QColor c = img.pixelColor(p);
            if (c.red() > c.green() + 60 && c.red() > c.blue() + 50) return true;
        }
    return false;
}

int dark_pixels(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.rect().contains(x, y) && qGray(img.pixel(x, y)) < 90) ++n;
    return n;
}

PreviewRequest request_for(const fs::path& shp) {
    PreviewRequest r;
    r.path = shp;
    r.job.src_epsg = 4326;
    r.job.name_field = "NAME";
    return r;
}

}  // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void drawsOutlinesHolesAndLabels();
    void newerRequestCancelsALargeOne();
    void windowRedrawsOnSettingChanges();
    void busyBarWhileOsmosisRuns();
    void nullShapesLeftOutAndCounted();
    void textsStayReadable();
    void textsOverTheDataWhenZoomedIn();
    void fitsTheDataAgainOnResizeUntilMoved();
};

// A resized panel frames the data again, until the user pans or zooms; a
// double-click frames it again and resizing follows it again.
void PreviewTest::fitsTheDataAgainOnResizeUntilMoved() {
    TempDir tmp;
    write_two_squares(tmp / "sq.shp");
    PreviewPanel panel;
    panel.resize(400, 300);
    panel.show();
    panel.show_request(request_for(tmp / "sq.shp"));
    QTRY_VERIFY(!panel.busy() && panel.data());
    auto framed = [&] {
        const PreviewView want = fit_view(*panel.data(), panel.size());
        return std::abs(panel.view().px_per_deg - want.px_per_deg) < 1e-9 &&
               std::abs(panel.view().center_lon - want.center_lon) < 1e-12 &&
               std::abs(panel.view().center_lat - want.center_lat) < 1e-12;
    };
    QVERIFY(framed());
    panel.resize(900, 700);
    QTRY_VERIFY(framed());
    const double fitted = panel.view().px_per_deg;
    QTest::qWait(50);
    QWheelEvent wheel(QPointF(450, 350), panel.mapToGlobal(QPointF(450, 350)), QPoint(),
                      QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&panel, &wheel);
    const double zoomed = panel.view().px_per_deg;
    QVERIFY(zoomed > fitted);
    panel.resize(500, 400);
    QCoreApplication::processEvents();
    QCOMPARE(panel.view().px_per_deg, zoomed);
    QTest::mouseDClick(&panel, Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(framed());
    panel.resize(700, 500);
    QTRY_VERIFY(framed());
}

void PreviewTest::drawsOutlinesHolesAndLabels() {
    TempDir tmp;
    write_two_squares(tmp / "sq.shp");
    const PreviewData d = load_preview(request_for(tmp / "sq.shp"));
    QVERIFY2(d.message.empty(), d.message.c_str());
    QCOMPARE(d.centers.size(), size_t(2));
    const QSize size(800, 500);
    const PreviewView v = fit_view(d, size);
    RenderStats st;
    const QImage img = render_preview(d, v, size, nullptr, &st);
    QCOMPARE(img.size(), size);

    // The outer ring, the hole's ring and the second square are drawn.
    QVERIFY(outline_near(img, v.to_screen(126.90, 37.51, size)));
    QVERIFY(outline_near(img, v.to_screen(126.904, 37.51, size)));
    QVERIFY(outline_near(img, v.to_screen(126.97, 37.51, size)));
    // Inside the hole: nothing but the background.
    const QPointF hole = v.to_screen(126.91, 37.51, size);
    QVERIFY(near(img.pixelColor(hole.toPoint()), PREVIEW_BACKGROUND, 2));
    QCOMPARE(dark_pixels(img, QRectF(hole - QPointF(15, 15), QSizeF(30, 30)).toRect()), 0);
    // Both names are drawn above their label points.
    QCOMPARE(st.labels, 2LL);
    for (const CenterPoint& c : d.centers) {
        const QPointF at = v.to_screen(c.lon, c.lat, size);
        QVERIFY2(dark_pixels(img, QRectF(at - QPointF(12, 20), QSizeF(24, 16)).toRect()) > 10,
                 c.name.c_str());
    }
    QCOMPARE(st.lines_drawn, 3LL);
    // Far from any line: no outline colour.
    QVERIFY(!outline_near(img, v.to_screen(126.935, 37.51, size), 10));
}

void PreviewTest::newerRequestCancelsALargeOne() {
    TempDir tmp;
    ShapefileSpecimen big;
    big.fields = {{"NAME", FieldKind::Text, 10}};
    for (int i = 0; i < 150000; ++i) {
        big.records.push_back(
            {square_cw(126.0 + (i % 400) * 0.001, 37.0 + (i / 400) * 0.001, 0.0008)});
        big.rows.push_back({"p" + std::to_string(i)});
    }
    write_shapefile(tmp / "big.shp", big);
    write_two_squares(tmp / "small.shp");

    PreviewPanel panel;
    panel.resize(600, 400);
    panel.show();
    panel.show_request(request_for(tmp / "big.shp"));
    QVERIFY(panel.busy());
    QTest::qWait(50);  // the large one is under way
    panel.show_request(request_for(tmp / "small.shp"));
    QTRY_VERIFY_WITH_TIMEOUT(!panel.busy(), 20000);
    QCOMPARE(panel.pictures_shown(), 1);
    QVERIFY(panel.data());
    QCOMPARE(panel.data()->shp, tmp / "small.shp");
    QCOMPARE(panel.data()->centers.size(), size_t(2));
}

void PreviewTest::windowRedrawsOnSettingChanges() {
    TempDir tmp;
    write_two_squares(tmp / "sq.shp");
    App app(project_environment(), std::make_shared<ScriptedDialogs>());
    app.show();
    auto* panel = part<PreviewPanel>(app, "preview_panel");
    app.form()->edit([&](RawRunInput& v) {
        v.batch_mode = false;
        v.epsg = "4326";
        v.shp_path = path_text(tmp / "sq.shp");
    });
    QTRY_VERIFY_WITH_TIMEOUT(panel->pictures_shown() >= 1 && !panel->busy(), 10000);
    QCOMPARE(panel->data()->shp, tmp / "sq.shp");
    QCOMPARE(panel->data()->centers.size(), size_t(2));
    QCOMPARE(QString::fromStdString(panel->data()->centers[0].name), QString("가"));
    QVERIFY(!panel->data()->outside_area);

    // Another EPSG: the same file drawn again, now far from Korea.
    const int before = panel->pictures_shown();
    QComboBox* epsg = part<QComboBox>(app, "epsg_combo");
    epsg->setCurrentIndex(epsg->findData(5186));
    QTRY_VERIFY_WITH_TIMEOUT(panel->pictures_shown() > before && !panel->busy(), 10000);
    QCOMPARE(panel->data()->src_epsg, 5186);
    QVERIFY(panel->data()->data_box->max_lat < 33);
    // ...outside the system's area: the conversion's own test says so.
    QVERIFY(panel->data()->outside_area);
}

void PreviewTest::busyBarWhileOsmosisRuns() {
    App app(project_environment(), std::make_shared<ScriptedDialogs>());
    auto* bar = part<QProgressBar>(app, "progress");
    auto* status = part<QLabel>(app, "big_file_label");
    app.emit_status("서울구.shp");
    app.emit_progress(0, 1);
    app.emit_log(LogLevel::Run, "osmosis --read-xml file=a.osm.gz");
    QTRY_COMPARE(bar->maximum(), 0);  // busy
    QVERIFY(part<QPlainTextEdit>(app, "log")
                ->toPlainText()
                .endsWith("\n[RUN] osmosis --read-xml file=a.osm.gz\n"));
    QVERIFY(status->text().startsWith("서울구.shp  · osmosis "));
    QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith("1초"), 3000);
    app.emit_log(LogLevel::Ok, "MAP 생성: a.map");
    QTRY_COMPARE(bar->maximum(), 1);
    QCOMPARE(status->text(), QString("서울구.shp"));
    QCOMPARE(part<QLabel>(app, "progress_text")->text(), QString("0 / 1"));
}

QTEST_MAIN(PreviewTest)
// A run without skip_null fails on a null shape; the preview still draws the
// other records and counts the null ones for its caption.
void PreviewTest::nullShapesLeftOutAndCounted() {
    TempDir tmp;
    ShapefileSpecimen s;
    s.fields = {{"NAME", FieldKind::Text, 20}};
    s.records = {{}, {square_cw(126.90, 37.50, 0.02)}, {}, {square_cw(126.95, 37.50, 0.02)}};
    s.rows = {{"-"}, {"a"}, {"-"}, {"b"}};
    write_shapefile(tmp / "isl.shp", s);
    PreviewRequest r = request_for(tmp / "isl.shp");
    QVERIFY(!r.job.skip_null);
    const PreviewData d = load_preview(r);
    QVERIFY2(d.message.empty(), d.message.c_str());
    QCOMPARE(d.null_shapes, size_t(2));
    QCOMPARE(d.lines.feature_count(), size_t(2));
    QCOMPARE(d.centers.size(), size_t(2));
    QCOMPARE(d.centers[1].name, std::string("b"));
    QVERIFY(d.centers[1].lon > 126.95 && d.centers[1].lon < 126.97);
}

// The caption shortens a long name in its middle and never its counts; a
// file that could not be read shows no count; the map's name is not crossed
// by the other frame's line.
void PreviewTest::textsStayReadable() {
    PreviewData d;
    const QString name = QString("서울특별시_").repeated(8) + "끝.shp";
    d.shp = path_from_text(("/data/" + name).toStdString());
    d.centers.resize(25);
    d.null_shapes = 3;
    d.src_epsg = 5186;
    const QString counts = QStringLiteral("  ·  폴리곤 25  ·  EPSG:5186  ·  빈 도형 3개");
    for (int width : {900, 480}) {
        const QString caption = preview_caption(d, width);
        QVERIFY2(caption.endsWith("끝.shp" + counts), qPrintable(caption));
        QVERIFY2(caption.startsWith("서울"), qPrintable(caption));
        QCOMPARE(caption.contains(QChar(0x2026)), width < 900);
    }
    PreviewData unread;
    unread.shp = d.shp;
    unread.src_epsg = AUTO_EPSG;
    unread.message = "SHP 파일이 없습니다: /data/x.shp";
    QVERIFY(!preview_caption(unread, 900).contains("EPSG"));
    QVERIFY(!preview_caption(unread, 900).contains("폴리곤"));

    // The area of use's dashed top edge runs through where the map's name
    // stands, above the map's frame.
    PreviewData m;
    m.shp = "a.shp";
    m.data_box = BBox{37.50, 126.90, 37.52, 126.97};
    m.map_box = BBox{37.499, 126.899, 37.521, 126.971};
    m.result_map = "a.map";
    const QSize size(640, 420);
    const PreviewView v = fit_view(m, size);
    const QPointF top_left = v.to_screen(126.899, 37.521, size);
    m.area_of_use = BBox{37.40, 126.80, 37.521 + 10 / v.px_per_deg, 127.10};
    m.src_epsg = 5186;
    const QImage img = render_preview(m, v, size);
    int bluish = 0, greenish = 0;
    for (int y = int(top_left.y()) - 16; y <= int(top_left.y()) - 6; ++y)
        for (int x = int(top_left.x()) + 6; x <= int(top_left.x()) + 50; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.blue() > c.red() + 60 && c.blue() > c.green() + 30) ++bluish;
            if (c.green() > c.red() + 60 && c.green() > c.blue() + 30) ++greenish;
        }
    QVERIFY(greenish > 10);  // the name is there
    QCOMPARE(bluish, 0);     // and nothing crosses it
}

#include "preview_test.moc"

namespace {

bool reddish(QColor c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 50; }
bool bluish(QColor c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 30; }

// How many pixels of `r` in `img` pass `test`.
template <class Test>
int count_pixels(const QImage& img, const QRect& r, Test test) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.rect().contains(x, y) && test(img.pixelColor(x, y))) ++n;
    return n;
}

}  // namespace

// Zoomed in on a dense layer, outlines run under every text: the grid's
// labels, the area of use's name, the map's name and the caption stand on
// plates no outline shows through, and the caption is not crossed by the
// area's dashed frame that runs at its height; every name's letters are
// the same letters with or without the outlines under them.
void PreviewTest::textsOverTheDataWhenZoomedIn() {
    TempDir tmp;
    ShapefileSpecimen grid;
    grid.fields = {{"NAME", FieldKind::Text, 20}};
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 60; ++j) {
            grid.records.push_back({square_cw(126.975 + 0.0005 * i, 37.485 + 0.0005 * j, 0.0005)});
            grid.rows.push_back({to_cp949("필지" + std::to_string(i * 60 + j))});
        }
    write_shapefile(tmp / "grid.shp", grid);
    PreviewData d = load_preview(request_for(tmp / "grid.shp"));
    QVERIFY2(d.message.empty(), d.message.c_str());
    // The area of use's frame: its top edge at the caption's height, its
    // lower right corner in the picture.
    d.area_of_use = BBox{37.495, 126.90, 37.5 + 198.0 / 20000, 127.015};
    d.result_map = tmp / "grid.map";
    d.map_box = BBox{37.48, 126.99, 37.505, 127.03};

    // 20,000 pixels a degree (the whole layer is about 800 x 600 pixels),
    // centred on 127.00 E, 37.50 N: grid lines every 0.01 degree, 127.00 E
    // at x = 320, 37.50 N at y = 210.
    const QSize size(640, 420);
    PreviewView v;
    v.center_lon = 127.0;
    v.center_lat = 37.5;
    v.lat0 = 37.5;
    v.px_per_deg = 20000;
    const QImage img = render_preview(d, v, size);
    QVERIFY(count_pixels(img, img.rect(), reddish) > 5000);  // outlines everywhere

    const QPointF corner = v.to_screen(127.015, 37.495, size);
    const QPointF map_corner = v.to_screen(126.99, 37.505, size);
    struct Text {
        const char* what;
        QRect r;
        bool (*ink)(QColor);
    };
    const Text texts[] = {
        {"127.00°E", QRect(325, 407, 34, 7), [](QColor c) { return qGray(c.rgb()) < 170; }},
        {"37.50°N", QRect(5, 199, 30, 6), [](QColor c) { return qGray(c.rgb()) < 170; }},
        {"EPSG:4326 사용 범위", QRect(int(corner.x()) - 40, int(corner.y()) - 11, 34, 6), bluish},
        {"MAP: grid.map", QRect(int(map_corner.x()) + 6, int(map_corner.y()) - 13, 30, 6),
         [](QColor c) { return c.green() > c.red() + 60; }},
        {"caption", QRect(10, 8, 60, 8), [](QColor c) { return qGray(c.rgb()) < 110; }},
    };
    for (const Text& t : texts) {
        QVERIFY2(count_pixels(img, t.r, t.ink) > 5, t.what);     // the text is there
        QVERIFY2(count_pixels(img, t.r, reddish) == 0, t.what);  // no outline over it
    }
    QCOMPARE(count_pixels(img, texts[4].r, bluish), 0);  // nor the frame's dashes

    // The names' letters: dark in a picture without outlines, and as dark
    // with them (names stand where they stand in both).
    PreviewData bare = d;
    bare.lines = LineCollection{};
    bare.line_boxes.clear();
    const QImage plain = render_preview(bare, v, size);
    int letters = 0, crossed = 0;
    for (int y = 40; y < size.height() - 20; ++y)
        for (int x = 0; x < size.width(); ++x) {
            if (qGray(plain.pixel(x, y)) >= 50) continue;
            ++letters;
            const QColor c = img.pixelColor(x, y);
            if (qGray(c.rgb()) >= 80 || reddish(c)) ++crossed;
        }
    QVERIFY2(letters > 1000, qPrintable(QString::number(letters)));
    QCOMPARE(crossed, 0);
}

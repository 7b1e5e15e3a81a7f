#include "app/preview/preview_render.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "conversion/bbox.hpp"

namespace tavro {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int MAX_LABELS = 400;
constexpr int LABEL_CELL = 6;  // occupancy grid of labels, in pixels
constexpr double DOT_BELOW_PX = 2.0;

double lon_scale(double lat0) { return std::max(0.05, std::cos(lat0 * PI / 180)); }

bool raised(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// A step of 1, 2 or 5 times a power of ten that gives about `lines` lines.
double nice_step(double span, int lines) {
    const double raw = span / std::max(1, lines);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * p) return m * p;
    return 10 * p;
}

QString degrees_text(double v, double step, bool lat) {
    const int decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
    const QChar hemi = lat ? (v < 0 ? u'S' : u'N') : (v < 0 ? u'W' : u'E');
    return QString::number(std::fabs(v), 'f', decimals) + QChar(0x00B0) + hemi;
}

// Text with a light halo, readable over lines.
void halo_text(QPainter& p, QPointF at, const QString& text, const QColor& color) {
    p.setPen(QColor(255, 255, 255, 220));
    for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        p.drawText(at + QPointF(dx, dy), text);
    p.setPen(color);
    p.drawText(at, text);
}

QRectF box_rect(const PreviewView& v, const BBox& b, QSize size) {
    return QRectF(v.to_screen(b.min_lon, b.max_lat, size), v.to_screen(b.max_lon, b.min_lat, size))
        .normalized();
}

void draw_area_of_use(QPainter& p, const PreviewData& d, const PreviewView& v, QSize size) {
    if (!d.area_of_use) return;
    const QRectF area = box_rect(v, *d.area_of_use, size);
    QPainterPath outside;
    outside.addRect(QRectF(QPointF(-1, -1), QSizeF(size) + QSizeF(2, 2)));
    outside.addRect(area);
    outside.setFillRule(Qt::OddEvenFill);
    p.fillPath(outside, PREVIEW_OUTSIDE_AREA);
}

// A line of text placed on the picture, with the room it takes.
struct PlacedText {
    QString text;
    QFont font;
    QColor color;
    QPointF at;  // baseline start
    QRectF rect;
};

PlacedText placed_text(QString text, QFont font, QColor color, QPointF at) {
    const QFontMetricsF fm(font);
    const QRectF rect(at.x() - 2, at.y() - fm.ascent() - 2, fm.horizontalAdvance(text) + 4,
                      fm.height() + 4);
    return {std::move(text), std::move(font), std::move(color), at, rect};
}

// A text on a light plate of its own: no line or outline crosses it.
void draw_placed(QPainter& p, const PlacedText& t) {
    p.setPen(Qt::NoPen);
    p.setBrush(PREVIEW_TEXT_PLATE);
    p.drawRect(t.rect);
    p.setBrush(Qt::NoBrush);
    p.setFont(t.font);
    p.setPen(t.color);
    p.drawText(t.at, t.text);
}

bool overlaps_any(const QRectF& r, const std::vector<PlacedText>& texts) {
    for (const PlacedText& t : texts)
        if (r.intersects(t.rect)) return true;
    return false;
}

// The graticule's lines, under the data; their labels come back to be
// drawn over it, each where it stays clear of the texts placed before.
std::vector<PlacedText> draw_graticule(QPainter& p, const PreviewView& v, QSize size) {
    std::vector<PlacedText> labels;
    double lon0, lat0, lon1, lat1;
    v.to_lonlat(QPointF(0, size.height()), size, lon0, lat0);
    v.to_lonlat(QPointF(size.width(), 0), size, lon1, lat1);
    const double step = nice_step(std::max(lon1 - lon0, lat1 - lat0), 6);
    if (!(step > 0) || !std::isfinite(step)) return labels;
    const QFont font = preview_font(10);
    const QColor color(90, 96, 110);
    QPen pen(PREVIEW_GRATICULE, 1);
    p.setPen(pen);
    for (double lon = std::ceil(lon0 / step) * step; lon <= lon1; lon += step) {
        const double x = v.to_screen(lon, 0, size).x();
        p.drawLine(QPointF(x, 0), QPointF(x, size.height()));
        labels.push_back(placed_text(degrees_text(lon, step, false), font, color,
                                     QPointF(x + 3, size.height() - 4)));
    }
    for (double lat = std::ceil(lat0 / step) * step; lat <= lat1; lat += step) {
        const double y = v.to_screen(0, lat, size).y();
        p.drawLine(QPointF(0, y), QPointF(size.width(), y));
        // Not in the band of the longitude labels.
        if (y < size.height() - 18)
            labels.push_back(
                placed_text(degrees_text(lat, step, true), font, color, QPointF(3, y - 3)));
    }
    return labels;
}

// The frame of the source system's area of use; its name comes back to be
// drawn over the data and the other frame.
std::optional<PlacedText> draw_area_frame(QPainter& p, const PreviewData& d, const PreviewView& v,
                                          QSize size) {
    if (!d.area_of_use) return std::nullopt;
    const QRectF area = box_rect(v, *d.area_of_use, size);
    p.setPen(QPen(PREVIEW_AREA_FRAME, 1.5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
    const QFont font = preview_font(10);
    const QString text = QStringLiteral("EPSG:%1 사용 범위").arg(d.src_epsg);
    // Inside the frame's lower right corner, clear of the latitude labels
    // on the left and the longitude labels along the bottom.
    const double tw = QFontMetricsF(font).horizontalAdvance(text);
    const QPointF at(std::clamp(area.right() - tw - 4, 4.0, std::max(4.0, size.width() - tw - 4)),
                     std::clamp(area.bottom() - 4, 14.0, double(size.height()) - 20));
    return placed_text(text, font, PREVIEW_AREA_FRAME, at);
}

}  // namespace

QFont preview_font(int pixel_size, bool bold) {
    QFont f;
    f.setFamilies({QStringLiteral("Malgun Gothic"), QStringLiteral("Noto Sans CJK KR"),
                   QStringLiteral("Noto Sans")});
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}


QString preview_caption(const PreviewData& d, int width) {
    QString counts;
    // A file that could not be read has no count and no system to show.
    if (!d.shp.empty() && d.message.empty())
        counts += QStringLiteral("  ·  폴리곤 %1  ·  EPSG:%2").arg(d.centers.size()).arg(d.src_epsg);
    // Null shapes are left out of the picture, and counted here.
    if (d.null_shapes > 0) counts += QStringLiteral("  ·  빈 도형 %1개").arg(d.null_shapes);
    // A long name gives way in its middle; the counts are never cut.
    const QFontMetricsF fm(preview_font(12, true));
    const double room = std::max(0.0, width - 16 - fm.horizontalAdvance(counts));
    return fm.elidedText(QString::fromStdString(file_name(d.shp)), Qt::ElideMiddle, room) + counts;
}

namespace {

// The caption at the top left: the file, its polygon count, its null
// shapes and system, and a warning when the data leaves the system's area of use.
std::vector<PlacedText> caption_lines(const PreviewData& d, QSize size) {
    std::vector<PlacedText> lines;
    lines.push_back(placed_text(preview_caption(d, size.width()), preview_font(12, true),
                                QColor(40, 40, 40), QPointF(8, 18)));
    // Data that lies outside the source system's area of use is most often
    // a wrong EPSG code; the grey outside the frame shows any part of it.
    if (d.outside_area)
        lines.push_back(
            placed_text(QStringLiteral("[WARN] 데이터가 EPSG:%1 사용 범위를 벗어납니다 (EPSG 확인)")
                            .arg(d.src_epsg),
                        preview_font(12, true), QColor(200, 30, 30), QPointF(8, 36)));
    return lines;
}

// The frame of the written map, and its name where it stays clear of the
// caption: above the frame's top left corner, else just inside it, else on
// the right. Returns the name's place, drawn later (none without a map).
std::optional<PlacedText> draw_map_frame(QPainter& p, const PreviewData& d, const PreviewView& v,
                                         QSize size, const std::vector<PlacedText>& caption) {
    if (!d.map_box) return std::nullopt;
    const QRectF r = box_rect(v, *d.map_box, size);
    p.setPen(QPen(PREVIEW_MAP_FRAME, 2, Qt::DashDotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    const QString text = QStringLiteral("MAP: ") + QString::fromStdString(file_name(d.result_map));
    const QFont font = preview_font(11, true);
    const QFontMetricsF fm(font);
    const double tw = fm.horizontalAdvance(text);
    const QRectF image(0, 0, size.width(), size.height());
    std::optional<PlacedText> chosen;
    for (QPointF at :
         {r.topLeft() + QPointF(4, -5), r.topLeft() + QPointF(4, fm.ascent() + 4),
          r.topRight() + QPointF(-tw - 4, -5), r.topRight() + QPointF(-tw - 4, fm.ascent() + 4)}) {
        PlacedText t = placed_text(text, font, PREVIEW_MAP_FRAME, at);
        if (!chosen) chosen = t;
        if (image.contains(t.rect) && !overlaps_any(t.rect, caption)) {
            chosen = std::move(t);
            break;
        }
    }
    return chosen;
}

void draw_outlines(QPainter& p, const PreviewData& d, const PreviewView& v, QSize size,
                   const std::atomic<bool>* cancel, RenderStats& st) {
    const LineCollection& lines = d.lines;
    const double kx = v.px_per_deg * lon_scale(v.lat0), ky = v.px_per_deg;
    const double ox = size.width() / 2.0 - v.center_lon * kx;
    const double oy = size.height() / 2.0 + v.center_lat * ky;
    const double w = size.width(), h = size.height();
    // One dot per pixel at most, however many tiny rings fall on it.
    std::vector<uint8_t> dotted(size_t(size.width()) * size_t(size.height()), 0);
    QPolygonF dots;
    QPolygonF poly;
    p.setPen(QPen(PREVIEW_OUTLINE, 1.2));
    p.setBrush(Qt::NoBrush);
    for (size_t l = 0; l < lines.line_count(); ++l) {
        if ((l & 4095) == 0 && raised(cancel)) {
            st.cancelled = true;
            return;
        }
        const float* b = &d.line_boxes[4 * l];
        if (std::isnan(b[0])) continue;
        const double x0 = b[0] * kx + ox, x1 = b[2] * kx + ox;
        const double y0 = oy - b[3] * ky, y1 = oy - b[1] * ky;
        if (x1 < -2 || x0 > w + 2 || y1 < -2 || y0 > h + 2) continue;
        if (x1 - x0 < DOT_BELOW_PX && y1 - y0 < DOT_BELOW_PX) {
            const int px = int((x0 + x1) / 2), py = int((y0 + y1) / 2);
            if (px >= 0 && py >= 0 && px < size.width() && py < size.height()) {
                uint8_t& seen = dotted[size_t(py) * size_t(size.width()) + size_t(px)];
                if (!seen) dots << QPointF(px + 0.5, py + 0.5);
                seen = 1;
            }
            ++st.lines_dotted;
            continue;
        }
        // Vertices closer than a pixel to the last one kept are left out.
        poly.clear();
        double lx = NAN, ly = NAN;
        const uint64_t end = lines.line_start[l + 1];
        for (uint64_t i = lines.line_start[l]; i < end; ++i) {
            const double* q = lines.position(i);
            if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
            const double x = q[0] * kx + ox, y = oy - q[1] * ky;
            if (i + 1 < end && std::fabs(x - lx) < 0.8 && std::fabs(y - ly) < 0.8) continue;
            poly << QPointF(x, y);
            lx = x, ly = y;
        }
        if (poly.size() >= 2) p.drawPolyline(poly);
        ++st.lines_drawn;
    }
    p.setPen(QPen(PREVIEW_OUTLINE, 1.5));
    p.drawPoints(dots);
}

void draw_labels(QPainter& p, const PreviewData& d, const PreviewView& v, QSize size,
                 const std::vector<PlacedText>& kept_clear, const std::atomic<bool>* cancel,
                 RenderStats& st) {
    const QFont font = preview_font(12);
    const QFontMetrics fm(font);
    p.setFont(font);
    const int gw = size.width() / LABEL_CELL + 1, gh = size.height() / LABEL_CELL + 1;
    std::vector<uint8_t> taken(size_t(gw) * size_t(gh), 0);
    auto cell_range = [&](const QRectF& r, int& cx0, int& cy0, int& cx1, int& cy1) {
        cx0 = std::max(0, int(r.left()) / LABEL_CELL);
        cy0 = std::max(0, int(r.top()) / LABEL_CELL);
        cx1 = std::min(gw - 1, int(r.right()) / LABEL_CELL);
        cy1 = std::min(gh - 1, int(r.bottom()) / LABEL_CELL);
    };
    const QRectF frame(0, 0, size.width(), size.height());
    // Measuring a name costs far more than the rest, and most names of a
    // dense file land where labels already stand. A width that no name can
    // undercut (its ASCII letters as the font sets them, any other letter
    // at half the size) rules those out unmeasured.
    double ascii_advance[128];
    for (int ch = 0; ch < 128; ++ch) ascii_advance[ch] = 0.9 * fm.horizontalAdvance(QChar(ch));
    const double other_advance = 0.5 * font.pixelSize();
    auto least_width = [&](const std::string& name) {
        double w = 0;
        for (unsigned char ch : name) {
            if (ch < 0x80)
                w += ascii_advance[ch];
            else if (ch >= 0xC0)  // the first byte of a letter
                w += other_advance;
        }
        return w;
    };
    auto cells_free = [&](const QRectF& r) {
        int cx0, cy0, cx1, cy1;
        cell_range(r, cx0, cy0, cx1, cy1);
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x)
                if (taken[size_t(y) * size_t(gw) + size_t(x)]) return false;
        return true;
    };
    auto label_rect = [&](QPointF at, double tw) {
        return QRectF(at.x() - tw / 2 - 2, at.y() - fm.ascent() - 4, tw + 4, fm.height() + 6);
    };
    auto take = [&](const QRectF& r) {
        int cx0, cy0, cx1, cy1;
        cell_range(r, cx0, cy0, cx1, cy1);
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x) taken[size_t(y) * size_t(gw) + size_t(x)] = 1;
    };
    for (const PlacedText& t : kept_clear) take(t.rect);
    for (size_t k = 0; k < d.label_order.size() && st.labels < MAX_LABELS; ++k) {
        if ((k & 4095) == 0 && raised(cancel)) {
            st.cancelled = true;
            return;
        }
        const CenterPoint& c = d.centers[d.label_order[k]];
        const QPointF at = v.to_screen(c.lon, c.lat, size);
        if (!frame.contains(at)) continue;
        const int ax = int(at.x()) / LABEL_CELL, ay = int(at.y()) / LABEL_CELL;
        if (taken[size_t(ay) * size_t(gw) + size_t(ax)]) continue;  // cheap test first
        const QRectF least = label_rect(at, least_width(c.name));
        if (!frame.contains(least) || !cells_free(least)) continue;
        const QString name = QString::fromStdString(c.name);
        const double tw = fm.horizontalAdvance(name);
        const QRectF r = label_rect(at, tw);
        if (!frame.contains(r) || !cells_free(r)) continue;
        take(r);
        p.setPen(Qt::NoPen);
        p.setBrush(PREVIEW_LABEL);
        p.drawEllipse(at, 2.2, 2.2);
        halo_text(p, QPointF(at.x() - tw / 2, at.y() - 5), name, PREVIEW_LABEL);
        ++st.labels;
    }
}

void draw_caption(QPainter& p, const PreviewData& d, const std::vector<PlacedText>& caption,
                  QSize size) {
    for (const PlacedText& t : caption) draw_placed(p, t);
    p.setBrush(Qt::NoBrush);
    if (!d.message.empty()) {
        p.setFont(preview_font(13));
        p.setPen(QColor(160, 30, 30));
        // Below the caption, above the grid's labels: two lines even in the
        // smallest picture.
        p.drawText(QRectF(20, 28, size.width() - 40, size.height() - 50),
                   Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(d.message));
    }
}

}  // namespace

QPointF PreviewView::to_screen(double lon, double lat, QSize size) const {
    return {size.width() / 2.0 + (lon - center_lon) * px_per_deg * lon_scale(lat0),
            size.height() / 2.0 - (lat - center_lat) * px_per_deg};
}

void PreviewView::to_lonlat(QPointF pt, QSize size, double& lon, double& lat) const {
    lon = center_lon + (pt.x() - size.width() / 2.0) / (px_per_deg * lon_scale(lat0));
    lat = center_lat - (pt.y() - size.height() / 2.0) / px_per_deg;
}

PreviewView PreviewView::zoomed(double factor, QPointF anchor, QSize size) const {
    double lon, lat;
    to_lonlat(anchor, size, lon, lat);
    PreviewView v = *this;
    v.px_per_deg = std::clamp(px_per_deg * factor, 1e-3, 1e9);
    // Keep (lon, lat) under the anchor.
    double lon2, lat2;
    v.to_lonlat(anchor, size, lon2, lat2);
    v.center_lon += lon - lon2;
    v.center_lat += lat - lat2;
    return v;
}

PreviewView PreviewView::panned(QPointF delta) const {
    PreviewView v = *this;
    v.center_lon -= delta.x() / (px_per_deg * lon_scale(lat0));
    v.center_lat += delta.y() / px_per_deg;
    return v;
}

PreviewView fit_view(const PreviewData& d, QSize size) {
    PreviewView v;
    std::optional<BBox> b = d.data_box ? d.data_box : d.area_of_use;
    if (b && d.map_box) b = join_bbox(*b, *d.map_box);
    if (!b) return v;
    v.center_lon = (b->min_lon + b->max_lon) / 2;
    v.center_lat = (b->min_lat + b->max_lat) / 2;
    v.lat0 = std::clamp(v.center_lat, -85.0, 85.0);
    const double w = std::max(1e-6, (b->max_lon - b->min_lon) * lon_scale(v.lat0));
    const double h = std::max(1e-6, b->max_lat - b->min_lat);
    // Room above for the caption and a map frame's name, below for the
    // graticule's labels.
    constexpr double TOP = 50, BOTTOM = 24;
    v.px_per_deg = std::min((size.width() - 40) / w, (size.height() - TOP - BOTTOM) / h);
    if (!(v.px_per_deg > 0) || !std::isfinite(v.px_per_deg)) v.px_per_deg = 100;
    v.center_lat += (TOP - BOTTOM) / 2 / v.px_per_deg;
    return v;
}

QImage render_preview(const PreviewData& d, const PreviewView& v, QSize size,
                      const std::atomic<bool>* cancel, RenderStats* stats) {
    RenderStats local;
    RenderStats& st = stats ? *stats : local;
    QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.fill(PREVIEW_BACKGROUND);
    QPainter p(&img);
    draw_area_of_use(p, d, v, img.size());
    const std::vector<PlacedText> grid_labels = draw_graticule(p, v, img.size());
    p.setRenderHint(QPainter::Antialiasing, d.lines.line_count() < 20000);
    draw_outlines(p, d, v, img.size(), cancel, st);
    if (st.cancelled) return img;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Both frames first, then every text over them on a plate of its own:
    // the caption, the frames' names, the grid's labels where they stay
    // clear of those, and the polygons' names where they stay clear of all.
    const std::optional<PlacedText> area_name = draw_area_frame(p, d, v, img.size());
    const std::vector<PlacedText> caption = caption_lines(d, img.size());
    std::vector<PlacedText> kept_clear = caption;
    if (std::optional<PlacedText> map_name = draw_map_frame(p, d, v, img.size(), caption))
        kept_clear.push_back(std::move(*map_name));
    if (area_name && !overlaps_any(area_name->rect, kept_clear)) kept_clear.push_back(*area_name);
    for (const PlacedText& t : grid_labels)
        if (!overlaps_any(t.rect, kept_clear)) kept_clear.push_back(t);
    draw_labels(p, d, v, img.size(), kept_clear, cancel, st);
    for (size_t i = caption.size(); i < kept_clear.size(); ++i) draw_placed(p, kept_clear[i]);
    draw_caption(p, d, caption, img.size());
    return img;
}

}  // namespace tavro

#include "app/preview/map_render.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/preview/preview_render.hpp"
#include "mapfile/geometry.hpp"

namespace tavro {

namespace {

constexpr int TILE = MAP_TILE_PIXELS;
constexpr int MAX_VIEW_ZOOM = 21;
constexpr double PI = 3.14159265358979323846;

// Lines grow wider by half at every zoom past 12, as on a phone.
double stroke_scale(int zoom) { return zoom > 12 ? std::pow(1.5, zoom - 12) : 1.0; }

QPointF world(const MapPos& p, int zoom) {
    return {lon_to_pixel_x(p.lon / 1e6, zoom), lat_to_pixel_y(p.lat / 1e6, zoom)};
}

const std::string* tag_value(const MapTags& tags, const std::string& key) {
    for (const MapTag& t : tags)
        if (t.key == key) return &t.value;
    return nullptr;
}

QFont label_font(const ThemeInstruction& in) {
    QFont f = preview_font(std::max(1, int(std::lround(in.font_size))), in.bold);
    f.setItalic(in.italic);
    return f;
}

// The fonts of a tile's captions and their measures, made once per
// instruction.
class LabelFonts {
public:
    const QFont& font(const ThemeInstruction& in) { return get(in).first; }
    const QFontMetricsF& metrics(const ThemeInstruction& in) { return get(in).second; }

private:
    std::pair<QFont, QFontMetricsF>& get(const ThemeInstruction& in) {
        auto it = fonts_.find(&in);
        if (it == fonts_.end()) {
            const QFont f = label_font(in);
            it = fonts_.emplace(&in, std::pair<QFont, QFontMetricsF>(f, QFontMetricsF(f))).first;
        }
        return it->second;
    }
    std::map<const ThemeInstruction*, std::pair<QFont, QFontMetricsF>> fonts_;
};

// A label of `text` centred on `centre` (world pixels), turned by `angle`.
MapLabel make_label(const ThemeInstruction& in, LabelFonts& fonts, const QString& text,
                    QPointF centre, double angle = 0) {
    MapLabel l;
    l.text = text;
    l.font = fonts.font(in);
    l.fill = in.fill;
    l.stroke = in.stroke;
    l.stroke_width = in.stroke.alpha() ? in.stroke_width : 0;
    l.priority = in.priority;
    l.always = in.display == ThemeInstruction::Always;
    l.angle = angle;
    l.at = centre + QPointF(0, in.dy);
    const QFontMetricsF& fm = fonts.metrics(in);
    // The space a caption claims is its text's advance and the height of its
    // glyphs, halo left out, as the phone's renderer measures it: captions
    // may touch by their halos.
    const double w = fm.horizontalAdvance(text);
    const double h = fm.tightBoundingRect(text).height();
    QRectF box(l.at.x() - w / 2, l.at.y() - h / 2, w, h);
    if (angle != 0) {
        QTransform t;
        t.translate(l.at.x(), l.at.y());
        t.rotate(angle);
        t.translate(-l.at.x(), -l.at.y());
        box = t.mapRect(box);
    }
    l.box = box;
    return l;
}

// The longest segment of `line` whose middle is in the tile: where text
// along the way goes, when it fits.
bool path_text_place(const QPolygonF& line, const QRectF& tile, double width, QPointF& mid,
                     double& angle) {
    double best = 0;
    for (int i = 0; i + 1 < line.size(); ++i) {
        const QPointF a = line[i], b = line[i + 1];
        const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
        const QPointF m = (a + b) / 2;
        if (len <= best || len < width + 4 || !tile.contains(m)) continue;
        best = len;
        mid = m;
        angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / PI;
    }
    if (best == 0) return false;
    if (angle > 90) angle -= 180;
    if (angle < -90) angle += 180;
    return true;
}

// Keeps the labels that meet no label kept before them, taken by priority,
// higher first, then in their order; one always shown is kept regardless.
// Kept boxes are looked up by cells of 64 pixels.
std::vector<const MapLabel*> placed_labels(std::vector<const MapLabel*> labels) {
    std::stable_sort(labels.begin(), labels.end(), [](const MapLabel* a, const MapLabel* b) {
        return a->priority > b->priority;
    });
    constexpr double CELL = 64;
    std::map<std::pair<long, long>, std::vector<QRectF>> cells;
    std::vector<const MapLabel*> kept;
    for (const MapLabel* l : labels) {
        const long c0 = long(std::floor(l->box.left() / CELL));
        const long c1 = long(std::floor(l->box.right() / CELL));
        const long r0 = long(std::floor(l->box.top() / CELL));
        const long r1 = long(std::floor(l->box.bottom() / CELL));
        bool free = true;
        for (long r = r0; r <= r1 && free && !l->always; ++r)
            for (long c = c0; c <= c1 && free; ++c) {
                const auto it = cells.find({r, c});
                if (it == cells.end()) continue;
                for (const QRectF& k : it->second)
                    if (k.intersects(l->box)) {
                        free = false;
                        break;
                    }
            }
        if (!free) continue;
        for (long r = r0; r <= r1; ++r)
            for (long c = c0; c <= c1; ++c) cells[{r, c}].push_back(l->box);
        kept.push_back(l);
    }
    return kept;
}

void place_labels(std::vector<MapLabel>& labels) {
    std::vector<const MapLabel*> all;
    for (const MapLabel& l : labels) all.push_back(&l);
    std::vector<MapLabel> kept;
    for (const MapLabel* l : placed_labels(all)) kept.push_back(*l);
    labels.swap(kept);
}

// A painted image without the paint engine it keeps: a QImage holds on to
// the engine that drew into it (its stroker's and rasterizer's buffers,
// grown to the largest path drawn) until the image goes. Kept images are
// copied free of it once drawn.
QImage without_engine(const QImage& painted) { return painted.copy(); }

// Drops the points of `line` (tile pixels) that move it by no more than
// `tolerance` pixels: Douglas-Peucker, keeping the ends. At low zooms a
// parcel's ring has a point every pixel or so, and each point costs the
// stroker a join; a quarter of a pixel is below what antialiasing shows.
QPolygonF thinned(const QPolygonF& line, double tolerance) {
    const qsizetype n = line.size();
    if (n <= 2) return line;
    std::vector<char> keep(size_t(n), 0);
    keep.front() = keep.back() = 1;
    const double tol2 = tolerance * tolerance;
    std::vector<std::pair<qsizetype, qsizetype>> todo{{0, n - 1}};
    while (!todo.empty()) {
        const auto [a, b] = todo.back();
        todo.pop_back();
        if (b - a < 2) continue;
        const QPointF pa = line[a], pb = line[b];
        const double dx = pb.x() - pa.x(), dy = pb.y() - pa.y();
        const double len2 = dx * dx + dy * dy;
        double worst = -1;
        qsizetype at = a;
        for (qsizetype i = a + 1; i < b; ++i) {
            const double px = line[i].x() - pa.x(), py = line[i].y() - pa.y();
            // The distance to the segment a–b (to a, where a and b meet,
            // as at the ends of a ring).
            double d2;
            const double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0;
            if (t <= 0) {
                d2 = px * px + py * py;
            } else if (t >= 1) {
                const double qx = line[i].x() - pb.x(), qy = line[i].y() - pb.y();
                d2 = qx * qx + qy * qy;
            } else {
                const double c = px * dy - py * dx;
                d2 = c * c / len2;
            }
            if (d2 > worst) {
                worst = d2;
                at = i;
            }
        }
        if (worst > tol2) {
            keep[size_t(at)] = 1;
            todo.push_back({a, at});
            todo.push_back({at, b});
        }
    }
    // A ring smaller than the tolerance is drawn as given: thinned to its
    // two ends, it would be a line of no length, which the stroker draws as
    // nothing or, with butt caps, as a sliver.
    if (line.front() == line.back() && std::count(keep.begin(), keep.end(), 1) == 2) return line;
    QPolygonF out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (keep[size_t(i)]) out << line[i];
    return out;
}

// How far a drawn line may move from the map's: see thinned(), and
// bevel_covers_round().
constexpr double THIN_PX = 0.25;

// Whether bevelled joins draw `lines` (with a stroke `width` pixels wide)
// within THIN_PX of round ones: at a turn of θ the round join reaches
// width/2 · (1 − cos θ/2) beyond the bevel. The stroker draws a round join
// several times slower, and a thinned ring at a low zoom turns by little
// at each point.
bool bevel_covers_round(const std::vector<QPolygonF>& lines, double width) {
    const double r = width / 2;
    if (r <= THIN_PX) return true;
    // cos θ/2 > 1 − THIN_PX / r, as cos θ = 2 cos² θ/2 − 1.
    const double half = 1 - THIN_PX / r;
    const double least_cos = 2 * half * half - 1;
    for (const QPolygonF& l : lines)
        for (qsizetype i = 1; i + 1 < l.size(); ++i) {
            const QPointF u = l[i] - l[i - 1], v = l[i + 1] - l[i];
            const double uu = QPointF::dotProduct(u, u), vv = QPointF::dotProduct(v, v);
            if (uu == 0 || vv == 0) continue;
            if (QPointF::dotProduct(u, v) < least_cos * std::sqrt(uu * vv)) return false;
        }
    return true;
}

struct Op {
    int layer, level;
    const ThemeInstruction* in;
    bool way;
    size_t index;
};

}  // namespace

MapTile render_map_tile(const MapFileReader& map, const MapTheme& theme, int zoom, long x, long y) {
    MapTile t;
    t.zoom = zoom;
    t.x = x;
    t.y = y;
    t.image = QImage(TILE, TILE, QImage::Format_ARGB32_Premultiplied);
    t.image.fill(theme.outside);
    const QPointF origin(double(x) * TILE, double(y) * TILE);
    const QRectF tile_rect(origin, QSizeF(TILE, TILE));
    QPainter p(&t.image);
    p.setRenderHint(QPainter::Antialiasing);
    const BBox b = map.box();
    const QRectF box =
        QRectF(QPointF(lon_to_pixel_x(b.min_lon, zoom), lat_to_pixel_y(b.max_lat, zoom)),
               QPointF(lon_to_pixel_x(b.max_lon, zoom), lat_to_pixel_y(b.min_lat, zoom)))
            .translated(-origin);
    p.fillRect(box, theme.background);

    MapTileData data;
    try {
        data = map.read_tile(zoom, x, y);
    } catch (const std::exception& e) {
        t.problem = e.what();
        p.end();
        t.image = without_engine(t.image);
        return t;
    }

    const double scale = stroke_scale(zoom);
    std::vector<Op> ops;
    std::vector<const ThemeInstruction*> matched;
    LabelFonts fonts;
    auto tile_point = [&](const MapPos& pos) { return world(pos, zoom) - origin; };

    for (size_t i = 0; i < data.points.size(); ++i) {
        const TilePoint& pt = data.points[i];
        const QPointF at = world(pt.pos, zoom);
        // Below the base zoom a tile reads several base tiles, each point
        // once; it is drawn by the tile it lies in.
        if (!tile_rect.contains(at)) continue;
        match_instructions(theme, false, false, pt.tags, zoom, matched);
        for (const ThemeInstruction* in : matched) {
            if (in->kind == ThemeInstruction::Circle) {
                ops.push_back({pt.layer, in->level, in, false, i});
            } else if (in->kind == ThemeInstruction::Caption &&
                       in->display != ThemeInstruction::Never) {
                const std::string* v = tag_value(pt.tags, in->key);
                if (v && !v->empty())
                    t.labels.push_back(make_label(*in, fonts, QString::fromStdString(*v), at));
            }
        }
    }
    for (size_t i = 0; i < data.ways.size(); ++i) {
        const TileWay& w = data.ways[i];
        const std::vector<MapPos>& first = w.lines.front();
        const bool closed =
            first.front().lat == first.back().lat && first.front().lon == first.back().lon;
        match_instructions(theme, true, closed, w.tags, zoom, matched);
        for (const ThemeInstruction* in : matched) {
            if (in->kind == ThemeInstruction::Line || in->kind == ThemeInstruction::Area) {
                ops.push_back({w.layer, in->level, in, true, i});
                continue;
            }
            if (in->display == ThemeInstruction::Never) continue;
            const std::string* v = tag_value(w.tags, in->key);
            if (!v || v->empty()) continue;
            const QString text = QString::fromStdString(*v);
            if (in->kind == ThemeInstruction::Caption) {
                // At the way's label position, else the middle of its box.
                QPointF anchor;
                if (w.label) {
                    anchor = world(*w.label, zoom);
                } else {
                    QRectF extent;
                    for (const MapPos& q : first) {
                        const QPointF wp = world(q, zoom);
                        extent = extent.isNull() ? QRectF(wp, QSizeF(0, 0))
                                                 : extent.united(QRectF(wp, QSizeF(0, 0)));
                    }
                    anchor = extent.center();
                }
                if (tile_rect.contains(anchor))
                    t.labels.push_back(make_label(*in, fonts, text, anchor));
            } else if (in->kind == ThemeInstruction::PathText) {
                QPolygonF line;
                for (const MapPos& q : first) line << world(q, zoom);
                QPointF mid;
                double angle = 0;
                const double width = fonts.metrics(*in).horizontalAdvance(text);
                if (path_text_place(line, tile_rect, width, mid, angle))
                    t.labels.push_back(make_label(*in, fonts, text, mid, angle));
            }
        }
    }
    // Captions as they come (points, then ways), the higher priorities first:
    // one that meets a caption kept before it in the tile is left out.
    place_labels(t.labels);

    std::stable_sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) {
        return a.layer != b.layer ? a.layer < b.layer : a.level < b.level;
    });
    for (const Op& op : ops) {
        const ThemeInstruction& in = *op.in;
        if (!op.way) {
            const QPointF c = tile_point(data.points[op.index].pos);
            const double r = in.radius * (in.scale_radius ? scale : 1);
            p.setPen(in.stroke.alpha() && in.stroke_width > 0 ? QPen(in.stroke, in.stroke_width)
                                                              : QPen(Qt::NoPen));
            p.setBrush(in.fill.alpha() ? QBrush(in.fill) : QBrush(Qt::NoBrush));
            p.drawEllipse(c, r, r);
            continue;
        }
        const TileWay& w = data.ways[op.index];
        std::vector<QPolygonF> lines;
        lines.reserve(w.lines.size());
        for (const auto& line : w.lines) {
            QPolygonF poly;
            poly.reserve(qsizetype(line.size()));
            for (const MapPos& q : line) poly << tile_point(q);
            lines.push_back(std::move(poly));
        }
        const double line_scale = in.scale_stroke ? scale : 1;
        const double width =
            in.stroke.alpha() && in.stroke_width > 0 ? in.stroke_width * line_scale : 0;
        // A way that does not come within reach of its stroke (and a pixel of
        // antialiasing) of the tile leaves no pixel in it: the tiles of a
        // high zoom read ways of the whole base tile.
        const double reach = width / 2 + 2;
        const QRectF near = QRectF(0, 0, TILE, TILE).adjusted(-reach, -reach, reach, reach);
        if (std::none_of(lines.begin(), lines.end(), [&](const QPolygonF& l) {
                return l.boundingRect().intersects(near);
            }))
            continue;
        const Qt::PenJoinStyle join = prepare_stroke(lines, width, in.join);
        QPen pen(Qt::NoPen);
        if (width > 0) {
            pen = QPen(in.stroke, width, Qt::SolidLine, in.cap, join);
            if (!in.dash.isEmpty()) {
                // Qt counts dashes in pen widths.
                QVector<qreal> dash;
                for (qreal d : in.dash) dash << std::max(0.01, d * line_scale / pen.widthF());
                if (dash.size() % 2) dash += dash;
                pen.setDashPattern(dash);
            }
        }
        if (in.kind == ThemeInstruction::Area) {
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            for (const QPolygonF& poly : lines) {
                path.addPolygon(poly);
                path.closeSubpath();
            }
            p.setPen(pen);
            p.setBrush(in.fill.alpha() ? QBrush(in.fill) : QBrush(Qt::NoBrush));
            p.drawPath(path);
        } else {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            for (const QPolygonF& poly : lines) p.drawPolyline(poly);
        }
    }
    p.end();
    t.image = without_engine(t.image);
    return t;
}

Qt::PenJoinStyle prepare_stroke(std::vector<QPolygonF>& lines, double width,
                                Qt::PenJoinStyle join) {
    for (QPolygonF& l : lines) l = thinned(l, THIN_PX);
    // Below three pixels a round join and a bevelled one cover the same
    // pixels; the bevel is drawn several times faster.
    if (join == Qt::RoundJoin && (width < 3 || bevel_covers_round(lines, width)))
        return Qt::BevelJoin;
    return join;
}

MapView::TileRange MapView::tiles() const {
    const long last = long((int64_t(1) << zoom) - 1);
    auto tile = [&](double v) { return std::clamp(long(std::floor(v / TILE)), 0L, last); };
    return {tile(cx - size.width() / 2.0), tile(cy - size.height() / 2.0),
            tile(cx + size.width() / 2.0 - 1), tile(cy + size.height() / 2.0 - 1)};
}

MapView MapView::zoomed(int steps, QPointF anchor) const {
    MapView v = *this;
    v.zoom = std::clamp(zoom + steps, 0, MAX_VIEW_ZOOM);
    const double f = std::pow(2.0, v.zoom - zoom);
    const double wx = cx - size.width() / 2.0 + anchor.x();
    const double wy = cy - size.height() / 2.0 + anchor.y();
    v.cx = wx * f - anchor.x() + size.width() / 2.0;
    v.cy = wy * f - anchor.y() + size.height() / 2.0;
    return v;
}

MapView MapView::panned(QPointF delta) const {
    MapView v = *this;
    v.cx -= delta.x();
    v.cy -= delta.y();
    return v;
}

MapView fit_map_view(const MapFileReader& map, QSize size) {
    const BBox b = map.box();
    MapView v;
    v.size = size;
    for (int z = MAX_VIEW_ZOOM; z >= 0; --z) {
        const double w = lon_to_pixel_x(b.max_lon, z) - lon_to_pixel_x(b.min_lon, z);
        const double h = lat_to_pixel_y(b.min_lat, z) - lat_to_pixel_y(b.max_lat, z);
        if ((w <= size.width() * 0.95 && h <= size.height() * 0.95) || z == 0) {
            v.zoom = z;
            break;
        }
    }
    v.cx = (lon_to_pixel_x(b.min_lon, v.zoom) + lon_to_pixel_x(b.max_lon, v.zoom)) / 2;
    v.cy = (lat_to_pixel_y(b.min_lat, v.zoom) + lat_to_pixel_y(b.max_lat, v.zoom)) / 2;
    return v;
}

MapView start_map_view(const MapFileReader& map, QSize size) {
    MapView v = fit_map_view(map, size);
    const MapHeader& h = map.header();
    if (h.start_zoom) v.zoom = std::clamp(*h.start_zoom, 0, MAX_VIEW_ZOOM);
    if (h.start_position) {
        v.cx = lon_to_pixel_x(h.start_position->second / 1e6, v.zoom);
        v.cy = lat_to_pixel_y(h.start_position->first / 1e6, v.zoom);
    } else if (h.start_zoom) {
        const BBox b = map.box();
        v.cx = (lon_to_pixel_x(b.min_lon, v.zoom) + lon_to_pixel_x(b.max_lon, v.zoom)) / 2;
        v.cy = (lat_to_pixel_y(b.min_lat, v.zoom) + lat_to_pixel_y(b.max_lat, v.zoom)) / 2;
    }
    return v;
}

void MapLabelImages::draw(QPainter& p, const MapLabel& l, QPointF at) {
    // Where the centre falls within its pixel, to a sixteenth of a pixel:
    // finer than antialiasing shows.
    const QPointF cell(std::floor(at.x()), std::floor(at.y()));
    const int fx = int(std::lround((at.x() - cell.x()) * 16));
    const int fy = int(std::lround((at.y() - cell.y()) * 16));
    const QChar sep(0x1f);
    const QString key = l.text + sep + l.font.key() + sep + QString::number(l.fill.rgba(), 16) +
                        sep + QString::number(l.stroke.rgba(), 16) + sep +
                        QString::number(l.stroke_width) + sep + QString::number(l.angle) + sep +
                        QString::number(fx) + sep + QString::number(fy);
    auto it = images_.find(key);
    if (it == images_.end()) {
        const QFontMetricsF fm(l.font);
        QPainterPath path;
        path.addText(-fm.horizontalAdvance(l.text) / 2, (fm.ascent() - fm.descent()) / 2, l.font,
                     l.text);
        QTransform t;
        t.translate(fx / 16.0, fy / 16.0);
        t.rotate(l.angle);
        // The halo's reach and a pixel for antialiasing around the text.
        const double reach = l.stroke_width / 2 + 2;
        const QRect bounds =
            t.map(path).boundingRect().adjusted(-reach, -reach, reach, reach).toAlignedRect();
        Image img;
        img.offset = bounds.topLeft();
        img.image = QImage(bounds.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        img.image.fill(Qt::transparent);
        QPainter ip(&img.image);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.translate(-QPointF(img.offset));
        ip.setTransform(t, true);
        if (l.stroke_width > 0)
            ip.strokePath(
                path, QPen(l.stroke, l.stroke_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        ip.fillPath(path, l.fill);
        ip.end();
        img.image = without_engine(img.image);
        bytes_ += uint64_t(img.image.sizeInBytes()) + uint64_t(key.size()) * 2 + sizeof(Image);
        it = images_.insert(key, std::move(img));
    }
    it->used = view_;
    p.drawImage(cell.toPoint() + it->offset, it->image);
}

void MapLabelImages::sweep() {
    if (bytes_ > budget_)
        for (auto it = images_.begin(); it != images_.end();) {
            if (it->used == view_) {
                ++it;
                continue;
            }
            bytes_ -= uint64_t(it->image.sizeInBytes()) + uint64_t(it.key().size()) * 2 +
                      sizeof(Image);
            it = images_.erase(it);
        }
    ++view_;
}

QImage compose_map_view(const MapView& view, const MapTheme& theme,
                        const std::function<const MapTile*(long x, long y)>& tile_at,
                        std::vector<MapLabel>* placed, MapLabelImages* images) {
    QImage image(view.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(theme.outside);
    const QPointF origin(view.cx - view.size.width() / 2.0, view.cy - view.size.height() / 2.0);
    const QRectF seen(origin, QSizeF(view.size));
    QPainter p(&image);
    std::vector<const MapLabel*> labels;
    const MapView::TileRange r = view.tiles();
    for (long y = r.y0; y <= r.y1; ++y)
        for (long x = r.x0; x <= r.x1; ++x) {
            const MapTile* t = tile_at(x, y);
            if (!t) continue;
            p.drawImage(QPointF(double(x) * TILE, double(y) * TILE) - origin, t->image);
            for (const MapLabel& l : t->labels)
                if (l.box.intersects(seen)) labels.push_back(&l);
        }
    // Over the whole view, as in each tile: by priority, then tile by tile.
    MapLabelImages once;
    MapLabelImages& drawn = images ? *images : once;
    for (const MapLabel* l : placed_labels(labels)) {
        if (placed) placed->push_back(*l);
        drawn.draw(p, *l, l->at - origin);
    }
    drawn.sweep();
    return image;
}

QImage render_map_view(const MapFileReader& map, const MapTheme& theme, const MapView& view,
                       std::vector<MapLabel>* placed, std::string* problem) {
    const MapView::TileRange r = view.tiles();
    std::vector<MapTile> tiles;
    for (long y = r.y0; y <= r.y1; ++y)
        for (long x = r.x0; x <= r.x1; ++x) {
            tiles.push_back(render_map_tile(map, theme, view.zoom, x, y));
            if (problem && problem->empty()) *problem = tiles.back().problem;
        }
    const long width = r.x1 - r.x0 + 1;
    return compose_map_view(
        view, theme,
        [&](long x, long y) { return &tiles[size_t((y - r.y0) * width + (x - r.x0))]; }, placed);
}

}  // namespace tavro

/*
 * Shows a map file as a picture the user can pan and zoom. open_map builds the reader, the theme
 * and the tile cache together, and a null cache_ means there is no map to draw. Changes of
 * position, zoom or size go through set_view, which asks the cache for tiles and schedules a
 * repaint. The cache reports back through a queued call that repaints again, so a view fills in as
 * its tiles arrive.
 */
#include "app/gui/map_view_panel.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include "app/preview/preview_render.hpp"

namespace tavro {

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MapViewPanel::MapViewPanel(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 90);
    setCursor(Qt::OpenHandCursor);
}

// Drops the cache while the other members still exist; by member order alone, captions_, view_ and
// message_ would be destroyed before it.
MapViewPanel::~MapViewPanel() { cache_.reset(); }

bool MapViewPanel::open_map(const fs::path& map, const fs::path& theme) {
    cache_.reset();
    map_.reset();
    theme_.reset();
    // Set before anything is read, so after a failure map_path() names the map that could not be
    // opened.
    path_ = map;
    try {
        auto reader = std::make_shared<const MapFileReader>(map);
        theme_ = std::make_shared<const MapTheme>(theme_for_map(map, theme));
        map_ = std::move(reader);
    } catch (const std::exception& e) {
        fail(qtext(e.what()));
        return false;
    }
    message_.clear();
    QPointer<MapViewPanel> self(this);
    // The callback may come from a worker thread, so it only posts: update() and tiles_ready then
    // run on the panel's own thread.
    cache_ = std::make_unique<MapTileCache>(map_, theme_, [self] {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (!self) return;
                    self->update();
                    emit self->tiles_ready();
                },
                Qt::QueuedConnection);
    });
    touched_ = false;
    set_view(start_map_view(*map_, size()));
    return true;
}

// Reopens the map from its file, since the cache is bound to one theme. The view is copied first
// because open_map replaces it: for a view at zoom 14 and a start zoom of 10, zoom_changed reports
// 10 and then 14. If the theme cannot be read, the map is dropped too.
bool MapViewPanel::set_theme(const fs::path& theme) {
    if (!map_) return false;
    const MapView kept = view_;
    const fs::path map = path_;
    if (!open_map(map, theme)) return false;
    set_view(kept);
    return true;
}

void MapViewPanel::zoom_to(int zoom) {
    if (!map_) return;
    touched_ = true;
    // zoomed() takes a difference in levels: from zoom 12, a request for 15 passes 3.
    set_view(view_.zoomed(zoom - view_.zoom, QPointF(width() / 2.0, height() / 2.0)));
}

void MapViewPanel::fail(const QString& message) {
    cache_.reset();
    map_.reset();
    theme_.reset();
    message_ = message;
    update();
}

void MapViewPanel::set_view(const MapView& v) {
    const int before = view_.zoom;
    view_ = v;
    // The panel's own size replaces whatever size the given view carried.
    view_.size = size();
    if (cache_) cache_->want(view_);
    update();
    if (view_.zoom != before) emit zoom_changed(view_.zoom);
}

// Not a pure query: it also requests the tiles that are still missing.
bool MapViewPanel::complete() { return cache_ && cache_->want(view_) == 0; }

QImage MapViewPanel::picture() {
    if (!cache_) return {};
    // The composer gets raw pointers, so the shared ones are held here until it is done; otherwise
    // a tile dropped by the cache meanwhile could be freed while in use.
    std::vector<std::shared_ptr<const MapTile>> held;
    return compose_map_view(
        view_, *theme_,
        [&](long x, long y) -> const MapTile* {
            held.push_back(cache_->find(view_.zoom, x, y));
            return held.back().get();
        },
        nullptr, &captions_);
}

void MapViewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!cache_) {
        p.fillRect(rect(), PREVIEW_BACKGROUND);
        // Grey for the hint when nothing was opened, red for the reason an open failed.
        p.setPen(message_.isEmpty() ? QColor(90, 90, 90) : QColor(170, 30, 30));
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                   message_.isEmpty() ? QStringLiteral("MAP 파일을 열면 여기에 지도가 나옵니다.")
                                      : message_);
    } else {
        cache_->want(view_);
        p.drawImage(0, 0, picture());
        // The zoom, the file and any damage found, on a plate in the corner.
        QString note = QStringLiteral("줌 %1 · %2").arg(view_.zoom).arg(qtext(file_name(path_)));
        const std::string problem = cache_->problem();
        p.setFont(preview_font(12));
        const QRect plate(8, 8, p.fontMetrics().horizontalAdvance(note) + 12,
                          p.fontMetrics().height() + 6);
        p.fillRect(plate, PREVIEW_TEXT_PLATE);
        p.setPen(QColor(30, 30, 30));
        p.drawText(plate, Qt::AlignCenter, note);
        if (!problem.empty()) {
            p.setPen(QColor(170, 30, 30));
            const QRect r = rect().adjusted(8, 8, -8, -8);
            p.fillRect(QRect(r.left(), r.bottom() - 60, r.width(), 60), PREVIEW_TEXT_PLATE);
            p.drawText(QRect(r.left(), r.bottom() - 60, r.width(), 60),
                       Qt::AlignCenter | Qt::TextWordWrap, qtext(problem));
        }
    }
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the
    // -1 its right and bottom edges would fall outside the panel.
    p.setPen(QColor(180, 180, 180));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Until the user moves it, the map stays where it opens at the panel's size.
void MapViewPanel::resizeEvent(QResizeEvent*) {
    if (map_ && !touched_)
        set_view(start_map_view(*map_, size()));
    else
        set_view(view_);
}

void MapViewPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !map_) return;
    touched_ = true;
    dragging_ = true;
    drag_from_ = e->position();
    // Each move is measured from the view at the press, not from the last move, so rounding cannot
    // add up and returning to the start point restores the view.
    drag_view_ = view_;
    setCursor(Qt::ClosedHandCursor);
}

void MapViewPanel::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) set_view(drag_view_.panned(e->position() - drag_from_));
}

void MapViewPanel::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    set_view(drag_view_.panned(e->position() - drag_from_));
}

// Qt sends this in place of the second press, so no drag begins and the release that follows is
// ignored.
void MapViewPanel::mouseDoubleClickEvent(QMouseEvent*) {
    if (!map_) return;
    touched_ = true;
    set_view(fit_map_view(*map_, size()));
}

void MapViewPanel::wheelEvent(QWheelEvent* e) {
    if (!map_) return;
    // Only the sign counts: a delta of 120 or 360 is one level in, -120 one level out, and a
    // purely sideways scroll does nothing.
    const int steps = e->angleDelta().y() > 0 ? 1 : e->angleDelta().y() < 0 ? -1 : 0;
    if (!steps) return;
    touched_ = true;
    set_view(view_.zoomed(steps, e->position()));
}

}  // namespace tavro

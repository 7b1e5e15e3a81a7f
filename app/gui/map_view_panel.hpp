// The window's map view of a .map file: whole zoom levels of tiles drawn on
// worker threads and kept in a cache, so the window never waits for them.
// The wheel steps one zoom level, a drag pans, a double-click fits the map's
// box; the current zoom is shown in a corner.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "app/preview/map_render.hpp"
#include "app/preview/map_tile_cache.hpp"

namespace tavro {

class MapViewPanel : public QWidget {
    Q_OBJECT

public:
    explicit MapViewPanel(QWidget* parent = nullptr);
    ~MapViewPanel() override;

    // Opens `map`, drawn with `theme` when given, else with its own theme
    // (X_theme.xml beside it) or the built-in style; opens at the header's
    // start position and zoom, else on its box. False, with the message
    // shown in the panel and kept in message(), when the map (or the
    // theme) cannot be read; the map shown before is dropped then.
    bool open_map(const fs::path& map, const fs::path& theme = {});
    // Zooms to `zoom` about the view's centre.
    void zoom_to(int zoom);
    // Draws the open map with another theme file.
    bool set_theme(const fs::path& theme);

    const fs::path& map_path() const { return path_; }
    const QString& message() const { return message_; }
    const MapView& view() const { return view_; }
    const MapTheme* theme() const { return theme_.get(); }
    // Whether every tile of the view is drawn (for tests and screenshots).
    bool complete();
    // The view as it is drawn now, labels placed.
    QImage picture();

signals:
    void tiles_ready();
    void zoom_changed(int zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void set_view(const MapView& v);
    void fail(const QString& message);

    fs::path path_;
    std::shared_ptr<const MapFileReader> map_;
    std::shared_ptr<const MapTheme> theme_;
    std::unique_ptr<MapTileCache> cache_;
    MapLabelImages captions_;  // the captions drawn, kept from one repaint to the next
    MapView view_;
    QString message_;
    bool touched_ = false;  // moved by the user since the map was opened
    bool dragging_ = false;
    QPointF drag_from_;
    MapView drag_view_;
};

}  // namespace tavro

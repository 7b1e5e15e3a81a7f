// A map file drawn as a viewer draws it: whole zoom levels of 256-pixel
// tiles, each tile's ways and circles drawn into its own image by layer and
// theme order, its captions kept as labels; a view is its tiles put side by
// side with the labels placed over them by priority, none overlapping. The
// window and `tavro-shp render` both draw with this. Safe on worker threads
// (it draws into QImages only).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QSize>
#include <QHash>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/preview/map_theme.hpp"
#include "mapfile/map_reader.hpp"

namespace tavro {

// A caption to place, at pixel positions of the whole world at its zoom.
struct MapLabel {
    QString text;
    QPointF at;        // the text's centre
    QRectF box;        // the space it takes, halo included
    double angle = 0;  // degrees, for text along a way
    QFont font;
    QColor fill, stroke;
    double stroke_width = 0;
    int priority = 0;
    bool always = false;
};

struct MapTile {
    int zoom = 0;
    long x = 0, y = 0;
    QImage image;                  // 256 × 256
    std::vector<MapLabel> labels;  // those whose anchor is in this tile
    std::string problem;           // the damage found, when the tile could not be read
};

// Draws tile x, y at `zoom`. A tile the map cannot give is drawn empty with
// `problem` set (the reader's message, naming the file).
MapTile render_map_tile(const MapFileReader& map, const MapTheme& theme, int zoom, long x, long y);

// A way's lines (tile pixels) made ready to be drawn with a stroke `width`
// pixels wide: the points that move a line by no more than a quarter of a
// pixel are left out (a ring smaller than that is kept whole), and the join
// to draw them with is returned, bevelled for a round one where the two
// differ by no more than that either. Drawn so, they give the pixels of
// the lines as given but for the shade of a few edge pixels, several times
// faster where a ring has a point every pixel or so (parcels at zoom 14).
Qt::PenJoinStyle prepare_stroke(std::vector<QPolygonF>& lines, double width,
                                Qt::PenJoinStyle join);

// Where a view looks: its zoom and the world pixel at its centre.
struct MapView {
    int zoom = 0;
    double cx = 0, cy = 0;
    QSize size;

    struct TileRange {
        long x0, y0, x1, y1;
    };
    TileRange tiles() const;                          // the tiles it shows, inside the world
    MapView zoomed(int steps, QPointF anchor) const;  // keeps the point under `anchor`
    MapView panned(QPointF delta) const;
};

// The whole map's box in view at the highest zoom that holds it.
MapView fit_map_view(const MapFileReader& map, QSize size);
// The header's start position and zoom when it has them, else the fit.
MapView start_map_view(const MapFileReader& map, QSize size);

// Captions drawn once, text and halo, into small images and kept, so that a
// view composed again from kept tiles (every repaint and pan step) only
// copies them. An image is kept by what its caption shows and where the
// caption falls within a pixel, so it gives the pixels drawing the caption
// there would. Past the budget, those not used by the latest view go. For
// one thread.
class MapLabelImages {
public:
    explicit MapLabelImages(uint64_t budget_bytes = 32ull << 20) : budget_(budget_bytes) {}
    // Draws `label` with its centre at `at` (pixels of `p`'s device).
    void draw(QPainter& p, const MapLabel& label, QPointF at);
    // Ends a view: past the budget, the images it did not use go.
    void sweep();
    size_t size() const { return images_.size(); }
    uint64_t bytes() const { return bytes_; }

private:
    struct Image {
        QImage image;
        QPoint offset;  // of its top left from the pixel holding the centre
        uint64_t used = 0;
    };
    QHash<QString, Image> images_;
    uint64_t budget_, bytes_ = 0, view_ = 0;
};

// The view drawn from tiles `tile_at` gives (null for a tile not ready: its
// place is left in the outside colour). Labels are placed by priority, then
// top to bottom; one whose space is taken is left out unless it is always
// shown. `placed`, when given, gets the labels drawn; `images`, when given,
// keeps the captions' images from one view to the next.
QImage compose_map_view(const MapView& view, const MapTheme& theme,
                        const std::function<const MapTile*(long x, long y)>& tile_at,
                        std::vector<MapLabel>* placed = nullptr,
                        MapLabelImages* images = nullptr);

// Every tile of the view drawn here and now, then composed; the first tile
// problem, if any, in `problem`.
QImage render_map_view(const MapFileReader& map, const MapTheme& theme, const MapView& view,
                       std::vector<MapLabel>* placed = nullptr, std::string* problem = nullptr);

}  // namespace tavro

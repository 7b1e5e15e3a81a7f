// Drawing a preview into an image: outlines with level of detail, label
// points with their names where they do not overlap, a longitude/latitude
// graticule, the source system's area of use and, after a run, the map's
// area. Safe to call on a worker thread (it draws into a QImage only).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <atomic>

#include "app/core/preview.hpp"

namespace tavro {

inline const QColor PREVIEW_BACKGROUND(250, 250, 246);
inline const QColor PREVIEW_OUTSIDE_AREA(226, 226, 222);  // outside the area of use
inline const QColor PREVIEW_OUTLINE(178, 34, 52);
inline const QColor PREVIEW_LABEL(24, 24, 24);
inline const QColor PREVIEW_GRATICULE(196, 200, 210);
inline const QColor PREVIEW_AREA_FRAME(40, 90, 200);
inline const QColor PREVIEW_MAP_FRAME(20, 140, 60);
inline const QColor PREVIEW_TEXT_PLATE(255, 255, 255, 225);  // behind the picture's own texts

// The font names are drawn in, Hangul first: the platform's Korean font.
QFont preview_font(int pixel_size, bool bold = false);

// Where the picture looks: the centre and the scale in pixels per degree of
// latitude; longitude is scaled by cos(lat0) so shapes keep their form.
struct PreviewView {
    double center_lon = 127.0;
    double center_lat = 37.5;
    double px_per_deg = 100;
    double lat0 = 37.5;

    QPointF to_screen(double lon, double lat, QSize size) const;
    void to_lonlat(QPointF p, QSize size, double& lon, double& lat) const;
    // Zooms by `factor` keeping the point under `anchor` in place.
    PreviewView zoomed(double factor, QPointF anchor, QSize size) const;
    PreviewView panned(QPointF delta_px) const;
};

// The view that shows all of the data (or the area of use when there is no
// data) and the written map's frame, with a small border.
PreviewView fit_view(const PreviewData& data, QSize size);

struct RenderStats {
    long long lines_drawn = 0;   // as polylines
    long long lines_dotted = 0;  // smaller than two pixels: one dot
    long long labels = 0;
    bool cancelled = false;
};

// The caption's text for a picture `width` pixels wide: the file's name,
// shortened with "…" in its middle when it must be, then its counts whole.
QString preview_caption(const PreviewData& data, int width);

// The picture of `data` in `view`. Returns early (stats->cancelled) when
// `cancel` is raised.
QImage render_preview(const PreviewData& data, const PreviewView& view, QSize size,
                      const std::atomic<bool>* cancel = nullptr, RenderStats* stats = nullptr);

}  // namespace tavro

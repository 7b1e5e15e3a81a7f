// The window's map view of the chosen shapefile: loaded and drawn on a
// worker thread, so the window never waits for it. A newer request cancels
// the one before. Drag to pan, wheel to zoom, double-click to fit.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/preview.hpp"
#include "app/preview/preview_render.hpp"

class QTimer;

namespace tavro {

class PreviewPanel : public QWidget {
    Q_OBJECT

public:
    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // Loads and draws what `req` names; cancels the work before it.
    void show_request(const PreviewRequest& req);
    // Shows a line of text instead of a map (nothing chosen yet).
    void show_text(const QString& text);

    // What the panel shows, for tests and screenshots.
    bool busy() const { return job_ != nullptr; }
    const QImage& picture() const { return image_; }
    const RenderStats& stats() const { return stats_; }
    // Milliseconds from the request to its first picture.
    double first_picture_ms() const { return first_picture_ms_; }
    int pictures_shown() const { return pictures_; }
    const PreviewData* data() const { return data_.get(); }
    // Where the user looks; fitted to the data until the user pans or zooms.
    const PreviewView& view() const { return view_; }

signals:
    void picture_ready();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Job;
    void start(std::shared_ptr<Job> job);
    void redraw_later();
    void take_finished();
    void join_finished();

    std::shared_ptr<Job> job_;  // the work whose picture is awaited
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> threads_;
    std::shared_ptr<const PreviewData> data_;
    PreviewView view_;        // where the user looks
    PreviewView shown_view_;  // where image_ was drawn
    QImage image_;
    RenderStats stats_;
    QString text_;
    double first_picture_ms_ = 0;
    int pictures_ = 0;
    bool dragging_ = false;
    bool user_moved_ = false;  // panned or zoomed since the data was framed
    QPoint drag_from_;
    PreviewView drag_view_;
    QTimer* redraw_ = nullptr;
};

}  // namespace tavro

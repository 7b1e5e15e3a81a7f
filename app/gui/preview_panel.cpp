/*
 * Draws a shapefile preview on worker threads and shows the result in a widget that can be panned
 * and zoomed. Each piece of work is a Job: start() cancels the awaited one and launches a thread,
 * and the thread's end queues take_finished() and join_finished() on the panel's thread. Until a
 * new picture arrives, paintEvent() stretches the last one from shown_view_ to view_. Pans, zooms
 * and resizes change view_ at once and leave the redraw to a timer.
 */
#include "app/gui/preview_panel.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "conversion/splitting.hpp"

namespace tavro {

namespace {

constexpr int REDRAW_AFTER_MS = 120;  // after the last wheel step or resize
// Zoom factor for one wheel notch: two notches in give 1.5625, one notch out gives 0.8.
constexpr double WHEEL_STEP = 1.25;

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// One piece of work for the worker: load (when `request` is set) and draw.
// The worker writes the result under `mu`; the panel takes it on its own
// thread.
struct PreviewPanel::Job {
    std::optional<PreviewRequest> request;
    std::shared_ptr<const PreviewData> data;  // for a redraw
    PreviewView view;
    bool fit = false;
    QSize size;
    // Taken when the Job is made, so ms covers starting the thread, loading and drawing.
    std::chrono::steady_clock::time_point asked = std::chrono::steady_clock::now();
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};

    std::mutex mu;
    // Stays false when the work was cancelled or threw; take_finished() then keeps the old
    // picture.
    bool ready = false;
    QImage image;
    RenderStats stats;
    double ms = 0;

    void run() {
        try {
            std::shared_ptr<const PreviewData> d = data;
            if (request) d = std::make_shared<const PreviewData>(load_preview(*request, &cancel));
            PreviewView v = fit ? fit_view(*d, size) : view;
            RenderStats st;
            QImage img = render_preview(*d, v, size, &cancel, &st);
            if (!st.cancelled) {
                std::lock_guard<std::mutex> g(mu);
                data = std::move(d);
                view = v;
                image = std::move(img);
                stats = st;
                ms = ms_since(asked);
                ready = true;
            }
        } catch (const SplitCancelled&) {
        } catch (...) {
        }
        // Set last and on each path, because an exception must not leave the thread and the panel
        // reads the result only after seeing this flag.
        finished = true;
    }
};

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 90);
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(REDRAW_AFTER_MS);
    connect(redraw_, &QTimer::timeout, this, [this] {
        if (!data_) return;
        auto job = std::make_shared<Job>();
        job->data = data_;
        job->view = view_;
        job->size = size();
        start(std::move(job));
    });
}

PreviewPanel::~PreviewPanel() {
    for (auto& [job, thread] : threads_) {
        // A std::thread destroyed while still joinable ends the program, so each worker is
        // cancelled and waited for.
        job->cancel = true;
        thread.join();
    }
}

void PreviewPanel::show_request(const PreviewRequest& req) {
    auto job = std::make_shared<Job>();
    job->request = req;
    job->fit = true;
    job->size = size();
    text_.clear();
    user_moved_ = false;
    start(std::move(job));
}

void PreviewPanel::show_text(const QString& text) {
    if (job_) job_->cancel = true;
    // With job_ gone, a worker that ends later finds nothing to hand over; its thread stays in
    // threads_ until join_finished().
    job_.reset();
    data_.reset();
    image_ = QImage();
    text_ = text;
    update();
}

void PreviewPanel::start(std::shared_ptr<Job> job) {
    if (job_) job_->cancel = true;
    job_ = job;
    // The worker hands its result to the panel's thread when it ends; the
    // panel joins its workers before it goes, so it is there to take it.
    threads_.emplace_back(job, std::thread([this, job] {
        job->run();
        QMetaObject::invokeMethod(this, [this] {
            take_finished();
            join_finished();
        }, Qt::QueuedConnection);
    }));
    update();
}

void PreviewPanel::take_finished() {
    // A cancelled worker's call can come while the newer job still runs; it returns here and
    // leaves job_ alone.
    if (!job_ || !job_->finished) return;
    std::shared_ptr<Job> job = std::move(job_);
    std::lock_guard<std::mutex> g(job->mu);
    if (!job->ready) return;
    data_ = job->data;
    shown_view_ = job->view;
    // A pan or zoom made while it was drawn stays.
    if (job->fit) view_ = job->view;
    // Fitted to a size the panel no longer has: fitted again.
    if (job->fit && !user_moved_ && job->size != size()) view_ = fit_view(*data_, size());
    image_ = std::move(job->image);
    stats_ = job->stats;
    first_picture_ms_ = job->ms;
    ++pictures_;
    update();
    emit picture_ready();
    // A redraw whose view no longer matches view_ is drawn again. A fitted job has just set view_
    // itself, so the two can differ only when the size changed and the view was fitted anew.
    if ((!job->fit || job->size != size()) &&
        (view_.px_per_deg != shown_view_.px_per_deg || view_.center_lon != shown_view_.center_lon ||
         view_.center_lat != shown_view_.center_lat))
        redraw_later();
}

void PreviewPanel::join_finished() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        // finished is set as run() ends, so join() waits only for the little the thread has left
        // to do.
        if (it->first->finished) {
            it->second.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

// Starting a running single-shot timer restarts it, so a burst of wheel steps gives one redraw,
// 120 ms after the last.
void PreviewPanel::redraw_later() { redraw_->start(); }

void PreviewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), PREVIEW_BACKGROUND);
    if (!image_.isNull()) {
        // The last picture, moved and scaled to the current view until the
        // new one is drawn.
        double lon0, lat0, lon1, lat1;
        // The picture's corners go to degrees in the old view and back to pixels in the current
        // one; after one notch in, the target is 1.25 times as wide.
        shown_view_.to_lonlat(QPointF(0, 0), image_.size(), lon0, lat0);
        shown_view_.to_lonlat(QPointF(image_.width(), image_.height()), image_.size(), lon1, lat1);
        const QRectF target(view_.to_screen(lon0, lat0, size()),
                            view_.to_screen(lon1, lat1, size()));
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(target, image_);
    }
    p.setPen(QColor(90, 90, 90));
    if (!text_.isEmpty())
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, text_);
    if (job_)
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignRight | Qt::AlignBottom,
                   job_->request ? QStringLiteral("불러오는 중…") : QStringLiteral("그리는 중…"));
    p.setPen(QColor(180, 180, 180));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PreviewPanel::resizeEvent(QResizeEvent*) {
    if (!data_) return;
    // The data stays framed until the user pans or zooms.
    if (!user_moved_) view_ = fit_view(*data_, size());
    update();
    redraw_later();
}

void PreviewPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    drag_from_ = e->position().toPoint();
    drag_view_ = view_;
    setCursor(Qt::ClosedHandCursor);
}

void PreviewPanel::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    // Panned from the view at the press by the whole distance, so many small moves don't add up
    // rounding errors.
    view_ = drag_view_.panned(e->position() - QPointF(drag_from_));
    update();
}

void PreviewPanel::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    const QPointF moved = e->position() - QPointF(drag_from_);
    view_ = drag_view_.panned(moved);
    // A click without movement leaves the data framed, so a later resize still fits it.
    if (!moved.isNull()) user_moved_ = true;
    redraw_later();
}

void PreviewPanel::mouseDoubleClickEvent(QMouseEvent*) {
    if (!data_) return;
    view_ = fit_view(*data_, size());
    user_moved_ = false;
    update();
    redraw_later();
}

void PreviewPanel::wheelEvent(QWheelEvent* e) {
    if (!data_) return;
    // Qt reports 120 for a usual notch; a finer device that sends 60 gives half a step, a factor
    // of about 1.118.
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0) return;
    view_ = view_.zoomed(std::pow(WHEEL_STEP, steps), e->position(), size());
    user_moved_ = true;
    update();
    redraw_later();
}

}  // namespace tavro

/*
 * Shows a line of status, bar and count for each running job and routes each message to its line
 * by the job's number. The first line is permanent and also serves jobs that have no line; the
 * others are made in job_started() and removed in job_ended(). A Run log line puts its row into a
 * waiting state with a busy bar and a seconds counter. The job's next message first calls
 * end_wait(), which puts the plain status and numbers back before anything new is written.
 */
#include "app/gui/progress_panel.hpp"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace tavro {

namespace {

constexpr int FREE = -1;  // a line no running job holds
const QString IDLE_STATUS = QStringLiteral("(대기 중)");

}  // namespace

struct ProgressPanel::Row {
    int job = FREE;
    QWidget* box = nullptr;  // the line's own widget; null for the first line
    QLabel* status = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* count = nullptr;
    // The numbers as last given, before any clamping, so end_wait() can rebuild the bar after the
    // busy display.
    long long cur = 0, total = 0;
    // While Osmosis runs: the status without the seconds, and since when.
    QTimer* timer = nullptr;
    bool waiting = false;
    qint64 since_ms = 0;
    QString status_text;
};

ProgressPanel::ProgressPanel(QWidget* parent) : QGroupBox(QStringLiteral("진행"), parent) {
    setObjectName(QStringLiteral("progress_group"));
    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(8, 8, 8, 8);
    lines_->setSpacing(0);
    rows_.push_back(make_row(true));
}

// Defined here, where Row is complete: the header only declares it, and unique_ptr needs the full
// type to delete it.
ProgressPanel::~ProgressPanel() = default;

std::unique_ptr<ProgressPanel::Row> ProgressPanel::make_row(bool first) {
    auto r = std::make_unique<Row>();
    QWidget* owner = this;
    QVBoxLayout* column = lines_;
    if (!first) {
        r->box = new QWidget(this);
        r->box->setObjectName(QStringLiteral("job_line"));
        column = new QVBoxLayout(r->box);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(0);
        owner = r->box;
    }
    r->status = new QLabel(IDLE_STATUS, owner);
    QFont bold = r->status->font();
    bold.setPointSize(12);
    bold.setBold(true);
    r->status->setFont(bold);
    r->status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    r->bar = new QProgressBar(owner);
    r->bar->setOrientation(Qt::Horizontal);
    r->bar->setTextVisible(false);
    r->bar->setRange(0, 1);
    r->bar->setValue(0);
    r->count = new QLabel(QStringLiteral("0 / 0"), owner);
    // The first line's parts carry the names the window's operations use.
    r->status->setObjectName(first ? QStringLiteral("big_file_label") : QStringLiteral("job_status"));
    r->bar->setObjectName(first ? QStringLiteral("progress") : QStringLiteral("job_progress"));
    r->count->setObjectName(first ? QStringLiteral("progress_text")
                                  : QStringLiteral("job_progress_text"));
    column->addWidget(r->status);
    column->addSpacing(6);
    column->addWidget(r->bar);
    column->addSpacing(3);
    column->addWidget(r->count, 0, Qt::AlignRight);
    if (r->box) lines_->addWidget(r->box);

    r->timer = new QTimer(owner);
    r->timer->setInterval(1000);
    // The pointer stays good when rows_ grows, since the vector moves the unique_ptr and not the
    // Row.
    Row* row = r.get();
    connect(r->timer, &QTimer::timeout, this, [row] {
        // Computed from the clock and not by counting ticks, so a late tick loses no time; 2900 ms
        // reads as 2.
        const qint64 secs = (QDateTime::currentMSecsSinceEpoch() - row->since_ms) / 1000;
        row->status->setText(row->status_text + QStringLiteral("  · osmosis %1초").arg(secs));
    });
    return r;
}

ProgressPanel::Row* ProgressPanel::find(int job) {
    for (auto& r : rows_)
        if (r->job == job) return r.get();
    return nullptr;
}

ProgressPanel::Row& ProgressPanel::row_of(int job) {
    Row* r = find(job);
    return r ? *r : *rows_.front();
}

void ProgressPanel::job_started(int job) {
    if (find(job)) return;
    if (rows_.front()->job == FREE) {
        rows_.front()->job = job;
        return;
    }
    rows_.push_back(make_row(false));
    rows_.back()->job = job;
}

void ProgressPanel::job_ended(int job) {
    Row* r = find(job);
    if (!r) return;
    // Takes the seconds off the status first, so the text copied to the first line below is the
    // plain one.
    end_wait(*r);
    if (r == rows_.front().get()) {
        r->job = FREE;
        return;
    }
    Row& first = *rows_.front();
    if (first.job == FREE) {
        // The first line shows what ended last.
        first.status->setText(r->status->text());
        apply_progress(first, r->cur, r->total);
    }
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [r](const std::unique_ptr<Row>& p) { return p.get() == r; });
    // Comes before the erase: the timer's handler points into the Row, and freeing the Row alone
    // would leave its widgets on the panel.
    delete r->box;  // its labels, bar and timer with it
    rows_.erase(it);
}

void ProgressPanel::status(int job, const QString& text) {
    Row& r = row_of(job);
    // Must come before setText(): end_wait() writes the old status back and would overwrite the
    // new one.
    end_wait(r);
    r.status->setText(text);
}

void ProgressPanel::progress(int job, long long cur, long long total) {
    Row& r = row_of(job);
    end_wait(r);
    apply_progress(r, cur, total);
}

void ProgressPanel::log_line(int job, LogLevel level) {
    Row& r = row_of(job);
    // With two Run lines in a row, ending the first wait restores the plain status, so the seconds
    // are not appended twice.
    end_wait(r);
    if (level != LogLevel::Run) return;
    r.waiting = true;
    r.since_ms = QDateTime::currentMSecsSinceEpoch();
    r.status_text = r.status->text();
    r.status->setText(r.status_text + QStringLiteral("  · osmosis 0초"));
    r.bar->setRange(0, 0);  // busy
    r.timer->start();
}

void ProgressPanel::other(int job) { end_wait(row_of(job)); }

void ProgressPanel::end_wait(Row& r) {
    if (!r.waiting) return;
    r.waiting = false;
    r.timer->stop();
    r.status->setText(r.status_text);
    // Setting a maximum of at least 1 takes the bar out of the 0 to 0 range that makes it look
    // busy.
    apply_progress(r, r.cur, r.total);
}

void ProgressPanel::apply_progress(Row& r, long long cur, long long total) {
    r.cur = cur;
    r.total = total;
    // A total of 0 counts as 1, as a bar from 0 to 0 would look busy: -3 of 0 reads "0 / 1".
    const long long shown_total = std::max(1LL, total);
    const long long shown_cur = std::max(0LL, cur);
    // The bar counts in int; the text keeps the exact numbers.
    const int bar_max = int(std::min<long long>(shown_total, INT_MAX));
    // The maximum goes before the value, because QProgressBar ignores a value outside its range.
    // For 12 of 10 the bar stops at 10 while the text reads "12 / 10".
    r.bar->setMaximum(bar_max);
    r.bar->setValue(int(std::min<long long>(shown_cur, bar_max)));
    r.count->setText(QStringLiteral("%1 / %2").arg(shown_cur).arg(shown_total));
}

void ProgressPanel::reset_idle() {
    Row& first = *rows_.front();
    if (first.job != FREE) return;
    end_wait(first);
    first.status->setText(IDLE_STATUS);
    first.cur = first.total = 0;
    // Written directly, since apply_progress() would show 0 / 1.
    first.bar->setRange(0, 1);
    first.bar->setValue(0);
    first.count->setText(QStringLiteral("0 / 0"));
}

}  // namespace tavro

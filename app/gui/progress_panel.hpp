// The 진행 group: one line of status, bar and count per running job, so a
// merge started during a conversion shows beside it instead of over it.
#pragma once

#include <QGroupBox>
#include <QString>
#include <memory>
#include <vector>

#include "platform/log_level.hpp"

class QLabel;
class QProgressBar;
class QTimer;
class QVBoxLayout;

namespace tavro {

class ProgressPanel : public QGroupBox {
    Q_OBJECT

public:
    explicit ProgressPanel(QWidget* parent = nullptr);
    ~ProgressPanel() override;

    // A job began (its buttons(false)): it takes the first line when no
    // running job holds it, else a line of its own below.
    void job_started(int job);
    // A job ended (its buttons(true)): a line of its own goes, and what it
    // showed last moves to the first line when that one's job has ended.
    void job_ended(int job);

    // The job's status, progress and log lines, on its line (the first line
    // for a job it does not know). A log line of LogLevel::Run makes the
    // bar busy and counts Osmosis' seconds in the status until the job's
    // next message.
    void status(int job, const QString& text);
    void progress(int job, long long cur, long long total);
    void log_line(int job, LogLevel level);
    // Any other message of the job: Osmosis has ended.
    void other(int job);

    // Back to "(대기 중)" and 0 / 0 when no job holds the first line.
    void reset_idle();

    // The lines shown, the first one included.
    int lines() const { return int(rows_.size()); }

private:
    struct Row;
    Row& row_of(int job);
    Row* find(int job);
    std::unique_ptr<Row> make_row(bool first);
    void end_wait(Row& r);
    void apply_progress(Row& r, long long cur, long long total);

    QVBoxLayout* lines_ = nullptr;
    std::vector<std::unique_ptr<Row>> rows_;  // rows_[0]: the first line
};

}  // namespace tavro

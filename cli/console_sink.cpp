/*
 * Prints a job's messages so that log lines and a redrawn progress bar can share one terminal.
 * take() sorts the messages: status and progress update the stored state and redraw the bar, while
 * a log line wipes it, prints and draws it again. On a terminal a ticker thread redraws it too, so
 * mu_ guards the bar and its state, and draw_bar and clear_bar expect the caller to hold it.
 */
#include "cli/console_sink.hpp"

#include <algorithm>

namespace tavro {

// Flushed at once, so that lines keep their order with the bar and with the other stream.
void say(std::FILE* stream, const std::string& line) {
    write_text(stream, line + "\n");
    std::fflush(stream);
}

void say(std::FILE* stream, LogLevel level, const std::string& text) {
    say(stream, log_text(level, text));
}

ConsoleSink::ConsoleSink(bool timing) : bar_(stderr), timing_(timing) {
    // On a terminal the bar's elapsed seconds move on while a step
    // (Osmosis, most of all) runs without messages.
    if (bar_.on_screen()) ticker_ = std::thread([this] { tick(); });
}

// stop_ is set under the lock so that the ticker cannot miss it between testing it and going to
// sleep. The join comes before the members it uses are destroyed.
ConsoleSink::~ConsoleSink() {
    if (!ticker_.joinable()) return;
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    ticker_.join();
}

void ConsoleSink::take(JobMessage m) {
    using Kind = JobMessage::Kind;
    switch (m.kind) {
        case Kind::Log: log(m); break;
        case Kind::Status: {
            std::lock_guard<std::mutex> g(mu_);
            status_ = std::move(m.text);
            draw_bar();
            break;
        }
        case Kind::Progress: {
            std::lock_guard<std::mutex> g(mu_);
            // At least 1, since draw_bar divides by it; total_ is 0 only until the first progress
            // message, which keeps the bar hidden.
            total_ = std::max(1LL, m.total);
            cur_ = std::max(0LL, m.cur);
            draw_bar();
            break;
        }
        case Kind::Done:
        case Kind::Error: box(m.title, m.text); break;
        case Kind::Buttons: {
            std::lock_guard<std::mutex> g(mu_);
            if (m.enabled) clear_bar();
            break;
        }
    }
}

void ConsoleSink::log(const JobMessage& m) {
    std::lock_guard<std::mutex> g(mu_);
    clear_bar();
    say(stdout, m.level, m.text);
    if (timing_) {
        // Seconds since start, after each line: the stages' split.
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::fprintf(stderr, "[TIME] %.3f s\n", s);
    }
    draw_bar();
}

void ConsoleSink::box(const std::string& title, const std::string& message) {
    std::lock_guard<std::mutex> g(mu_);
    clear_bar();
    say(stderr, "[" + title + "] " + message);
}

void ConsoleSink::draw_bar() {
    if (!bar_.on_screen() || total_ == 0) return;
    constexpr int width = 30;
    // Capped so that a count past the total still fits: 5 of 20 gives 7 '#' and 23 '-'.
    int filled = static_cast<int>(width * std::min(cur_, total_) / total_);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(width - filled), '-');
    const long long secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
            .count();
    char counts[96];
    std::snprintf(counts, sizeof counts, "] %lld / %lld ", cur_, total_);
    const std::string line = "[" + bar + counts + status_ + " (" + std::to_string(secs) + "s)";
    bar_.draw(line);
    drawn_ = true;
}

void ConsoleSink::clear_bar() {
    bar_.clear();
    drawn_ = false;
}

// The wait releases mu_ while asleep. A second without stop_ redraws the bar, but only if it is
// showing, so a wiped bar does not come back.
void ConsoleSink::tick() {
    std::unique_lock<std::mutex> g(mu_);
    while (!wake_.wait_for(g, std::chrono::seconds(1), [this] { return stop_; }))
        if (drawn_) draw_bar();
}

}  // namespace tavro

#include "app/gui/ui_queue.hpp"

namespace tavro {

UiMessage UiMessage::log(std::string text) {
    UiMessage m;
    m.kind = Kind::Log;
    m.text = std::move(text);
    return m;
}

UiMessage UiMessage::status(std::string text) {
    UiMessage m;
    m.kind = Kind::Status;
    m.text = std::move(text);
    return m;
}

UiMessage UiMessage::progress(long long cur, long long total) {
    UiMessage m;
    m.kind = Kind::Progress;
    m.cur = cur;
    m.total = total;
    return m;
}

UiMessage UiMessage::done(std::string title, std::string message, bool warning) {
    UiMessage m;
    m.kind = Kind::Done;
    m.warning = warning;
    m.title = std::move(title);
    m.text = std::move(message);
    return m;
}

UiMessage UiMessage::error(std::string title, std::string message) {
    UiMessage m;
    m.kind = Kind::Error;
    m.title = std::move(title);
    m.text = std::move(message);
    return m;
}

UiMessage UiMessage::buttons(bool enabled) {
    UiMessage m;
    m.kind = Kind::Buttons;
    m.enabled = enabled;
    return m;
}

void UiQueue::post(UiMessage m) {
    {
        std::lock_guard lock(mu_);
        items_.push_back(std::move(m));
    }
    wake();
}

void UiQueue::worker_ended() {
    workers_.fetch_sub(1);
    wake();
}

void UiQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(wake_mu_);
    wake_ = std::move(wake);
}

void UiQueue::wake() {
    std::lock_guard lock(wake_mu_);
    if (wake_) wake_();
}

std::optional<UiMessage> UiQueue::try_take() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    UiMessage m = std::move(items_.front());
    items_.pop_front();
    return m;
}

bool UiQueue::empty() const {
    std::lock_guard lock(mu_);
    return items_.empty();
}

void QueueSink::post(UiMessage m) const {
    m.job = job_;
    queue_->post(std::move(m));
}

void QueueSink::emit_log(const std::string& text) { post(UiMessage::log(text)); }

void QueueSink::emit_status(const std::string& text) { post(UiMessage::status(text)); }

void QueueSink::emit_progress(long long cur, long long total) {
    post(UiMessage::progress(cur, total));
}

void QueueSink::emit_done(const std::string& title, const std::string& message) {
    post(UiMessage::done(title, message));
}

void QueueSink::emit_done_with_failures(const std::string& title, const std::string& message) {
    post(UiMessage::done(title, message, true));
}

void QueueSink::emit_error(const std::string& title, const std::string& message) {
    post(UiMessage::error(title, message));
}

void QueueSink::emit_buttons(bool enabled) {
    post(UiMessage::buttons(enabled));
}

}  // namespace tavro

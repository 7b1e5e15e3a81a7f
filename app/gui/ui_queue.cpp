/*
 * Hands messages from worker threads to one consumer; items and wake-up have separate locks, so
 * the callback may itself drain the queue.
 */
#include "app/gui/ui_queue.hpp"

namespace tavro {

void UiQueue::post(UiMessage m) {
    {
        std::lock_guard lock(mu_);
        items_.push_back(std::move(m));
    }
    wake();
}

void UiQueue::worker_ended() {
    // Counted down first, so the woken consumer sees the new count.
    workers_.fetch_sub(1);
    wake();
}

void UiQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(wake_mu_);
    wake_ = std::move(wake);
}

void UiQueue::wake() {
    std::lock_guard lock(wake_mu_);
    // Runs under wake_mu_: a callback that posts or calls set_wake would lock it twice.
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

void QueueSink::take(JobMessage m) { queue_->post(UiMessage(std::move(m), job_)); }

}  // namespace tavro

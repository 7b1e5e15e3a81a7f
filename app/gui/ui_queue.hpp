// The window's message queue: jobs on worker threads post UiMessages, the
// window drains them on its own thread. Posting never waits for the window.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/core/job_sink.hpp"

namespace tavro {

// A job's message on its way to the window.
struct UiMessage : JobMessage {
    // The job that sent it (its own line in 진행); 0: the window itself.
    int job = 0;

    UiMessage() = default;
    UiMessage(JobMessage m, int job_id = 0) : JobMessage(std::move(m)), job(job_id) {}
};

// Unbounded first-in-first-out queue for many producers and one consumer.
// It also counts the worker threads that still hold it, so the program can
// tell at exit whether a job is still running.
class UiQueue {
public:
    void post(UiMessage m);
    // The oldest message, or nothing when the queue is empty.
    std::optional<UiMessage> try_take();
    bool empty() const;

    void worker_started() { workers_.fetch_add(1); }
    // Also wakes the consumer: the last job's end is news even without a
    // message (a question asked while it ran may go).
    void worker_ended();
    int workers_running() const { return workers_.load(); }

    // Called after every post and every worker's end, on the poster's
    // thread: the consumer's wake-up (the window queues a drain on its own
    // thread). Set and cleared under the queue's lock, so a consumer that
    // clears it before it goes is never called after.
    void set_wake(std::function<void()> wake);

private:
    void wake();
    mutable std::mutex mu_;
    std::deque<UiMessage> items_;
    std::atomic<int> workers_{0};
    std::mutex wake_mu_;
    std::function<void()> wake_;
};

// The sink a worker reports through: every message only posts on the queue.
// It holds the queue, never the window, so a job may outlive the window.
class QueueSink : public JobSink {
public:
    // `job` marks every message it posts (UiMessage::job).
    explicit QueueSink(std::shared_ptr<UiQueue> queue, int job = 0)
        : queue_(std::move(queue)), job_(job) {}

private:
    void take(JobMessage m) override;
    std::shared_ptr<UiQueue> queue_;
    int job_ = 0;
};

}  // namespace tavro

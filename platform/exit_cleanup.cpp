#include "platform/exit_cleanup.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "platform/process.hpp"

namespace tavro {

namespace {

struct Registry {
    std::mutex mu;
    unsigned long long next_id = 1;
    bool ending = false;
    std::map<unsigned long long, std::function<void()>> undo;
};

// Never destroyed, so an owner on another thread can still reach it while
// the program ends.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Runs `fn`, swallowing what it throws: undoing is best effort.
void run_quietly(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
    }
}

}  // namespace

ExitCleanup::ExitCleanup(std::function<void()> undo) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    id_ = r.next_id++;
    r.undo.emplace(id_, std::move(undo));
}

ExitCleanup::~ExitCleanup() { dismiss(); }

void ExitCleanup::run() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.undo.find(id_);
    if (it == r.undo.end()) return;
    std::function<void()> fn = std::move(it->second);
    r.undo.erase(it);
    run_quietly(fn);
}

bool ExitCleanup::dismiss() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    // Once the program has begun to end, the work is undone whatever its
    // owner thinks of it: an owner whose job was cut short must not drop an
    // undo end_running_jobs() is about to run.
    if (r.ending) return false;
    return r.undo.erase(id_) > 0;
}

void end_running_jobs() {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> g(r.mu);
        r.ending = true;
    }
    end_child_processes();
    std::lock_guard<std::mutex> g(r.mu);
    // Newest first, as the owners would unwind: an undo set up inside a
    // larger one (a file's older map inside a run's kept outputs) goes first.
    for (auto it = r.undo.rbegin(); it != r.undo.rend(); ++it) run_quietly(it->second);
    r.undo.clear();
}

bool finish_unless_ending(const std::function<void()>& step) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    if (r.ending) return false;
    step();
    return true;
}

bool make_with_undo(std::optional<ExitCleanup>& undo,
                    const std::function<std::filesystem::path()>& make,
                    std::function<void(const std::filesystem::path&)> remove) {
    auto made = std::make_shared<std::filesystem::path>();
    undo.emplace([made, remove = std::move(remove)] {
        if (!made->empty()) remove(*made);
    });
    return finish_unless_ending([&] { *made = make(); });
}

}  // namespace tavro

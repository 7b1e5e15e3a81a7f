/*
 * Draws map tiles on worker threads and keeps them up to a byte budget, the least recently used
 * going first. A view's missing tiles become the queue; a worker takes one, draws it with the
 * mutex released, stores it and calls the ready callback, after which a lookup can find it. The
 * mutex guards the queue, the set being drawn, the tiles and their use order, while the map and
 * theme are shared by the workers without it.
 */
#include "app/preview/map_tile_cache.hpp"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// An estimate, with text at two bytes per UTF-16 unit. It must give the same figure when a tile is
// stored and when it goes, or the running total would drift.
uint64_t tile_bytes(const MapTile& t) {
    uint64_t n = uint64_t(t.image.sizeInBytes()) + sizeof(MapTile);
    for (const MapLabel& l : t.labels) n += sizeof(MapLabel) + uint64_t(l.text.size()) * 2;
    return n;
}

}  // namespace

MapTileCache::MapTileCache(std::shared_ptr<const MapFileReader> map,
                           std::shared_ptr<const MapTheme> theme, std::function<void()> ready,
                           uint64_t budget_bytes, int threads)
    : map_(std::move(map)),
      theme_(std::move(theme)),
      ready_(std::move(ready)),
      budget_(budget_bytes) {
    // Leaves one hardware thread free, within 1 to 4 workers: 8 gives 4, and an unknown count of 0
    // gives 1.
    if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 2u, 5u)) - 1;
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

MapTileCache::~MapTileCache() {
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::shared_ptr<const MapTile> MapTileCache::find(int zoom, long x, long y) {
    std::lock_guard<std::mutex> g(mu_);
    const auto it = tiles_.find({zoom, x, y});
    if (it == tiles_.end()) return nullptr;
    // Splicing moves the list node itself, so the iterator kept with the tile stays valid.
    lru_.splice(lru_.begin(), lru_, it->second.used);
    return it->second.tile;
}

size_t MapTileCache::want(const MapView& view) {
    const MapView::TileRange r = view.tiles();
    std::vector<std::pair<double, Key>> wanted;
    // Distances are in tiles, from tile centre to view centre: cx = 640 gives 640 / 256 - 0.5 = 2,
    // so column 2 is at distance 0.
    const double cx = view.cx / MAP_TILE_PIXELS - 0.5, cy = view.cy / MAP_TILE_PIXELS - 0.5;
    std::lock_guard<std::mutex> g(mu_);
    for (long y = r.y0; y <= r.y1; ++y)
        for (long x = r.x0; x <= r.x1; ++x) {
            const Key k{view.zoom, x, y};
            if (const auto it = tiles_.find(k); it != tiles_.end()) {
                lru_.splice(lru_.begin(), lru_, it->second.used);
                continue;
            }
            if (drawing_.count(k)) continue;
            wanted.push_back({std::hypot(double(x) - cx, double(y) - cy), k});
        }
    // The farthest first in the list: workers take from its end.
    std::sort(wanted.begin(), wanted.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // Tiles queued for an earlier view and not yet started are dropped; those being drawn carry on
    // and count in the result.
    queue_.clear();
    for (const auto& w : wanted) queue_.push_back(w.second);
    const size_t left = queue_.size() + drawing_.size();
    if (!queue_.empty()) wake_.notify_all();
    return left;
}

void MapTileCache::wait_idle() {
    std::unique_lock<std::mutex> g(mu_);
    idle_.wait(g, [this] { return queue_.empty() && drawing_.empty(); });
}

uint64_t MapTileCache::bytes() const {
    std::lock_guard<std::mutex> g(mu_);
    return bytes_;
}

size_t MapTileCache::tiles() const {
    std::lock_guard<std::mutex> g(mu_);
    return tiles_.size();
}

std::string MapTileCache::problem() const {
    std::lock_guard<std::mutex> g(mu_);
    return problem_;
}

void MapTileCache::work() {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
        wake_.wait(g, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        const Key k = queue_.back();
        queue_.pop_back();
        ++drawing_[k];
        g.unlock();
        auto tile = std::make_shared<MapTile>(
            render_map_tile(*map_, *theme_, std::get<0>(k), std::get<1>(k), std::get<2>(k)));
        g.lock();
        if (--drawing_[k] == 0) drawing_.erase(k);
        if (!tile->problem.empty() && problem_.empty()) problem_ = tile->problem;
        if (!tiles_.count(k)) {
            lru_.push_front(k);
            bytes_ += tile_bytes(*tile);
            tiles_[k] = {std::move(tile), lru_.begin()};
            // The least recently used go, down to the budget.
            while (bytes_ > budget_ && lru_.size() > 1) {
                const auto old = tiles_.find(lru_.back());
                bytes_ -= tile_bytes(*old->second.tile);
                tiles_.erase(old);
                lru_.pop_back();
            }
        }
        const bool idle = queue_.empty() && drawing_.empty();
        if (idle) idle_.notify_all();
        // Called on the worker thread with the mutex released, so the callback can use find() or
        // want() without deadlock.
        if (ready_) {
            g.unlock();
            ready_();
            g.lock();
        }
    }
}

}  // namespace tavro

// Drawn map tiles kept for a view: asked for tiles are drawn on worker
// threads, nearest the view's centre first, and kept up to a memory budget
// (the least recently used go first). Asking never waits: a tile not drawn
// yet is null and `ready` is called, on a worker thread, once it is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "app/preview/map_render.hpp"

namespace tavro {

class MapTileCache {
public:
    MapTileCache(std::shared_ptr<const MapFileReader> map, std::shared_ptr<const MapTheme> theme,
                 std::function<void()> ready, uint64_t budget_bytes = 256ull << 20,
                 int threads = 0);
    ~MapTileCache();
    MapTileCache(const MapTileCache&) = delete;
    MapTileCache& operator=(const MapTileCache&) = delete;

    // The tile, when drawn.
    std::shared_ptr<const MapTile> find(int zoom, long x, long y);
    // Wants the tiles of `view` (replacing what was wanted before), the
    // centre's first; returns how many are not drawn yet.
    size_t want(const MapView& view);
    // Waits until every wanted tile is drawn (for the command line's and
    // the benchmark's use).
    void wait_idle();

    uint64_t bytes() const;
    size_t tiles() const;
    // The first damage a tile met, naming the file; empty when none.
    std::string problem() const;

private:
    using Key = std::tuple<int, long, long>;
    void work();

    std::shared_ptr<const MapFileReader> map_;
    std::shared_ptr<const MapTheme> theme_;
    std::function<void()> ready_;
    uint64_t budget_;

    mutable std::mutex mu_;
    std::condition_variable wake_, idle_;
    std::vector<Key> queue_;  // wanted, the next to draw last
    std::map<Key, int> drawing_;
    struct Entry {
        std::shared_ptr<const MapTile> tile;
        std::list<Key>::iterator used;
    };
    std::map<Key, Entry> tiles_;
    std::list<Key> lru_;  // most recently used first
    uint64_t bytes_ = 0;
    std::string problem_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tavro

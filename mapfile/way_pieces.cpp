/*
 * Cuts ways to tiles: the points are clipped to the tile's rectangle with its margin, simplified
 * at low zooms and fitted to the block size, in that order. Long ways stay in a cache together
 * with a narrowed copy for each column of tiles used, and the way used longest ago leaves first.
 * Short ways share a scratch buffer that holds the last one read. One running total counts the
 * cached points, column copies included.
 */
#include "mapfile/way_pieces.hpp"

#include <algorithm>
#include <cmath>

#include "mapfile/map_format.hpp"

namespace tavro {

namespace {

// Ways of at least this many points are kept between tiles, up to this
// many points in all (their columns' included).
constexpr size_t KEEP_FROM = 1024;
constexpr size_t KEEP_MOST = size_t(1) << 22;

}  // namespace

std::vector<Point> way_points(const MapData& d, const MapWay& w) {
    std::vector<Point> pts;
    pts.reserve(w.count);
    for (uint64_t k = 0; k < w.count; ++k) {
        int32_t lat, lon;
        way_position(d, w, k, lat, lon);
        pts.push_back({lat / 1e6, lon / 1e6});
    }
    return pts;
}

void simplify_pieces(Pieces& pieces, const ZoomInterval& zi) {
    if (zi.base >= MAP_SIMPLIFY_BELOW_ZOOM) return;
    for (auto& piece : pieces)
        piece = simplify(piece, simplify_tolerance_deg(piece, zi.max, MAP_SIMPLIFY_PX));
}

void fit_pieces(Pieces& pieces, bool area) {
    Pieces out;
    for (const auto& piece : pieces) {
        std::vector<Point> kept;
        kept.reserve(piece.size());
        int32_t last_lat = 0, last_lon = 0;
        for (const Point& p : piece) {
            const int32_t la = to_micro(p.lat), lo = to_micro(p.lon);
            // Compared in micro-degrees, the precision written, so two points that differ only in
            // finer digits count as one.
            if (!kept.empty() && la == last_lat && lo == last_lon) continue;
            kept.push_back(p);
            last_lat = la;
            last_lon = lo;
        }
        // A ring needs three corners and its closing node, a line two ends; what has shrunk below
        // that is dropped.
        if (kept.size() < (area ? 4u : 2u)) continue;
        if (kept.size() <= MAP_MAX_BLOCK) {
            out.push_back(std::move(kept));
        } else if (area) {
            // The last point kept may match the first only to the micro-degree, so the ring is
            // closed exactly before it is thinned.
            kept.back() = kept.front();
            std::vector<Point> thin = simplify_to_fit(kept, MAP_MAX_BLOCK);
            // A ring so tangled that keeping it uncrossed keeps too many
            // points: every n-th of them.
            if (thin.size() > MAP_MAX_BLOCK) {
                // The division rounds up, which leaves room for the closing node. If a block held
                // 100 nodes, a ring of 250 would give step 3: 83 points and the closing one.
                const size_t step = (kept.size() + MAP_MAX_BLOCK - 3) / (MAP_MAX_BLOCK - 2);
                thin.clear();
                for (size_t k = 0; k + 1 < kept.size(); k += step) thin.push_back(kept[k]);
                thin.push_back(kept.front());
            }
            out.push_back(std::move(thin));
        } else {
            // Neighbouring pieces share a node, so the line has no gap. With blocks of 100, 250
            // nodes become 0-99, 99-198 and 198-249.
            for (size_t s = 0; s + 1 < kept.size(); s += MAP_MAX_BLOCK - 1)
                out.emplace_back(kept.begin() + long(s),
                                 kept.begin() + long(std::min(s + MAP_MAX_BLOCK, kept.size())));
        }
    }
    pieces.swap(out);
}

TilePieces::Kept* TilePieces::kept(uint32_t way) {
    const MapWay& w = d_.ways[way];
    if (w.count < KEEP_FROM) return nullptr;
    auto it = kept_.find(way);
    if (it == kept_.end()) {
        // Room first: the ways used longest ago go.
        while (!kept_.empty() && kept_size_ + w.count > KEEP_MOST) {
            // Ways leave only when a new one comes in, so a way already kept stays put while
            // in_tile adds columns to it. A way above the limit on its own still gets in once the
            // cache is empty.
            auto oldest = kept_.find(by_use_.begin()->second);
            kept_size_ -= oldest->second.size;
            kept_.erase(oldest);
            by_use_.erase(by_use_.begin());
        }
        it = kept_.emplace(way, Kept{}).first;
        it->second.pts = way_points(d_, w);
        it->second.size = w.count;
        kept_size_ += w.count;
    } else {
        by_use_.erase(it->second.used);
    }
    // Each use gets a new, higher stamp, so the stamps are unique and the first entry of by_use_
    // is the oldest.
    it->second.used = ++clock_;
    by_use_.emplace(it->second.used, way);
    return &it->second;
}

const std::vector<Point>& TilePieces::points(uint32_t way) {
    if (Kept* k = kept(way)) return k->pts;
    if (scratch_way_ != way) {
        scratch_ = way_points(d_, d_.ways[way]);
        scratch_way_ = way;
    }
    return scratch_;
}

Pieces TilePieces::in_tile(uint32_t way, long x, long y) {
    const bool area = d_.way_kinds[d_.ways[way].kind].area;
    const Rect rect = tile_rect(x, y, zi_.base, MAP_TILE_BUFFER_M);
    const std::vector<Point>* pts = &points(way);
    std::vector<Point> near;
    if (Kept* k = kept(way)) {
        // The column's points serve every tile whose margin lies within
        // its longitudes; a row whose margin is wider (nearer a pole) makes
        // them again, with twice its margin.
        auto col = k->columns.find(x);
        if (col == k->columns.end() || col->second.min_lon > rect.min_lon ||
            col->second.max_lon < rect.max_lon) {
            if (col != k->columns.end()) {
                k->size -= col->second.pts.size();
                kept_size_ -= col->second.pts.size();
                k->columns.erase(col);
            }
            const double west = tile_x_to_lon(x, zi_.base), east = tile_x_to_lon(x + 1, zi_.base);
            // A column from 10 to 11 degrees with a margin of 0.1 keeps 9.8 to 11.2, so rows with
            // margins up to 0.2 can use it too.
            Kept::Column c{std::min(rect.min_lon, west - 2 * (west - rect.min_lon)),
                           std::max(rect.max_lon, east + 2 * (rect.max_lon - east)), {}};
            // The latitudes are unbounded, so the copy serves the whole column.
            c.pts = without_outside_runs(
                k->pts, {-HUGE_VAL, c.min_lon, HUGE_VAL, c.max_lon});
            k->size += c.pts.size();
            kept_size_ += c.pts.size();
            col = k->columns.emplace(x, std::move(c)).first;
        }
        near = without_outside_runs(col->second.pts, rect);
        pts = &near;
    }
    Pieces pieces;
    if (area) {
        std::vector<Point> ring = clip_ring(*pts, rect);
        if (ring.size() >= 4) pieces.push_back(std::move(ring));
    } else if (pts->size() >= 2) {
        pieces = clip_line(*pts, rect);
    }
    simplify_pieces(pieces, zi_);
    // Fitting comes last because simplifying changes the number of nodes.
    fit_pieces(pieces, area);
    return pieces;
}

}  // namespace tavro

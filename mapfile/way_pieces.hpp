// Fitting pieces: a way cut to one tile of a sub-file (with the tile's
// margin), simplified below zoom 12, and fitted to what the format's blocks
// hold. A way over many tiles is read once and kept, with the points of each
// column of tiles it has reached, so a tile costs about the way's points
// near it, not all of them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "mapfile/geometry.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_writer.hpp"

namespace tavro {

using Pieces = std::vector<std::vector<Point>>;

// The positions of a way's nodes in degrees.
std::vector<Point> way_points(const MapData& d, const MapWay& w);

// Below zoom 12 each piece cut to a tile is simplified on its own, by a
// pixel of the interval's highest zoom.
void simplify_pieces(Pieces& pieces, const ZoomInterval& zi);

// Pieces as the format holds them: a node on the same micro-degree as the
// one before is left out, and a piece of more nodes than a block holds is
// cut into several (a line, each following on where the one before ends) or
// thinned until it fits (a ring, which cannot be cut).
void fit_pieces(Pieces& pieces, bool area);

// The ways of one set of map data cut to the tiles of a sub-file.
class TilePieces {
public:
    TilePieces(const MapData& d, const ZoomInterval& zi) : d_(d), zi_(zi) {}

    // The points of way `way` of the data (valid until the next call).
    const std::vector<Point>& points(uint32_t way);
    // Way `way` in tile x, y of the base zoom, its pieces as the tile holds
    // them (none when nothing of it is left there).
    Pieces in_tile(uint32_t way, long x, long y);

private:
    struct Kept {
        std::vector<Point> pts;
        // Per column of tiles, the points without the runs that lie wholly
        // to its left or right, and the longitudes that means.
        struct Column {
            double min_lon, max_lon;
            std::vector<Point> pts;
        };
        std::map<long, Column> columns;
        uint64_t used = 0;
        size_t size = 0;  // points held
    };
    Kept* kept(uint32_t way);

    const MapData& d_;
    ZoomInterval zi_;
    std::vector<Point> scratch_;  // the points of a way not kept
    uint32_t scratch_way_ = UINT32_MAX;
    std::map<uint32_t, Kept> kept_;
    std::map<uint64_t, uint32_t> by_use_;  // the kept ways by their last use
    size_t kept_size_ = 0;
    uint64_t clock_ = 0;
};

}  // namespace tavro

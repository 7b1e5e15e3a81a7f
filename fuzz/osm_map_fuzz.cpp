// Fuzz target: one OSM XML input through the map step as merge-map takes it
// with the built-in writer: the merger (in memory), the box and its check,
// the writer's read of the merged document and its map in a temporary file,
// then the map check and the map view's reader. A map the check refuses, or
// that the view cannot read, is a finding.
//
// A box larger than about 4,000 tiles of the finest zoom is only checked: its
// tile index alone would take most of each run (a world's is 1.3 GB).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/bbox.hpp"
#include "conversion/crs.hpp"
#include "mapfile/geometry.hpp"
#include "mapfile/map_check.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_reader.hpp"
#include "mapfile/map_writer.hpp"
#include "merge/osm_merger.hpp"
#include "platform/files.hpp"

namespace {

constexpr uint64_t MAX_TILES = 4096;

// The run's own files, in memory-backed storage where there is one.
const tavro::fs::path& work_dir() {
    static const tavro::fs::path dir = [] {
        std::error_code ec;
        tavro::fs::path base = tavro::fs::is_directory("/dev/shm", ec)
                                   ? tavro::fs::path("/dev/shm")
                                   : tavro::fs::temp_directory_path();
        tavro::fs::path d = base / ("osm_map_fuzz-" + std::to_string(getpid()));
        tavro::fs::create_directories(d);
        return d;
    }();
    return dir;
}

uint64_t finest_tiles(const tavro::BBox& b) {
    const int zoom = 14;
    const uint64_t w = uint64_t(tavro::lon_to_tile_x(b.max_lon, zoom) -
                                tavro::lon_to_tile_x(b.min_lon, zoom) + 1);
    const uint64_t h = uint64_t(tavro::lat_to_tile_y(b.min_lat, zoom) -
                                tavro::lat_to_tile_y(b.max_lat, zoom) + 1);
    return w * h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavro;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto quiet = [](tavro::LogLevel, const std::string&) {};
    std::string doc;
    BBox box;
    try {
        box = expand_bbox(merge_osm_buffers_return_bbox({{"in.osm", input}}, doc, quiet));
    } catch (const Error&) {
        return 0;  // no node with a place
    }
    try {
        check_map_box(box);
    } catch (const Error&) {
        if (is_lonlat_box(box)) __builtin_trap();
        return 0;  // the map step stops here with its message
    }
    if (!is_lonlat_box(box)) __builtin_trap();
    if (finest_tiles(box) > MAX_TILES) return 0;

    const fs::path osm = work_dir() / "merged.osm";
    const fs::path map = work_dir() / "merged.map";
    if (std::FILE* f = std::fopen(path_text(osm).c_str(), "wb")) {
        std::fwrite(doc.data(), 1, doc.size(), f);
        std::fclose(f);
    }
    static const TagRules rules = builtin_tag_rules(std::nullopt);
    MapData md;
    md.rules = rules;
    try {
        add_osm_file(md, osm);
        write_map_file(md, box, map);
    } catch (const Error&) {
        __builtin_trap();  // the merged document of a small input always makes a map
    }
    if (!map_file_problem(map, box, MapWalk::Tiles).empty()) __builtin_trap();
    // The map view reads every map the check passes.
    try {
        const MapFileReader reader(map);
        for (int z : {5, 10, 14, 16}) {
            const long x0 = lon_to_tile_x(box.min_lon, z), x1 = lon_to_tile_x(box.max_lon, z);
            const long y0 = lat_to_tile_y(box.max_lat, z), y1 = lat_to_tile_y(box.min_lat, z);
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) continue;
            for (long y = y0; y <= y1; ++y)
                for (long x = x0; x <= x1; ++x) reader.read_tile(z, x, y);
        }
    } catch (const Error&) {
        __builtin_trap();
    }
    return 0;
}

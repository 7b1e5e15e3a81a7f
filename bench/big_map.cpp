// Writes a map larger than SIZE_GB gigabytes with the built-in writer, to
// read back with the mapsforge reader (bench/big_map_check.sh): one named
// point in each tile of zoom 14 over a square of tiles, each name of 60,000
// bytes, the data waiting on disk beside the map as a country's would.
//   big_map OUT.map SIZE_GB
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapfile/geometry.hpp"
#include "mapfile/map_data.hpp"
#include "mapfile/map_spill.hpp"
#include "mapfile/map_writer.hpp"

using namespace tavro;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: big_map OUT.map SIZE_GB\n");
        return 2;
    }
    const fs::path out = argv[1];
    const double gb = std::atof(argv[2]);
    constexpr size_t NAME = 60000;
    const long points = long(gb * 1e9 / NAME) + 1;
    const long side = long(std::ceil(std::sqrt(double(points))));
    const int z = 14;
    const long x0 = lon_to_tile_x(126.0, z), y0 = lat_to_tile_y(38.0, z);
    try {
        MapData data;
        data.rules = builtin_tag_rules(std::nullopt);
        MapSpill spill(out);
        std::string name(NAME, 'x');
        for (long i = 0; i < points; ++i) {
            const long x = x0 + i % side, y = y0 + i / side;
            const double lat = (tile_y_to_lat(y, z) + tile_y_to_lat(y + 1, z)) / 2;
            const double lon = (tile_x_to_lon(x, z) + tile_x_to_lon(x + 1, z)) / 2;
            const std::string id = std::to_string(i);
            name.replace(0, id.size() + 1, id + ":");
            add_poi(data, lat, lon, {{"place", "village"}, {"name", name}});
            if (i % 4096 == 4095) spill.settle(data);
        }
        spill.settle(data, true);
        const BBox box{tile_y_to_lat(y0 + side, z), tile_x_to_lon(x0, z), tile_y_to_lat(y0, z),
                       tile_x_to_lon(x0 + side, z)};
        write_map_file(data, box, out, {}, &spill);
        std::printf("points=%ld side=%ld box=%.6f,%.6f,%.6f,%.6f\n", points, side, box.min_lat,
                    box.min_lon, box.max_lat, box.max_lon);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

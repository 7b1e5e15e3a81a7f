// Fuzz target: any bytes opened as a map by the map view's reader, and every
// tile over its box read at every zoom (a few hundred tiles at most). The
// reader may refuse the map with its message (an Error); anything else — a
// crash, a read outside the bytes, another exception, a hang — is a finding.
// Seeds: maps the built-in writer makes (fuzz/run.sh writes a few).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "mapfile/geometry.hpp"
#include "mapfile/map_reader.hpp"
#include "platform/files.hpp"

namespace {

const tavro::fs::path& work_file() {
    static const tavro::fs::path file = [] {
        std::error_code ec;
        const tavro::fs::path base = tavro::fs::is_directory("/dev/shm", ec)
                                         ? tavro::fs::path("/dev/shm")
                                         : tavro::fs::temp_directory_path();
        return base / ("map_read_fuzz-" + std::to_string(getpid()) + ".map");
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavro;
    const fs::path& map = work_file();
    if (std::FILE* f = open_file(map, "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        const MapFileReader reader(map);
        const BBox b = reader.box();
        for (int z = 0; z <= 21; ++z) {
            const long x0 = lon_to_tile_x(b.min_lon, z), x1 = lon_to_tile_x(b.max_lon, z);
            const long y0 = lat_to_tile_y(b.max_lat, z), y1 = lat_to_tile_y(b.min_lat, z);
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > 16) continue;
            for (long y = y0; y <= y1; ++y)
                for (long x = x0; x <= x1; ++x) reader.read_tile(z, x, y);
        }
    } catch (const Error& e) {
        if (std::string(e.what()).find(path_text(map)) == std::string::npos) __builtin_trap();
    }
    return 0;
}

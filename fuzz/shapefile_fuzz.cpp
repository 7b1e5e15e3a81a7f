// Fuzz target: a shapefile with its index and table through the splitting
// path. Input layout: shp length (u32 LE), shx length (u32 LE), the .shp
// bytes, the .shx bytes, and the rest as the .dbf.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "conversion/common.hpp"
#include "conversion/splitting.hpp"

namespace {

const tavro::fs::path& work_dir() {
    static const tavro::fs::path dir = [] {
        auto d = tavro::fs::temp_directory_path() / ("tavro-fuzz-shp-" + std::to_string(getpid()));
        tavro::fs::create_directories(d);
        return d;
    }();
    return dir;
}

void write(const tavro::fs::path& p, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    size_t shp_len = std::min<size_t>(le32(data), size - 8);
    size_t shx_len = std::min<size_t>(le32(data + 4), size - 8 - shp_len);
    const uint8_t* shp = data + 8;
    const uint8_t* shx = shp + shp_len;
    const uint8_t* dbf = shx + shx_len;
    size_t dbf_len = size - 8 - shp_len - shx_len;
    const auto base = work_dir() / "f";
    write(base.string() + ".shp", shp, shp_len);
    write(base.string() + ".shx", shx, shx_len);
    write(base.string() + ".dbf", dbf, dbf_len);
    for (const char* method : {"inside", "centroid"}) {
        try {
            tavro::polygon_boundary_and_centers({base.string() + ".shp", 4326, "NAME", method, "cp949"},
                                                [](const std::string&) {});
        } catch (const tavro::Error&) {
        }
    }
    return 0;
}

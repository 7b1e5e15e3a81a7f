// Fuzz target: a shapefile with its index and table through the splitting
// path, read from memory. Input layout: shp length (u32 LE), shx length
// (u32 LE), the .shp bytes, the .shx bytes, and the rest as the .dbf.
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/common.hpp"
#include "conversion/splitting.hpp"

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// One transformer for the whole process: building one reads PROJ's
// database, which would otherwise cost more than the split itself.
tavro::Transformer& to_wgs84() {
    static tavro::Transformer t(4326, 4326);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    size_t shp_len = std::min<size_t>(le32(data), size - 8);
    size_t shx_len = std::min<size_t>(le32(data + 4), size - 8 - shp_len);
    const char* shp = reinterpret_cast<const char*>(data) + 8;
    const char* shx = shp + shp_len;
    const char* dbf = shx + shx_len;
    size_t dbf_len = size - 8 - shp_len - shx_len;
    const tavro::ShapefileBytes bytes{{shp, shp_len}, {shx, shx_len}, std::string_view(dbf, dbf_len)};
    for (const char* method : {"inside", "centroid"}) {
        tavro::SplitSettings s{"f.shp", 4326, "NAME", method, "cp949"};
        s.bytes = &bytes;
        try {
            tavro::polygon_boundary_and_centers(s, to_wgs84(), [](const std::string&) {});
        } catch (const tavro::Error&) {
        }
    }
    return 0;
}

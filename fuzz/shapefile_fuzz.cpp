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
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// shapelib sizes its record index by the count the .shx header claims, up
// to 256 million records, before it finds the file shorter and fails with
// "Failed to read all values for N records in .shx file". A normal build
// never touches those pages (0.1 s); AddressSanitizer fills them byte by
// byte, which takes longer than the time limit. Under AddressSanitizer such
// headers are passed over; the normal build's replay of
// fuzz/regressions/shapefile_fuzz still reads one.
bool shx_claims_more_than_it_holds(const uint8_t* shx, size_t shx_len) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TAVRO_FUZZ_ASAN)
    if (shx_len < 28) return false;
    return uint64_t(be32(shx + 24)) * 2 > shx_len + (uint64_t(1) << 20);
#else
    (void)be32;
    (void)shx;
    (void)shx_len;
    return false;
#endif
}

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
    if (shx_claims_more_than_it_holds(data + 8 + shp_len, shx_len)) return 0;
    const char* shp = reinterpret_cast<const char*>(data) + 8;
    const char* shx = shp + shp_len;
    const char* dbf = shx + shx_len;
    size_t dbf_len = size - 8 - shp_len - shx_len;
    const tavro::ShapefileBytes bytes{{shp, shp_len}, {shx, shx_len}, std::string_view(dbf, dbf_len)};
    for (const char* method : {"inside", "centroid"}) {
        tavro::SplitSettings s{"f.shp", 4326, "NAME", method, "cp949"};
        s.bytes = &bytes;
        try {
            tavro::polygon_boundary_and_centers(s, to_wgs84(),
                                                [](tavro::LogLevel, const std::string&) {});
        } catch (const tavro::Error&) {
        }
    }
    return 0;
}

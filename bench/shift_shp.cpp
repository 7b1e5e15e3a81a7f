// Copies a polygon shapefile moved by (DX, DY) in its own units: the same
// records and table, somewhere else. Makes many large benchmark layers from
// one generated layer in the time it takes to copy the bytes.
//   shift_shp IN.shp OUT.shp DX DY
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Shapefile record headers keep their numbers big-endian, so the value is built byte by byte: 00
// 00 00 40 gives 64 on any machine.
static uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// Goes through memcpy because the eight bytes may sit at an unaligned place in the buffer.
static void shift(unsigned char* p, double d) {
    double v;
    std::memcpy(&v, p, 8);
    v += d;
    std::memcpy(p, &v, 8);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: shift_shp IN.shp OUT.shp DX DY\n");
        return 2;
    }
    const fs::path in = argv[1], out = argv[2];
    const double dx = std::atof(argv[3]), dy = std::atof(argv[4]);
    std::FILE* f = std::fopen(argv[1], "rb");
    std::FILE* g = std::fopen(argv[2], "wb");
    if (!f || !g) return 1;
    std::vector<unsigned char> head(100);
    if (std::fread(head.data(), 1, 100, f) != 100) return 1;
    // The header's box starts at byte 36 as Xmin, Ymin, Xmax, Ymax, so even k takes dx and odd k
    // dy: k = 3 is Ymax at byte 60.
    for (int k = 0; k < 4; ++k) shift(&head[36 + 8 * k], k % 2 ? dy : dx);
    std::fwrite(head.data(), 1, 100, g);
    std::vector<unsigned char> rec;
    unsigned char rh[8];
    while (std::fread(rh, 1, 8, f) == 8) {
        // The length counts 16-bit words: 64 means 128 bytes of content after the record header.
        const size_t n = size_t(be32(rh + 4)) * 2;
        rec.resize(n);
        if (std::fread(rec.data(), 1, n, f) != n) return 1;
        int32_t type = 0;
        std::memcpy(&type, rec.data(), 4);
        // Type 5 is a polygon, whose fixed part takes 44 bytes: type, box and the two counts.
        // Other records are written out unmoved.
        if (type == 5 && n >= 44) {
            for (int k = 0; k < 4; ++k) shift(&rec[4 + 8 * k], k % 2 ? dy : dx);
            int32_t parts = 0, points = 0;
            std::memcpy(&parts, &rec[36], 4);
            std::memcpy(&points, &rec[40], 4);
            const size_t at = 44 + 4 * size_t(parts);
            // Points follow the part indexes: with one part they start at byte 48, and point 2 is
            // at 80. The second test stops at the record's end if the point count claims more.
            for (int32_t i = 0; i < points && at + 16 * size_t(i) + 16 <= n; ++i) {
                shift(&rec[at + 16 * size_t(i)], dx);
                shift(&rec[at + 16 * size_t(i) + 8], dy);
            }
        }
        std::fwrite(rh, 1, 8, g);
        std::fwrite(rec.data(), 1, n, g);
    }
    std::fclose(f);
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed copy.
    if (std::fclose(g) != 0) return 1;
    for (const char* ext : {".shx", ".dbf", ".cpg"}) {
        fs::path a = in, b = out;
        a.replace_extension(ext);
        b.replace_extension(ext);
        if (fs::exists(a)) fs::copy_file(a, b, fs::copy_options::overwrite_existing);
    }
    return 0;
}

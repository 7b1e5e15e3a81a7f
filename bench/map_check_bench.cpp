// What reading a written map back costs: the header and tile indexes alone,
// and every tile of every sub-file as well, CPU and wall seconds, the median
// of RUNS runs each (the map is in the page cache after the first, as it is
// right after the writer wrote it).
//   map_check_bench MAP [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mapfile/map_check.hpp"
#include "platform/files.hpp"

using namespace tavro;

namespace {

// The box the map's header holds, as the check compares it.
bool header_box(const fs::path& map, BBox& box) {
    std::FILE* f = open_file(map, "rb");
    if (!f) return false;
    unsigned char b[60];
    const bool ok = std::fread(b, 1, sizeof b, f) == sizeof b;
    std::fclose(f);
    if (!ok) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const unsigned char* p = b + 44 + 4 * i;
        v[i] =
            int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) / 1e6;
    }
    box = {v[0], v[1], v[2], v[3]};
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: map_check_bench MAP [RUNS]\n");
        return 2;
    }
    const fs::path map = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    BBox box;
    if (!header_box(map, box)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    for (MapWalk walk : {MapWalk::Index, MapWalk::Tiles}) {
        std::vector<double> cpu, wall;
        std::string problem;
        for (int r = 0; r < runs; ++r) {
            const std::clock_t c0 = std::clock();
            const auto w0 = std::chrono::steady_clock::now();
            problem = map_file_problem(map, box, walk);
            wall.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
            cpu.push_back(double(std::clock() - c0) / CLOCKS_PER_SEC);
        }
        std::printf("%s: %.3f s CPU, %.3f s wall (median of %d)%s%s\n",
                    walk == MapWalk::Index ? "header and index" : "every tile", median(cpu),
                    median(wall), runs, problem.empty() ? "" : ", problem: ", problem.c_str());
    }
    return 0;
}

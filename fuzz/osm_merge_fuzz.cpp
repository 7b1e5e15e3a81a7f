// Fuzz target: one OSM XML file through the merger (plain, and as the first
// of two files so a failure must leave the next file's merge intact).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "conversion/common.hpp"
#include "merge/osm_merger.hpp"

namespace {

const tavro::fs::path& work_dir() {
    static const tavro::fs::path dir = [] {
        auto d = tavro::fs::temp_directory_path() / ("tavro-fuzz-osm-" + std::to_string(getpid()));
        tavro::fs::create_directories(d);
        FILE* f = std::fopen((d / "good.osm").c_str(), "wb");
        std::fputs("<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"2\"/></osm>", f);
        std::fclose(f);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& dir = work_dir();
    FILE* f = std::fopen((dir / "in.osm").c_str(), "wb");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        tavro::merge_osm_files_return_bbox({dir / "in.osm", dir / "good.osm"}, dir / "out.osm",
                                           [](const std::string&) {});
    } catch (const tavro::Error&) {
        __builtin_trap();  // the good file alone always gives a node
    }
    try {
        tavro::merge_osm_files_return_bbox({dir / "in.osm"}, dir / "out.osm", [](const std::string&) {});
    } catch (const tavro::Error&) {
    }
    return 0;
}

// Fuzz target: one OSM XML input through the merger (plain, and as the first
// of two inputs so a failure must leave the next input's merge intact). The
// inputs and the merged document stay in memory, so each run costs only the
// merge itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/common.hpp"
#include "merge/osm_merger.hpp"

namespace {

constexpr std::string_view GOOD = "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"2\"/></osm>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto quiet = [](tavro::LogLevel, const std::string&) {};
    std::string out;
    try {
        tavro::merge_osm_buffers_return_bbox({{"in.osm", input}, {"good.osm", GOOD}}, out, quiet);
    } catch (const tavro::Error&) {
        __builtin_trap();  // the good input alone always gives a node
    }
    out.clear();
    try {
        tavro::merge_osm_buffers_return_bbox({{"in.osm", input}}, out, quiet);
    } catch (const tavro::Error&) {
    }
    return 0;
}

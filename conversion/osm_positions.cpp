/*
 * Streams an OSM XML document through libxml2's pull reader and hands nodes and ways to the
 * caller's functions as each element ends. Node positions are kept in a table for the whole read,
 * because a way names its nodes only by id; a reference is looked up the moment it is met, so a
 * node must come before the ways that use it. One state variable says which element is open and so
 * where tags and references belong.
 */
#include "conversion/osm_positions.hpp"

#include <libxml/xmlreader.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "platform/files.hpp"
#include "platform/input_reader.hpp"

namespace tavro {

namespace {

// Node positions by id: the system's own documents number nodes -1, -2, ...
// and those sit in a plain array; any other id in a hash map.
template <typename T>
class NodePositions {
public:
    // Id -1 takes slots 0 and 1, id -3 slots 4 and 5. An index may run at most 2^24 nodes past the
    // array's present end, so a lone id like -2000000000 goes to the map instead of forcing a huge
    // allocation. Adding an id again replaces its position.
    void add(int64_t id, T lat, T lon) {
        if (id < 0 && id > -(int64_t(1) << 31)) {
            const size_t i = size_t(-id - 1);
            if (i < dense_.size() / 2 + (size_t(1) << 24)) {
                if (dense_.size() < 2 * (i + 1)) dense_.resize(2 * (i + 1), missing());
                dense_[2 * i] = lat;
                dense_[2 * i + 1] = lon;
                return;
            }
        }
        sparse_[id] = {lat, lon};
    }
    bool find(int64_t id, T& lat, T& lon) const {
        if (id < 0 && size_t(-id - 1) < dense_.size() / 2) {
            const size_t i = size_t(-id - 1);
            // A gap in the array is no final answer: the id may have gone to the map before the
            // array grew past it.
            if (!is_missing(dense_[2 * i])) {
                lat = dense_[2 * i];
                lon = dense_[2 * i + 1];
                return true;
            }
        }
        auto it = sparse_.find(id);
        if (it == sparse_.end()) return false;
        lat = it->second.first;
        lon = it->second.second;
        return true;
    }

private:
    // Marks array slots no node has filled. For doubles NaN cannot clash with a real position,
    // since the reader adds finite coordinates only.
    static T missing() {
        if constexpr (std::is_floating_point_v<T>)
            return std::numeric_limits<T>::quiet_NaN();
        else
            return std::numeric_limits<T>::min();
    }
    static bool is_missing(T v) {
        if constexpr (std::is_floating_point_v<T>)
            return std::isnan(v);
        else
            return v == std::numeric_limits<T>::min();
    }
    std::vector<T> dense_;
    std::unordered_map<int64_t, std::pair<T, T>> sparse_;
};

// For int32_t, 37.1234567 is kept as 37123456; doubles pass unchanged.
template <typename T>
T stored(double degrees) {
    if constexpr (std::is_floating_point_v<T>)
        return degrees;
    else
        return to_micro(degrees);
}

int read_input(void* ctx, char* buf, int len) {
    return static_cast<InputReader*>(ctx)->read(buf, len);
}

}  // namespace

template <typename T>
void read_osm_positions(const fs::path& osm_path, const OsmPositionHandler<T>& handler) {
    // Declared before the closer so that it is destroyed after it: the reader keeps a pointer to
    // this object until it is freed.
    InputReader input(osm_path);
    xmlTextReaderPtr r =
        xmlReaderForIO(read_input, nullptr, &input, nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!r) throw Error("OSM 파일을 읽을 수 없습니다: " + path_text(osm_path));
    struct Closer {
        xmlTextReaderPtr r;
        ~Closer() { xmlFreeTextReader(r); }
    } closer{r};
    // A missing attribute and an empty one both come back as an empty string. libxml2 returns a
    // copy that the caller has to free.
    auto attr = [r](const char* name) -> std::string {
        xmlChar* v = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name));
        if (!v) return {};
        std::string s(reinterpret_cast<const char*>(v));
        xmlFree(v);
        return s;
    };
    // The whole text must be one integer that fits: "12a", "+5" and an empty string all fail.
    auto id_of = [&](const char* name, int64_t& id) {
        const std::string t = attr(name);
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
        return !t.empty() && ec == std::errc() && p == t.data() + t.size();
    };
    NodePositions<T> nodes;
    enum class In { None, Node, Way } in = In::None;
    double lat = 0, lon = 0;
    int64_t node_id = 0;
    OsmTextTags tags;
    OsmWayNodes<T> way;
    auto finish = [&] {
        if (in == In::Node) {
            if (handler.node) handler.node(node_id, lat, lon, tags);
        } else if (in == In::Way) {
            if (handler.way) handler.way(way, tags);
        }
        in = In::None;
    };
    int status;
    while ((status = xmlTextReaderRead(r)) == 1) {
        const int type = xmlTextReaderNodeType(r);
        const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
        if (type == XML_READER_TYPE_ELEMENT) {
            if (std::strcmp(name, "node") == 0) {
                int64_t id = 0;
                const bool ok = id_of("id", id) && parse_double(attr("lat"), lat) &&
                                parse_double(attr("lon"), lon) && std::isfinite(lat) &&
                                std::isfinite(lon);
                // Stored even when the handler has no node function, because later ways still need
                // the position.
                if (ok) nodes.add(id, stored<T>(lat), stored<T>(lon));
                node_id = id;
                tags.clear();
                in = ok ? In::Node : In::None;
                // The reader reports no end element for a self-closing node, so it is delivered
                // here.
                if (in == In::Node && xmlTextReaderIsEmptyElement(r)) finish();
            } else if (std::strcmp(name, "way") == 0) {
                tags.clear();
                way.lat_lon.clear();
                way.complete = true;
                in = xmlTextReaderIsEmptyElement(r) ? In::None : In::Way;
            } else if (std::strcmp(name, "nd") == 0 && in == In::Way) {
                int64_t ref = 0;
                T la{}, lo{};
                // An unknown reference adds nothing but the flag: of refs -1, -9, -2 with -9
                // unknown, two positions remain and `complete` is false.
                if (id_of("ref", ref) && nodes.find(ref, la, lo)) {
                    way.lat_lon.push_back(la);
                    way.lat_lon.push_back(lo);
                } else {
                    way.complete = false;
                }
            } else if (std::strcmp(name, "tag") == 0 && in != In::None) {
                tags.emplace_back(attr("k"), attr("v"));
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if ((in == In::Node && std::strcmp(name, "node") == 0) ||
                (in == In::Way && std::strcmp(name, "way") == 0))
                finish();
        }
    }
    // The reader returns 0 at the end of the document and a negative value on an error. By then
    // the handler may already have received the elements before the bad spot.
    if (status != 0) {
        const std::string why = input.error().empty() ? "" : ": " + input.error();
        throw Error("OSM 파일을 읽을 수 없습니다: " + path_text(osm_path) + why);
    }
}

// The template's body is visible only here, so another coordinate type needs its own line here and
// in the header.
template void read_osm_positions<double>(const fs::path&, const OsmPositionHandler<double>&);
template void read_osm_positions<int32_t>(const fs::path&, const OsmPositionHandler<int32_t>&);

}  // namespace tavro

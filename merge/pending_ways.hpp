// The ways of one input file, held until its last node is known, packed as
// bytes: the nd refs (as zigzag varint deltas when all are decimal ids, else
// as text) and the tags that passed the copy rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/osm_document.hpp"
#include "merge/node_ids.hpp"

namespace tavro {

// Unsigned LEB128 varints and length-prefixed texts, appended to `out` and
// read back from `p`, which each read moves past what it read.
void put_varint(std::string& out, uint64_t v);
uint64_t get_varint(const char*& p);
void put_text(std::string& out, std::string_view s);
std::string_view get_text(const char*& p);
// Signed values as unsigned ones that stay small near zero.
inline uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
inline int64_t unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

// Held in blocks of 1 MiB, so growing never copies what is held.
class PendingWays {
public:
    // Holds a way with the first `nrefs` of `refs` and its `ntags` tags.
    void add(const std::vector<std::string>& refs, size_t nrefs, const OsmTag* tags,
             size_t ntags);

    // Calls fn(refs as node numbers, tags) for every way in order. A ref
    // that names no node of the file (per `ids`) is left out.
    template <class Fn>
    void for_each(const NodeIdMap& ids, Fn&& fn) const {
        std::vector<int64_t> nodes;
        std::vector<OsmTag> tags;
        for (const auto& block : blocks_) {
            const char* p = block.data();
            const char* end = p + block.size();
            while (p < end) {
                read_way(p, ids, nodes, tags);
                fn(nodes, tags);
            }
        }
    }

private:
    static constexpr size_t FIRST_BLOCK = 1 << 14;
    static constexpr size_t BLOCK = 1 << 20;
    static void read_way(const char*& p, const NodeIdMap& ids, std::vector<int64_t>& nodes,
                         std::vector<OsmTag>& tags);
    std::vector<std::string> blocks_;
    std::string rec_;
};

}  // namespace tavro

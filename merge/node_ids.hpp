// The node-id map of one input file: an nd reference finds the node whose id
// attribute has exactly the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavro {

// Decimal text that reads back as the same int64 ("12", "-7", "0"; not
// "+1", "007", "-0", " 1", "1.0"). Exactly these texts are one id per
// number, so they may be held as numbers; all others stay text.
bool canonical_int(std::string_view s, int64_t& out);

// Old node id text -> number of the node in its file (0 for the first node
// taken). Decimal ids, the usual case, are held as numbers: 8 bytes a node
// while they ascend, as files written in id order do, 12 bytes otherwise.
// Other id texts go to a hash map. When an id occurs twice, the later node
// wins.
class NodeIdMap {
public:
    // Takes the next node, whose id attribute reads `text`. Throws Error past
    // 4294967295 nodes.
    void add(std::string_view text);

    // Builds the lookup; called once the file's last node is known.
    void finish();

    // The node number an nd ref names, or -1 when the file has no such node.
    int64_t find(std::string_view ref) const;
    // The same for a ref already read as a canonical decimal id.
    int64_t find_int(int64_t id) const;

private:
    std::vector<int64_t> ints_;        // decimal ids, in node order
    std::vector<uint32_t> positions_;  // node number per entry of ints_, once texts_ is used
    std::vector<uint32_t> order_;      // entries of ints_ by (id, entry), when not ascending
    std::unordered_map<std::string, uint32_t> texts_;
    uint64_t count_ = 0;
    bool ascending_ = true;
};

}  // namespace tavro

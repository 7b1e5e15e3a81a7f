/*
 * Maps the node ids of a file to node numbers. add() stores canonical decimal ids as numbers and
 * other texts in a hash map, finish() sorts an index if the numbers did not ascend, and the
 * lookups then search whichever order holds. finish() must come between the last add() and the
 * first lookup.
 */
#include "merge/node_ids.hpp"

#include <algorithm>
#include <charconv>

#include "platform/text_rules.hpp"

namespace tavro {

bool canonical_int(std::string_view s, int64_t& out) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    // Overflow and trailing characters fail here, and so does a lone "-", so a digit follows the
    // sign below.
    if (r.ec != std::errc() || r.ptr != end) return false;
    size_t digits = s[0] == '-' ? 1 : 0;
    if (s[digits] == '0' && s.size() > digits + 1) return false;  // leading zero
    if (digits == 1 && out == 0) return false;                    // "-0"
    return true;
}

void NodeIdMap::add(std::string_view text) {
    if (count_ >= UINT32_MAX) throw Error("한 파일의 노드가 너무 많습니다(최대 4294967295개).");
    uint32_t seq = uint32_t(count_++);
    int64_t id;
    if (!canonical_int(text, id)) {
        if (texts_.empty()) {
            // From here on, entries and node numbers no longer coincide.
            positions_.resize(ints_.size());
            for (size_t i = 0; i < positions_.size(); ++i) positions_[i] = uint32_t(i);
        }
        texts_.insert_or_assign(std::string(text), seq);
        return;
    }
    // An equal id also ends the ascending case, since only the sorted index lets the later node
    // win.
    if (!ints_.empty() && id <= ints_.back()) ascending_ = false;
    ints_.push_back(id);
    if (!texts_.empty()) positions_.push_back(seq);
}

void NodeIdMap::finish() {
    if (ascending_) return;
    order_.resize(ints_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = uint32_t(i);
    // Ids 7, 3, 7 give the order 1, 0, 2.
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
        return ints_[a] != ints_[b] ? ints_[a] < ints_[b] : a < b;
    });
}

int64_t NodeIdMap::find(std::string_view ref) const {
    int64_t id;
    if (canonical_int(ref, id)) return find_int(id);
    auto it = texts_.find(std::string(ref));
    return it == texts_.end() ? -1 : int64_t(it->second);
}

int64_t NodeIdMap::find_int(int64_t id) const {
    size_t entry;
    if (ascending_) {
        auto it = std::lower_bound(ints_.begin(), ints_.end(), id);
        if (it == ints_.end() || *it != id) return -1;
        entry = size_t(it - ints_.begin());
    } else {
        // The last of equal ids in the sorted order is the latest node.
        auto it = std::upper_bound(order_.begin(), order_.end(), id,
                                   [this](int64_t v, uint32_t e) { return v < ints_[e]; });
        if (it == order_.begin() || ints_[*(it - 1)] != id) return -1;
        entry = *(it - 1);
    }
    // After ids "5", "x", "9", entry 1 is node 2.
    return positions_.empty() ? int64_t(entry) : int64_t(positions_[entry]);
}

}  // namespace tavro

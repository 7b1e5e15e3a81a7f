/*
 * Packs each way into one self-contained byte record and later decodes it against the file's node
 * ids. add() builds the record in rec_ (ref count, form flag, refs, tag count, tags) and appends
 * it to the last block; read_way() must take the fields back in exactly that order, since nothing
 * in the bytes marks where one ends.
 */
#include "merge/pending_ways.hpp"

#include <algorithm>

namespace tavro {

void put_varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        // The cast keeps the low eight bits: 300 goes out as 0xAC, then 0x02.
        out += char(v | 0x80);
        v >>= 7;
    }
    out += char(v);
}

uint64_t get_varint(const char*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        unsigned char b = *p++;
        v |= uint64_t(b & 0x7f) << shift;
        if (b < 0x80) return v;
    }
}

void put_text(std::string& out, std::string_view s) {
    put_varint(out, s.size());
    out.append(s);
}

// The view points into the packed bytes, so it holds only as long as they do.
std::string_view get_text(const char*& p) {
    size_t n = get_varint(p);
    std::string_view s(p, n);
    p += n;
    return s;
}

void PendingWays::add(const std::vector<std::string>& refs, size_t nrefs, const OsmTag* tags,
                      size_t ntags) {
    rec_.clear();
    put_varint(rec_, nrefs);
    // One ref that fails canonical_int puts the whole way in text form.
    bool decimal = true;
    for (size_t i = 0; i < nrefs && decimal; ++i) {
        int64_t id;
        decimal = canonical_int(refs[i], id);
    }
    rec_ += char(decimal ? 0 : 1);
    int64_t prev = 0;
    for (size_t i = 0; i < nrefs; ++i) {
        if (decimal) {
            int64_t id;
            canonical_int(refs[i], id);
            // Unsigned subtraction lets extreme ids wrap without overflow, and read_way's addition
            // undoes it. Refs -5, -6 give deltas -5, -1, stored as 9, 1.
            put_varint(rec_, zigzag(int64_t(uint64_t(id) - uint64_t(prev))));
            prev = id;
        } else {
            put_text(rec_, refs[i]);
        }
    }
    put_varint(rec_, ntags);
    for (size_t i = 0; i < ntags; ++i) {
        put_text(rec_, tags[i].k);
        put_text(rec_, tags[i].v);
    }
    // A record never spans two blocks, which for_each relies on.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < rec_.size()) {
        // Blocks double from a small first one up to BLOCK, so a file with
        // few ways never asks for a large block.
        const size_t want = blocks_.empty() ? FIRST_BLOCK
                                            : std::min(BLOCK, 2 * blocks_.back().capacity());
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(want, rec_.size()));
    }
    blocks_.back() += rec_;
}

void PendingWays::read_way(const char*& p, const NodeIdMap& ids, std::vector<int64_t>& nodes,
                           std::vector<OsmTag>& tags) {
    nodes.clear();
    tags.clear();
    size_t nrefs = get_varint(p);
    bool decimal = *p++ == 0;
    int64_t prev = 0;
    for (size_t i = 0; i < nrefs; ++i) {
        int64_t node;
        if (decimal) {
            prev = int64_t(uint64_t(prev) + uint64_t(unzigzag(get_varint(p))));
            node = ids.find_int(prev);
        } else {
            node = ids.find(get_text(p));
        }
        // Dropped refs leave no gap, so `nodes` may end up shorter than nrefs, even empty.
        if (node >= 0) nodes.push_back(node);
    }
    size_t ntags = get_varint(p);
    for (size_t i = 0; i < ntags; ++i) {
        std::string_view k = get_text(p);
        std::string_view v = get_text(p);
        tags.push_back({k, v});
    }
}

}  // namespace tavro

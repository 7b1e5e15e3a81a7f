/*
 * Checks how node ids are read and looked up when refs are resolved. One test fixes which texts
 * count as the single canonical spelling of a 64-bit integer. The other fills a NodeIdMap in node
 * order, calls finish() and then looks refs up, expecting the position of the node counted from 0,
 * or -1. The two meet in find_int(), which must agree with the lookup by text for each ref that is
 * canonical.
 */
#include "merge/node_ids.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace tavro;

TEST(NodeIds, CanonicalIntegersAreExactlyTheTextsOfOneNumber) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"12", 12},
        {"-7", -7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"-0", std::nullopt},
        {"+1", std::nullopt},
        {"007", std::nullopt},
        {"-01", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"9223372036854775808", std::nullopt},  // one past int64
        {"a1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t v = 42;
        // Only the return value is checked for refused texts; what v then holds is left open.
        EXPECT_EQ(canonical_int(c.text, v), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(v, *c.value);
        }
    }
}

// A ref finds a node only by the exact text of its id: texts that read as
// the same number ("7", "07", "+7", "7.0") are different ids.
TEST(NodeIds, RefsMatchTheExactIdTextAndTheLaterOfTwoEqualIds) {
    struct Case {
        const char* name;
        std::vector<const char*> ids;  // in node order
        std::vector<std::pair<const char*, int64_t>> lookups;
    };
    const std::vector<Case> cases = {
        {"ascending decimal ids",
         {"1", "2", "10"},
         {{"1", 0}, {"2", 1}, {"10", 2}, {"3", -1}, {"0", -1}, {"11", -1}}},
        {"unordered with a duplicate: the later node wins",
         {"5", "-3", "5", "1"},
         {{"5", 2}, {"-3", 1}, {"1", 3}, {"4", -1}}},
        {"number-like texts stay apart",
         {"7", "07", "+7", "7.0", "-0"},
         {{"7", 0}, {"07", 1}, {"+7", 2}, {"7.0", 3}, {"-0", 4}, {"0", -1}, {"007", -1}}},
        {"text ids between decimal ones keep node numbers",
         {"1", "a", "2", "b", "1"},
         {{"1", 4}, {"a", 1}, {"2", 2}, {"b", 3}, {"c", -1}}},
        {"a repeated text id: the later node wins", {"x", "1", "x"}, {{"x", 2}, {"1", 1}}},
        {"empty id text is an id of its own", {"", "1"}, {{"", 0}, {"1", 1}}},
        {"no nodes", {}, {{"1", -1}, {"", -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeIdMap ids;
        // Each add() takes the next position, even for a repeated id: with "5", "-3", "5", "1" the
        // ref "5" gives 2 and "1" gives 3.
        for (const char* id : c.ids) ids.add(id);
        // Called after the last add() and before the first lookup, also when there are no nodes.
        ids.finish();
        for (auto [ref, want] : c.lookups) {
            EXPECT_EQ(ids.find(ref), want) << "ref " << ref;
            int64_t n;
            // "007" is not canonical and is looked up by text only. "7" goes both ways and must
            // find the same node.
            if (canonical_int(ref, n)) {
                EXPECT_EQ(ids.find_int(n), want) << "ref " << ref;
            }
        }
    }
}

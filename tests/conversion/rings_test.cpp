/*
 * Checks how assemble_rings turns the parts of a shapefile record into polygons. Each ring is
 * copied into one shared buffer, reversed and closed, and a polygon lists its rings as start and
 * end positions in that buffer, shell first. The grouping helper maps those starts back to ring
 * numbers, so the expected results can be read as lists of input rings.
 */
#include "conversion/rings.hpp"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

using Ring = std::vector<std::pair<double, double>>;

// A record made of rings in file order, as a shapefile holds them.
struct Record {
    std::vector<int> starts;
    std::vector<double> x, y;
    explicit Record(const std::vector<Ring>& rings) {
        for (const Ring& r : rings) {
            // A part starts at the number of positions stored so far, so two five-position squares
            // give starts 0 and 5.
            starts.push_back(int(x.size()));
            for (auto [px, py] : r) {
                x.push_back(px);
                y.push_back(py);
            }
        }
    }
};

// Closed squares: clockwise (a shell in the file) and counter-clockwise.
Ring cw(double x, double y, double s) {
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}, {x, y}};
}
Ring ccw(double x, double y, double s) {
    return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
}

// The polygons as lists of ring numbers in file order (rings are written
// into the buffer in file order, so a ring's number follows from its start).
std::vector<std::vector<size_t>> grouping(const std::vector<Ring>& rings) {
    Record rec(rings);
    std::vector<double> xy;
    auto polys = assemble_rings({rec.starts, rec.x, rec.y}, xy);
    std::vector<size_t> first;  // buffer start of each ring
    size_t pos = 0;
    for (const Ring& r : rings) {
        first.push_back(pos);
        bool closed = r.size() > 1 && r.front() == r.back();
        // Repeats the buffer's layout: a closed ring keeps its size, an open one grows by its
        // closing position, so three become four, and an empty one takes nothing. An empty ring
        // shares its start with the ring after it, so it must come last for the lookup below to
        // find the right number.
        pos += r.empty() ? 0 : (closed ? r.size() : r.size() + 1);
    }
    std::vector<std::vector<size_t>> out;
    for (const auto& p : polys) {
        out.emplace_back();
        for (auto [b, e] : p.rings)
            out.back().push_back(size_t(std::find(first.begin(), first.end(), b) - first.begin()));
    }
    return out;
}

}  // namespace

TEST(Rings, EachRingIsReversedKeepingItsFirstPositionAndClosed) {
    struct Case {
        const char* name;
        Ring ring;
        std::vector<double> want;  // interleaved x, y
    };
    const std::vector<Case> cases = {
        {"closed", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}},
        {"open", {{0, 0}, {0, 1}, {1, 1}}, {0, 0, 1, 1, 0, 1, 0, 0}},
        {"one position", {{5, 6}}, {5, 6, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec({c.ring});
        std::vector<double> xy = {99};  // emptied first
        auto polys = assemble_rings({rec.starts, rec.x, rec.y}, xy);
        EXPECT_EQ(xy, c.want);
        ASSERT_EQ(polys.size(), 1u);
        // Ranges count positions, not numbers: the closed square's ten values make the range 0 to
        // 5.
        EXPECT_EQ(polys[0].rings, (std::vector<std::pair<size_t, size_t>>{{0, c.want.size() / 2}}));
    }
}

TEST(Rings, HolesGoToTheSmallestShellThatHoldsThem) {
    using Groups = std::vector<std::vector<size_t>>;
    struct Case {
        const char* name;
        std::vector<Ring> rings;
        Groups want;
    };
    // In each wanted group the shell comes first, then its holes, whatever their order in the
    // file: a hole at 0 and its shell at 1 give {1, 0}. In the nested case the hole lies in both
    // shells and goes to the one of side 20, not 100.
    const std::vector<Case> cases = {
        {"shell with a hole", {cw(0, 0, 10), ccw(2, 2, 2)}, {{0, 1}}},
        {"hole before its shell", {ccw(2, 2, 2), cw(0, 0, 10)}, {{1, 0}}},
        {"nested shells: the inner one takes the hole",
         {cw(0, 0, 100), cw(10, 10, 20), ccw(12, 12, 2)},
         {{0}, {1, 2}}},
        {"two shells, a hole each, in file order",
         {cw(0, 0, 10), cw(20, 0, 10), ccw(22, 2, 2), ccw(2, 2, 2)},
         {{0, 3}, {1, 2}}},
        {"orphan hole stands alone after the shells", {ccw(50, 50, 2), cw(0, 0, 10)}, {{1}, {0}}},
        {"only counter-clockwise rings: each is a polygon", {ccw(0, 0, 1), ccw(5, 5, 1)}, {{0}, {1}}},
        {"only clockwise rings: each is a polygon", {cw(0, 0, 1), cw(5, 5, 1)}, {{0}, {1}}},
        {"a ring without area counts as a hole",
         {cw(0, 0, 10), {{1, 1}, {2, 2}, {3, 3}, {1, 1}}},
         {{0, 1}}},
        {"an empty part stands alone", {cw(0, 0, 10), ccw(2, 2, 2), {}}, {{0, 1}, {2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grouping(c.rings), c.want);
    }
}

TEST(Rings, PartsOutsideTheRecordArePassedOver) {
    Record rec({cw(0, 0, 10)});
    // The square has five positions. The first part runs from 0 to 5, the second would run from 5
    // to 9 and the third from 9 back to 5, so just the first reaches the buffer, as ten numbers.
    std::vector<int> starts = {0, 5, 9};  // the last two end before they start or past the end
    std::vector<double> xy;
    auto polys = assemble_rings({starts, rec.x, rec.y}, xy);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(xy.size(), 10u);
}

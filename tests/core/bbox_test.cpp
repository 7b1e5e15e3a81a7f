/*
 * Feeds points one at a time to a bounding box builder and compares the printed box with literals,
 * NaN and infinity included.
 */
#include "conversion/bbox.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro;

TEST(BBoxBuilder, SeedsWithTheFirstPointAndWidensOnlyBeyondABound) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;  // lat, lon
        const char* want;
    };
    // Comparisons with NaN are false, so a later NaN moves no bound, while a NaN that came first
    // is not displaced: latitudes nan, 3 keep nan as both bounds while longitudes 2, 4 still
    // widen.
    const std::vector<Case> cases = {
        {"one point", {{37.5, 127.0}}, "(37.5, 127.0, 37.5, 127.0)"},
        {"latitude first", {{1, 2}, {3, -4}}, "(1.0, -4.0, 3.0, 2.0)"},
        {"a later NaN replaces no bound", {{1, 2}, {nan, nan}, {3, 4}}, "(1.0, 2.0, 3.0, 4.0)"},
        {"a first NaN seeds the box", {{nan, 2}, {3, 4}}, "(nan, 2.0, nan, 4.0)"},
        {"infinities widen", {{1, 2}, {inf, -inf}}, "(1.0, -inf, inf, 2.0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BBoxBuilder b;
        EXPECT_FALSE(b.any());
        for (auto [lat, lon] : c.points) b.add(lat, lon);
        EXPECT_TRUE(b.any());
        EXPECT_EQ(bbox_text(b.box()), c.want);
    }
}

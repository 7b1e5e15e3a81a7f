/*
 * Checks how a bounding box is built from points, widened by a margin and tested against
 * longitude/latitude limits. Both tests are table-driven and compare boxes as text, in the order
 * low latitude, low longitude, high latitude, high longitude.
 */
#include "conversion/bbox.hpp"
#include "conversion/crs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tavro;

TEST(BBoxBuilder, SeedsWithTheFirstPointAndWidensOnlyBeyondABound) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;  // lat, lon
        const char* want;
    };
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
        // Comparing text lets the NaN case match, since NaN is unequal even to itself.
        EXPECT_EQ(bbox_text(b.box()), c.want);
    }
}

TEST(ExpandBBox, StopsAtThePolesAndTheAntimeridianButLeavesABoxBeyondThem) {
    struct Case {
        BBox in;
        std::string widened;
    };
    const std::vector<Case> cases = {
        {{37.5, 127.0, 37.6, 127.1}, "(37.499, 126.999, 37.601, 127.101)"},
        {{-89.9999, -180, 89.9999, 180}, "(-90.0, -180.0, 90.0, 180.0)"},
        {{-90, 179.9995, 90, 180}, "(-90.0, 179.9985, 90.0, 180.0)"},
        // Out of range already: kept for the box check to refuse.
        {{37.5, 10.49, 550.33119502, 10.51}, "(37.499, 10.489, 550.33119502, 10.511)"},
        {{37.5, -200, 37.6, 127.0}, "(37.499, -200.0, 37.601, 127.001)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(bbox_text(c.in));
        EXPECT_EQ(bbox_text(expand_bbox(c.in, 0.001)), c.widened);
    }
    EXPECT_TRUE(is_lonlat_box(expand_bbox({-89.9999, -180, 89.9999, 180})));
    // Clamping 550.33 to 90 would make this box pass and hide bad input.
    EXPECT_FALSE(is_lonlat_box(expand_bbox({37.5, 10.49, 550.33, 10.51})));
    EXPECT_THROW(check_map_box({std::nan(""), 126.999, 37.6, 127.0}), Error);
    try {
        check_map_box({37.499, 126.999, 37.601, 200.001});
        // Non-fatal, so it records a failure if the call above returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "좌표가 위경도 범위를 벗어났습니다: (37.499, 126.999, 37.601, 200.001)");
    }
}

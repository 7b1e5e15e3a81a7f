/*
 * Pins the exact bytes of the GeoJSON written for lines and centres, and checks the bounding boxes
 * computed from the same data. Coordinates go in longitude first, while a BBox and its text put
 * latitude first, so swapped axes show up in the expected strings.
 */
#include "conversion/geojson.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

TEST(GeoJson, LinesAndCentresFilesByteForByte) {
    TempDir dir;
    LineCollection lc;
    lc.coords = {127.0, 37.5, 127.1, 37.5, 127.1,    37.6,     127.0, 37.5,  // feature 1
                 1,     2,    3,     4,    HUGE_VAL, HUGE_VAL, 5,     6,
                 7,     8};  // feature 2: two lines
    lc.line_start = {0, 4, 7, 9};
    lc.feature_start = {0, 1, 3};
    lc.feature_multi = {0, 1};
    save_lines_geojson(lc, dir / "l.geojson");
    EXPECT_EQ(
        slurp(dir / "l.geojson"),
        "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"geometry\": "
        "{\"type\": \"LineString\", \"coordinates\": [[127.0, 37.5], [127.1, 37.5], [127.1, "
        "37.6], [127.0, 37.5]]}, \"properties\": {}}, {\"type\": \"Feature\", \"geometry\": "
        "{\"type\": \"MultiLineString\", \"coordinates\": [[[1.0, 2.0], [3.0, 4.0], [Infinity, "
        "Infinity]], [[5.0, 6.0], [7.0, 8.0]]]}, \"properties\": {}}]}");

    // Control character 0x01 is escaped, while 0x7f and U+2028 pass through raw. Negative zero
    // keeps its sign.
    save_centers_geojson({{127.0, 37.5, "강남\"/\\\n\x01\x7f\u2028"}, {-0.0, NAN, "b"}},
                         dir / "c.geojson");
    EXPECT_EQ(
        slurp(dir / "c.geojson"),
        "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"geometry\": "
        "{\"type\": \"Point\", \"coordinates\": [127.0, 37.5]}, \"properties\": {\"name\": "
        "\"강남\\\"/\\\\\\n\\u0001\x7f\u2028\"}}, {\"type\": \"Feature\", \"geometry\": {\"type\": "
        "\"Point\", \"coordinates\": [-0.0, NaN]}, \"properties\": {\"name\": \"b\"}}]}");

    save_centers_geojson({}, dir / "e.geojson");
    EXPECT_EQ(slurp(dir / "e.geojson"), "{\"type\": \"FeatureCollection\", \"features\": []}");
}

TEST(BBoxOps, JoinExpandAndEmpty) {
    std::vector<CenterPoint> one = {{127.0, 37.5, "p"}};
    BBox b = expand_bbox(compute_bbox_from_centers(one), 0.001);
    EXPECT_EQ(bbox_text(b), "(37.499, 126.999, 37.501, 127.001)");
    EXPECT_EQ(bbox_text(expand_bbox(37.5, 127.0, 37.6, 127.1, 0)), "(37.5, 127.0, 37.6, 127.1)");
    // A negative margin shrinks the box.
    EXPECT_EQ(bbox_text(expand_bbox(0, 0, 10, 10, -1)), "(1.0, 1.0, 9.0, 9.0)");

    LineCollection lc;
    lc.coords = {10, 1, -5, 3};
    lc.line_start = {0, 2};
    lc.feature_start = {0, 1};
    lc.feature_multi = {0};
    // The line spans latitudes 1 to 3 and longitudes -5 to 10; joining the centre at 37.5, 127
    // raises both maxima.
    BBox j = join_bbox(compute_bbox_lonlat_from_geojson_obj(lc), compute_bbox_from_centers(one));
    EXPECT_EQ(bbox_text(j), "(1.0, -5.0, 37.5, 127.0)");

    try {
        compute_bbox_lonlat_from_geojson_obj(LineCollection{});
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "BBox 계산 실패: 좌표가 없습니다.");
    }
}

TEST(BBoxText, LatitudeFirstInShortForm) {
    EXPECT_EQ(bbox_text({37.499, 126.999, 37.501, 127.001}), "(37.499, 126.999, 37.501, 127.001)");
}

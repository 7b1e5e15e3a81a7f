/*
 * Builds OSM XML from line collections and named centres and compares it with expected text, down
 * to single bytes for a small square. Centres become nodes first, then each line becomes its nodes
 * followed by a way that refers to them. Nodes and ways have separate counters, both running down
 * from -1. Further tests cover text XML cannot hold, attribute escaping and the gzip copy made
 * during the build.
 */
#include "conversion/osm_document.hpp"
#include "conversion/osm_from_shapes.hpp"

#include <gtest/gtest.h>

#include "conversion/geojson.hpp"
#include "conversion/map_build.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

const char* META =
    " version=\"1\" visible=\"true\" timestamp=\"2026-01-05T00:00:00Z\" changeset=\"1\" uid=\"1\" "
    "user=\"tavro\"";

// A centre's node stays open for its tags, while a line's node closes itself. Coordinates are
// passed as text because the expected output fixes eight decimals.
std::string node_line(int id, const char* lat, const char* lon, bool self_closed) {
    return std::string("  <node id=\"") + std::to_string(id) + "\" lat=\"" + lat + "\" lon=\"" +
           lon + "\"" + META + (self_closed ? "/>\n" : ">\n");
}

LineCollection one_line(std::vector<std::pair<double, double>> pts) {
    LineCollection lc;
    for (auto [lon, lat] : pts) {
        lc.coords.push_back(lon);
        lc.coords.push_back(lat);
    }
    // Just the end is added here: the leading 0 of both start arrays has to come from the default
    // LineCollection.
    lc.line_start.push_back(pts.size());
    lc.feature_start.push_back(1);
    lc.feature_multi.push_back(0);
    return lc;
}

// Also checks that a successful build logs exactly one line, so the tests using it need not look
// at the log.
std::string build(const LineCollection& lc, const std::vector<CenterPoint>& centers,
                  const fs::path& out) {
    std::vector<std::string> log;
    build_osm_from_lines_and_centers(lc, centers, out, log_into(log));
    EXPECT_EQ(log, std::vector<std::string>{"[OK] OSM 생성: " + path_text(out)});
    return slurp(out);
}

}  // namespace

TEST(OsmDocument, SquareAndCentreByteForByte) {
    TempDir dir;
    // The closing position repeats the first but gets a node of its own: the centre is -1, the
    // corners are -2 to -5 and the closing node is -6.
    auto lc = one_line({{127.0, 37.5}, {127.1, 37.5}, {127.1, 37.6}, {127.0, 37.6}, {127.0, 37.5}});
    std::string doc = build(lc, {{127.05, 37.55, "  강남 & <역>  "}}, dir / "a.osm");
    std::string want =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<osm version=\"0.6\" generator=\"TAVRO SHP Tool (SHP→MAP + OSM 병합) v5.4\">\n" +
        node_line(-1, "37.55000000", "127.05000000", false) +
        "    <tag k=\"place\" v=\"locality\"/>\n"
        "    <tag k=\"name\" v=\"강남 &amp; &lt;역&gt;\"/>\n"
        "    <tag k=\"source\" v=\"polygon_center\"/>\n"
        "  </node>\n" +
        node_line(-2, "37.50000000", "127.00000000", true) +
        node_line(-3, "37.50000000", "127.10000000", true) +
        node_line(-4, "37.60000000", "127.10000000", true) +
        node_line(-5, "37.60000000", "127.00000000", true) +
        node_line(-6, "37.50000000", "127.00000000", true) + "  <way id=\"-1\"" + META +
        ">\n"
        "    <nd ref=\"-2\"/>\n    <nd ref=\"-3\"/>\n    <nd ref=\"-4\"/>\n    <nd ref=\"-5\"/>\n"
        "    <nd ref=\"-6\"/>\n"
        "    <tag k=\"highway\" v=\"path\"/>\n"
        "  </way>\n"
        "</osm>\n";
    EXPECT_EQ(doc, want);
}

TEST(OsmDocument, LinesAreNumberedAfterAllCentres) {
    TempDir dir;
    LineCollection lc;
    // Feature 1: shell and hole; feature 2: one ring; a one-position line is skipped.
    auto add_line = [&](int n, double x) {
        for (int i = 0; i < n; ++i) {
            lc.coords.push_back(x + i);
            lc.coords.push_back(0);
        }
        // Stores the running count of positions, two numbers each: after the four calls the ends
        // are 4, 7, 8 and 10.
        lc.line_start.push_back(lc.coords.size() / 2);
    };
    add_line(4, 0);
    add_line(3, 10);
    lc.feature_start.push_back(2);
    lc.feature_multi.push_back(1);
    add_line(1, 20);
    add_line(2, 30);
    lc.feature_start.push_back(4);
    lc.feature_multi.push_back(1);
    // The rings take nodes -3 to -6, -7 to -9 and -10 to -11. The one-position line uses up
    // neither a node number nor a way number, so ways stop at -3 and -12 must not appear.
    std::string doc = build(lc, {{0, 0, "a"}, {1, 1, ""}}, dir / "b.osm");
    // Centres -1 and -2, then 4 + 3 + 2 ring nodes from -3 on.
    EXPECT_NE(doc.find("<node id=\"-2\" lat=\"1.00000000\""), std::string::npos);
    EXPECT_NE(doc.find("<tag k=\"name\" v=\"(no_name)\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<way id=\"-1\""), std::string::npos);
    EXPECT_NE(doc.find("<nd ref=\"-3\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<way id=\"-2\""), std::string::npos);
    EXPECT_NE(doc.find("<nd ref=\"-10\"/>\n    <nd ref=\"-11\"/>\n    <tag k=\"highway\""),
              std::string::npos);
    EXPECT_EQ(doc.find("<way id=\"-4\""), std::string::npos);
    EXPECT_EQ(doc.find("ref=\"-12\""), std::string::npos);
    // Each way follows its own nodes.
    EXPECT_LT(doc.find("<node id=\"-6\""), doc.find("<way id=\"-1\""));
    EXPECT_LT(doc.find("<way id=\"-1\""), doc.find("<node id=\"-7\""));
}

TEST(OsmDocument, TextXmlCannotHoldFailsAndKeepsTheOlderFile) {
    TempDir dir;
    fs::path out = dir / "c.osm";
    spit(out, "older");
    // The first literal is split because a hex escape would otherwise swallow the b as another
    // digit. The last one is U+FFFE in UTF-8.
    for (const char* bad : {"a\x01"
                            "b",
                            "x\x0by", "\xef\xbf\xbe"}) {
        auto lc = one_line({{0, 0}, {1, 1}});
        try {
            build_osm_from_lines_and_centers(lc, {{0, 0, bad}}, out,
                                             [](LogLevel, const std::string&) {});
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), XML_INCOMPATIBLE_MESSAGE);
        }
        EXPECT_EQ(slurp(out), "older");
    }
    // No temporary file is left behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(OsmDocument, AttributeEscapingOfTabsAndLineBreaks) {
    std::string out;
    // Tabs and line breaks become character references because an XML parser turns raw ones in an
    // attribute into spaces. The apostrophe can stay, as the attributes are in double quotes.
    append_xml_attr_escaped(out, "a\"b\tc\nd\re'f");
    EXPECT_EQ(out, "a&quot;b&#9;c&#10;d&#13;e'f");
}

TEST(OsmDocument, CompressedCopyMatchesGzipOfTheFinishedFile) {
    TempDir dir;
    LineCollection lc;
    for (int i = 0; i < 200000; ++i) {  // several MiB of document
        lc.coords.push_back(127 + i * 1e-6);
        lc.coords.push_back(37.5);
    }
    lc.line_start.push_back(200000);
    lc.feature_start.push_back(1);
    lc.feature_multi.push_back(0);
    // Both copies are called t.osm.gz, in separate folders, so a file name kept in the gzip header
    // could not make them differ.
    fs::path osm = dir / "t.osm", tee = dir / "t.osm.gz", ref = dir / "ref" / "t.osm.gz";
    fs::create_directories(ref.parent_path());
    build_osm_from_lines_and_centers(
        lc, {{1, 2, "x"}}, osm, [](LogLevel, const std::string&) {}, &tee);
    gzip_file(osm, ref);
    std::string a = slurp(tee), b = slurp(ref);
    ASSERT_EQ(a.size(), b.size());
    // Bytes 4 to 7 of a gzip header hold the modification time, so they are overwritten in both
    // strings before the comparison.
    a.replace(4, 4, "TIME");  // the header's time may differ by a second
    b.replace(4, 4, "TIME");
    EXPECT_TRUE(a == b);
}

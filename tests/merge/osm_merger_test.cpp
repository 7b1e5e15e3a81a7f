// The OSM merger over small files made here and over real files from other
// projects' test suites.
#include "merge/osm_merger.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

#include "support/test_support.hpp"

namespace tavro {
namespace {

// The Korean sentence before libxml2's or zlib's own reason.
const std::string EMPTY = "파일이 비어 있습니다 ";
const std::string CUT = "파일이 중간에 끝났습니다 ";
const std::string XML = "XML 형식이 올바르지 않습니다 ";
const std::string GZIP = "gzip 압축을 풀 수 없습니다 ";
// Complete as it stands, unlike the prefixes above, to which a case appends the library's reason
// in brackets.
const std::string GZIP_CUT = "gzip 파일이 중간에 끝났습니다 (unexpected end of file)";

using test::slurp;
using test::spit;
using test::TempDir;

const std::string XML_DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string osm(const std::string& body) {
    return XML_DECL + "<osm version=\"0.6\" generator=\"test\">\n" + body + "</osm>\n";
}

// The values go in unescaped, so a test can pass character references, entity references or texts
// that are no numbers and have them reach the parser as written.
std::string node(const std::string& id, const std::string& lat, const std::string& lon,
                 const std::string& children = "") {
    std::string head = "  <node id=\"" + id + "\" lat=\"" + lat + "\" lon=\"" + lon + "\"";
    return children.empty() ? head + "/>\n" : head + ">" + children + "</node>\n";
}

// The refs come first, then `tags` as raw XML, which may also hold further nd elements.
std::string way(const std::string& id, const std::vector<std::string>& refs,
                const std::string& tags = "") {
    std::string s = "  <way id=\"" + id + "\">";
    for (const auto& r : refs) s += "<nd ref=\"" + r + "\"/>";
    return s + tags + "</way>\n";
}

// A gzip member (RFC 1952) holding `data`.
std::string gzip_bytes(const std::string& data) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer takes the worst case plus some room, so that the single deflate call below can
    // finish the stream.
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused rest of the buffer, which would otherwise follow the gzip member as zero
    // bytes.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct MergeRun {
    std::vector<std::string> logs;
    std::vector<std::string> progress;  // "cur/total name"
    BBox box;
};

// Runs the merger over files and gathers all it reports. When the merger throws, the exception
// passes through and the gathered lines are lost with it.
MergeRun merge(const std::vector<fs::path>& inputs, const fs::path& out) {
    MergeRun run;
    run.box = merge_osm_files_return_bbox(
        inputs, out, test::log_into(run.logs),
        [&](long long cur, long long total, const std::string& name) {
            run.progress.push_back(std::to_string(cur) + "/" + std::to_string(total) + " " + name);
        });
    return run;
}

// The value of attribute `name` in one output line ("" when absent).
std::string attr(const std::string& line, const std::string& name) {
    // The leading space keeps "id" from matching inside uid="1". The 3 added below stands for that
    // space, the equals sign and the opening quote.
    size_t at = line.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    at += name.size() + 3;
    // The value ends at the next quote, which works because the merger writes a quote inside a
    // value as &quot;. The text returned is still escaped.
    return line.substr(at, line.find('"', at) - at);
}

// The output reduced to its content, one line per item:
// "node -1 37.50000000 127.00000000", "  tag k=v", "way -1", "  nd -1".
std::string outline(const fs::path& p) {
    // Depends on the writer's layout: one item per line, node and way indented by two spaces, nd
    // and tag by four. A line break inside a value is written as &#10;, so it does not split a
    // line. Closing tags and the fixed metadata are left out.
    std::istringstream in(slurp(p));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  <node ", 0) == 0)
            out += "node " + attr(line, "id") + " " + attr(line, "lat") + " " + attr(line, "lon") +
                   "\n";
        else if (line.rfind("  <way ", 0) == 0)
            out += "way " + attr(line, "id") + "\n";
        else if (line.rfind("    <nd ", 0) == 0)
            out += "  nd " + attr(line, "ref") + "\n";
        else if (line.rfind("    <tag ", 0) == 0)
            out += "  tag " + attr(line, "k") + "=" + attr(line, "v") + "\n";
    }
    return out;
}

// Lines of an outline that start with `prefix`.
size_t count_lines(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    size_t n = 0;
    // Each comparison adds 0 or 1. Prefixes for nd and tag lines need the two leading spaces that
    // the outline gives them.
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

// Error lines carry the full path, while [OK] lines carry only the file name.
std::string error_line(const fs::path& p, const std::string& text) {
    return "[ERROR] OSM 병합 실패(스킵): " + path_text(p) + " / " + text;
}

// Files left in a folder (to see that no temporary file stays behind).
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(file_name(e.path()));
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// --- The document written -------------------------------------------------

TEST(OsmMerger, WritesTheGoldenDocument) {
    TempDir dir;
    // Each tag on node 1 but the first must disappear: a value that is blank or empty, an empty or
    // absent key, an absent value. The input's version and user are replaced by fixed metadata,
    // and the bounds element is not copied.
    spit(dir / "a.osm", R"osm(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="test">
  <bounds minlat="0" minlon="0" maxlat="1" maxlon="1"/>
  <node id="1" version="3" user="someone" lat="37.123456789" lon="127">
    <tag k="name" v="  서울 &amp; &quot;역&quot;  "/>
    <tag k="blank" v=" &#9; "/>
    <tag k="empty" v=""/>
    <tag k="" v="no key"/>
    <tag v="no key at all"/>
    <tag k="no value"/>
  </node>
  <node id="2" lat="37.5" lon="127.25"/>
  <node id="3" lat="36" lon="126"/>
  <way id="10" version="2">
    <nd ref="1"/>
    <nd ref="2"/>
    <tag k="highway" v="path"/>
  </way>
  <relation id="5"><member type="way" ref="10" role=""/></relation>
</osm>
)osm");
    // The second file's way comes before its nodes and names node 3, which
    // only the first file has.
    spit(dir / "b.osm.gz", gzip_bytes(R"osm(<osm version="0.6">
  <way id="10"><nd ref="2"/><nd ref="1"/><nd ref="3"/></way>
  <node id="1" lat="-0.000000001" lon="1e-9"/>
  <node id="2" lat="1" lon="2"><tag k="note" v="tab&#9;line&#10;"/></node>
</osm>
)osm"));
    MergeRun run = merge({dir / "a.osm", dir / "b.osm.gz"}, dir / "merged.osm");

    // In b.osm.gz the way's refs 2 and 1 become -5 and -4, because that file's nodes continue
    // after -3. Ref 3 is dropped instead of finding a.osm's node 3. The way is written after its
    // nodes although it came first in the input.
    std::string golden = R"osm(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6" generator="TAVRO SHP Tool (SHP→MAP + OSM 병합) v5.4">
  <node id="-1" lat="37.12345679" lon="127.00000000" META>
    <tag k="name" v="  서울 &amp; &quot;역&quot;  "/>
  </node>
  <node id="-2" lat="37.50000000" lon="127.25000000" META/>
  <node id="-3" lat="36.00000000" lon="126.00000000" META/>
  <way id="-1" META>
    <nd ref="-1"/>
    <nd ref="-2"/>
    <tag k="highway" v="path"/>
  </way>
  <node id="-4" lat="-0.00000000" lon="0.00000000" META/>
  <node id="-5" lat="1.00000000" lon="2.00000000" META>
    <tag k="note" v="tab&#9;line&#10;"/>
  </node>
  <way id="-2" META>
    <nd ref="-5"/>
    <nd ref="-4"/>
  </way>
</osm>
)osm";
    // The same metadata stands on each node and way, so the expected text uses META as a short
    // form.
    const std::string meta =
        R"(version="1" visible="true" timestamp="2026-01-05T00:00:00Z" changeset="1" uid="1" )"
        R"(user="tavro")";
    // The loop ends because the inserted text does not itself contain META in capitals.
    for (size_t pos; (pos = golden.find("META")) != std::string::npos;)
        golden.replace(pos, 4, meta);
    EXPECT_EQ(slurp(dir / "merged.osm"), golden);

    // The box holds the values as read, not as rounded for the document.
    EXPECT_EQ(run.box.min_lat, -0.000000001);
    // 1e-9 is written as 0.00000000 in the document, yet the box must keep it. The maxima come
    // from a.osm's second node and the minima from b's first.
    EXPECT_EQ(run.box.min_lon, 1e-9);
    EXPECT_EQ(run.box.max_lat, 37.5);
    EXPECT_EQ(run.box.max_lon, 127.25);
    EXPECT_EQ(bbox_text(run.box), "(-1e-09, 1e-09, 37.5, 127.25)");

    // a.osm's relation is not carried over, and the log says so.
    std::vector<std::string> logs = {"[OK] 병합 추가: a.osm",
                                     "[INFO] 관계 1개는 병합하지 않음: a.osm",
                                     "[OK] 병합 추가: b.osm.gz",
                                     "[DONE] OSM 병합 완료: " + path_text(dir / "merged.osm")};
    EXPECT_EQ(run.logs, logs);
    // The callback comes twice for a merged file: when it starts, with the number already done,
    // and when it is finished, with one more.
    EXPECT_EQ(run.progress,
              (std::vector<std::string>{"0/2 a.osm", "1/2 a.osm", "1/2 b.osm.gz", "2/2 b.osm.gz"}));
}

// Both files use the ids 1 and 2. The second file's nodes go on at -3 and its way at -2, and its
// refs must lead to -3 and -4, not to the equal ids of the first file. Nodes and ways are counted
// separately.
TEST(OsmMerger, RenumbersAcrossFilesAndKeepsRefsInTheirOwnFile) {
    TempDir dir;
    spit(dir / "a.osm", osm(node("1", "1", "1") + node("2", "2", "2") + way("1", {"1", "2"})));
    spit(dir / "b.osm", osm(node("1", "3", "3") + node("2", "4", "4") + way("1", {"1", "2"})));
    merge({dir / "a.osm", dir / "b.osm"}, dir / "out.osm");
    EXPECT_EQ(outline(dir / "out.osm"),
              "node -1 1.00000000 1.00000000\nnode -2 2.00000000 2.00000000\n"
              "way -1\n  nd -1\n  nd -2\n"
              "node -3 3.00000000 3.00000000\nnode -4 4.00000000 4.00000000\n"
              "way -2\n  nd -3\n  nd -4\n");
}

TEST(OsmMerger, MatchesRefsByTheExactIdTextAndTheLaterDuplicate) {
    TempDir dir;
    // Ids out of order, a repeated id, and ids that are not plain decimals.
    spit(dir / "a.osm",
         osm(way("w", {"9", "5", "007", "7", "a1", "-0", "0", "+5", " 9"}) + node("9", "1", "1") +
             node("5", "2", "2") + node("007", "3", "3") + node("a1", "4", "4") +
             node("9", "5", "5") + node("-0", "6", "6") + node("-9223372036854775808", "7", "7") +
             way("x", {"-9223372036854775808", "9223372036854775807"})));
    merge({dir / "a.osm"}, dir / "out.osm");
    // Nodes take -1 to -7 in order, and both nodes with id 9 are written. Ref 9 finds the later
    // one, -5. Refs 7, 0, +5 and " 9" find nothing, although "007", "-0", "5" and "9" exist,
    // because only equal text matches. In the second way the lowest 64-bit id finds -7 and the
    // highest one has no node.
    EXPECT_EQ(outline(dir / "out.osm"),
              "node -1 1.00000000 1.00000000\nnode -2 2.00000000 2.00000000\n"
              "node -3 3.00000000 3.00000000\nnode -4 4.00000000 4.00000000\n"
              "node -5 5.00000000 5.00000000\nnode -6 6.00000000 6.00000000\n"
              "node -7 7.00000000 7.00000000\n"
              "way -1\n  nd -5\n  nd -2\n  nd -3\n  nd -4\n  nd -6\n"
              "way -2\n  nd -7\n");
}

TEST(OsmMerger, TakesCoordinatesByTheNumberRule) {
    // A coordinate that is no finite number leaves its node out with a
    // warning; a finite one beyond the range stays, with another.
    const std::string NOT_NUMBER = "[WARN] 좌표가 숫자가 아닌 노드 1개를 건너뜀: a.osm";
    const std::string OUT_OF_RANGE = "[WARN] 위경도 범위를 벗어난 노드 1개: a.osm";
    struct Case {
        std::string lat;
        std::string written;  // empty: the node is dropped
        std::string warning;  // empty: none
    };
    // White space around a number, a plus sign, an exponent and a missing digit on one side of the
    // point are accepted. Hexadecimal, a comma, an unfinished exponent and blank text are not.
    // 1e400 is written correctly but too large for a double, so it counts as no number. The range
    // check uses the value before rounding.
    const std::vector<Case> cases = {
        {"37.5", "37.50000000", ""},
        {" 37.5\t", "37.50000000", ""},
        {"+1e1", "10.00000000", ""},
        {".5", "0.50000000", ""},
        {"5.", "5.00000000", ""},
        {"-90", "-90.00000000", ""},
        {"INF", "", NOT_NUMBER},
        {"-Infinity", "", NOT_NUMBER},
        {"nan", "", NOT_NUMBER},
        {"-NaN", "", NOT_NUMBER},
        {"1e400", "", NOT_NUMBER},
        {"1e999", "", NOT_NUMBER},
        {"-0.000000004", "-0.00000000", ""},
        {"550.33119502", "550.33119502", OUT_OF_RANGE},
        {"-90.0000001", "-90.00000010", OUT_OF_RANGE},
        {"1e20", "100000000000000000000.00000000", OUT_OF_RANGE},
        {"0x10", "", NOT_NUMBER},
        {"1,5", "", NOT_NUMBER},
        {"", "", NOT_NUMBER},
        {"  ", "", NOT_NUMBER},
        {"1e", "", NOT_NUMBER},
        {"--1", "", NOT_NUMBER},
        {"one", "", NOT_NUMBER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("lat=\"" + c.lat + "\"");
        TempDir dir;
        // The second node is valid in each case, so the merge has a bbox and does not fail when
        // the first node is dropped.
        spit(dir / "a.osm", osm(node("1", c.lat, "2") + node("2", "3", "4")));
        const MergeRun run = merge({dir / "a.osm"}, dir / "out.osm");
        // A dropped node uses up no number: the second node is then -1 instead of -2.
        std::string expected =
            c.written.empty()
                ? "node -1 3.00000000 4.00000000\n"
                : "node -1 " + c.written + " 2.00000000\nnode -2 3.00000000 4.00000000\n";
        EXPECT_EQ(outline(dir / "out.osm"), expected);
        std::vector<std::string> warnings;
        // Only the warnings are compared, so the [OK] and [DONE] lines need not be repeated for
        // each case.
        for (const auto& line : run.logs)
            if (line.rfind("[WARN]", 0) == 0) warnings.push_back(line);
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.warning});
    }
}

TEST(OsmMerger, CountsNodesWithoutNumbersPerFileAndDropsTheirWaysRefs) {
    // The issue's hand-made file: two nodes that are no place, one that is.
    TempDir dir;
    // One node fails by its latitude and one by its longitude; they are counted together as 2 for
    // the file.
    spit(dir / "bad.osm",
         osm("  <node id=\"1\" lat=\"nan\" lon=\"127.0\"/>\n"
             "  <node id=\"2\" lat=\"37.6\" lon=\"inf\"/>\n" +
             node("3", "37.5", "127.0") + way("4", {"1", "3", "2"})));
    spit(dir / "good.osm", osm(node("1", "37.7", "127.1")));
    const MergeRun run = merge({dir / "bad.osm", dir / "good.osm"}, dir / "out.osm");
    // The way keeps only ref 3. Its refs 1 and 2 must not reach into good.osm, which does have a
    // node 1.
    EXPECT_EQ(outline(dir / "out.osm"),
              "node -1 37.50000000 127.00000000\nway -1\n  nd -1\n"
              "node -2 37.70000000 127.10000000\n");
    const std::string doc = slurp(dir / "out.osm");
    EXPECT_EQ(doc.find("nan"), std::string::npos);
    EXPECT_EQ(doc.find("inf"), std::string::npos);
    // The warning follows the file's [OK] line, because a file with dropped nodes still counts as
    // merged.
    EXPECT_EQ(run.logs, (std::vector<std::string>{
                            "[OK] 병합 추가: bad.osm",
                            "[WARN] 좌표가 숫자가 아닌 노드 2개를 건너뜀: bad.osm",
                            "[OK] 병합 추가: good.osm",
                            "[DONE] OSM 병합 완료: " + path_text(dir / "out.osm"),
                        }));
    // Dropped nodes must not touch the box: node 2's latitude 37.6 is valid, but its infinite
    // longitude would spoil the maximum.
    EXPECT_EQ(bbox_text(run.box), "(37.5, 127.0, 37.7, 127.1)");
}

TEST(OsmMerger, DropsNodesWithoutIdOrCoordinatesAndWaysWithoutId) {
    TempDir dir;
    // The first four nodes lack the id, the latitude, the longitude or both coordinates. The way
    // without an id takes no number, so way 5 becomes -1. Way 6 also holds an nd without a ref,
    // which is passed over.
    spit(dir / "a.osm",
         osm("  <node lat=\"1\" lon=\"1\"/>\n  <node id=\"1\" lon=\"1\"/>\n"
             "  <node id=\"2\" lat=\"1\"/>\n  <node id=\"3\" visible=\"false\"/>\n" +
             node("4", "4", "4") + "  <way><nd ref=\"4\"/></way>\n" + way("5", {"1", "2", "3"}) +
             way("6", {"4"}, "<nd/><tag k=\"a\" v=\"b\"/>")));
    merge({dir / "a.osm"}, dir / "out.osm");
    // A way whose refs all went keeps its place, with no nd.
    EXPECT_EQ(outline(dir / "out.osm"),
              "node -1 4.00000000 4.00000000\nway -1\nway -2\n  nd -1\n  tag a=b\n");
}

TEST(OsmMerger, CopiesTagsByTheTagRule) {
    struct Case {
        std::string attrs;
        std::string written;  // empty: the tag is dropped
    };
    // A value is dropped when it is empty or consists only of white space, counting Unicode
    // spaces, and a kept one is copied with its blanks. A key is dropped only when it is empty or
    // missing. Tab and line breaks are given as character references because the parser turns raw
    // ones in an attribute into plain spaces.
    const std::vector<Case> cases = {
        {"k=\"a\" v=\"b\"", "a=b"},
        {"k=\"a\" v=\" b \"", "a= b "},
        {"k=\"  \" v=\"b\"", "  =b"},          // a key of blanks is not empty
        {"k=\"a\" v=\"\u200b\"", "a=\u200b"},  // zero width space is not white space
        {"k=\"a\" v=\"\ufeff\"", "a=\ufeff"},  // nor is the byte order mark
        {"k=\"a\" v=\"   \"", ""},
        {"k=\"a\" v=\"&#9;&#10;&#13;\"", ""},
        {"k=\"a\" v=\"\u3000\u00a0\u2028\"", ""},  // ideographic and other spaces
        {"k=\"a\" v=\"\"", ""},
        {"k=\"\" v=\"b\"", ""},
        {"k=\"a\"", ""},
        {"v=\"b\"", ""},
        {"xmlns:x=\"urn:x\" x:k=\"a\" v=\"b\"", ""},  // a key in a namespace is no key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        TempDir dir;
        // The same tag goes on a node and on a way, since both have to follow one rule.
        spit(dir / "a.osm", osm(node("1", "1", "1", "<tag " + c.attrs + "/>") +
                                way("1", {"1"}, "<tag " + c.attrs + "/>")));
        merge({dir / "a.osm"}, dir / "out.osm");
        std::string tag = c.written.empty() ? "" : "  tag " + c.written + "\n";
        EXPECT_EQ(outline(dir / "out.osm"),
                  "node -1 1.00000000 1.00000000\n" + tag + "way -1\n  nd -1\n" + tag);
    }
}

// Elements and attributes in a namespace are passed over, as are known names at the wrong depth.
// The second node therefore has id 3, not 2, and keeps only c=d. Of the way's three nd elements
// only the plain direct one counts.
TEST(OsmMerger, ReadsOnlyPlainElementsThatAreDirectChildren) {
    TempDir dir;
    spit(dir / "a.osm",
         osm("  <n:node xmlns:n=\"urn:n\" id=\"1\" lat=\"1\" lon=\"1\"/>\n"
             "  <node xmlns:n=\"urn:n\" n:id=\"2\" id=\"3\" lat=\"3\" lon=\"3\">"
             "<n:tag k=\"a\" v=\"b\"/><x><tag k=\"deep\" v=\"1\"/></x><tag k=\"c\" "
             "v=\"d\"/></node>\n"
             "  <group><node id=\"4\" lat=\"4\" lon=\"4\"/></group>\n"
             "  <way id=\"5\"><n:nd xmlns:n=\"urn:n\" ref=\"3\"/><x><nd ref=\"3\"/></x>"
             "<nd ref=\"3\"/></way>\n"));
    merge({dir / "a.osm"}, dir / "out.osm");
    EXPECT_EQ(outline(dir / "out.osm"),
              "node -1 3.00000000 3.00000000\n  tag c=d\nway -1\n  nd -1\n");
}

// --- Files left out -------------------------------------------------------

TEST(OsmMerger, SkipsDocumentsWhoseRootIsNotPlainOsm) {
    TempDir dir;
    // Four well-formed documents that must all be refused: another name, osm in a default
    // namespace, osm with a prefix, and capitals. Each holds a good node, so accepting one would
    // show in the outline.
    const std::vector<std::string> roots = {
        "<foo>" + node("1", "1", "1") + "</foo>",
        "<osm xmlns=\"urn:other\">" + node("1", "1", "1") + "</osm>",
        "<x:osm xmlns:x=\"urn:other\">" + node("1", "1", "1") + "</x:osm>",
        "<OSM>" + node("1", "1", "1") + "</OSM>",
    };
    std::vector<fs::path> inputs;
    for (size_t i = 0; i < roots.size(); ++i) {
        inputs.push_back(dir / ("r" + std::to_string(i) + ".osm"));
        spit(inputs.back(), XML_DECL + roots[i]);
    }
    inputs.push_back(dir / "z.osm");
    // Gives the merge one usable node. Its number -1 shows that the refused files used up none.
    spit(inputs.back(), osm(node("1", "5", "5")));
    MergeRun run = merge(inputs, dir / "out.osm");

    std::vector<std::string> logs;
    for (size_t i = 0; i < roots.size(); ++i)
        logs.push_back("[SKIP] OSM 아님: " + path_text(inputs[i]));
    logs.push_back("[OK] 병합 추가: z.osm");
    logs.push_back("[DONE] OSM 병합 완료: " + path_text(dir / "out.osm"));
    EXPECT_EQ(run.logs, logs);
    EXPECT_EQ(outline(dir / "out.osm"), "node -1 5.00000000 5.00000000\n");
}

// A file that is left out reports its start but no end. The count still goes on, so b.osm starts
// at 1/3 after the skipped a.osm, and 3/3 is not reached because the last file is missing.
TEST(OsmMerger, ReportsNoCompletionForAFileThatIsSkippedOrFails) {
    TempDir dir;
    spit(dir / "a.osm", XML_DECL + "<foo/>");
    spit(dir / "b.osm", osm(node("1", "1", "1")));
    MergeRun run = merge({dir / "a.osm", dir / "b.osm", dir / "missing.osm"}, dir / "out.osm");
    EXPECT_EQ(run.progress,
              (std::vector<std::string>{"0/3 a.osm", "1/3 b.osm", "2/3 b.osm", "2/3 missing.osm"}));
    EXPECT_EQ(run.logs[2], error_line(dir / "missing.osm", "파일이나 폴더가 없습니다: " +
                                                               path_text(dir / "missing.osm") +
                                                               " (No such file or directory)"));
}

TEST(OsmMerger, LogsTheReasonAFileCannotBeReadAndGoesOn) {
    const std::string good = osm(node("1", "1", "1"));
    const std::string gz = gzip_bytes(good);
    std::string bad_crc = gz;
    // A gzip member ends with four bytes of CRC-32 and four bytes of length, so the eighth byte
    // from the end is the first of the checksum. The XOR with a nonzero value is sure to change
    // it.
    bad_crc[bad_crc.size() - 8] ^= 0x55;  // the stored CRC-32
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // The name decides how a file is read: plain text named .gz fails as gzip, and gzip data named
    // .osm fails as XML, with the parser's "Document is empty" although it has bytes. The foo root
    // that breaks later is an [ERROR], not a [SKIP], so a wrong root does not stop the file from
    // being read on. With the bad checksum the error comes only after the data was unpacked.
    const std::vector<Case> cases = {
        {"empty.osm", "", EMPTY + "(Document is empty)"},
        {"empty.osm.gz", "", EMPTY + "(Document is empty)"},
        {"blank.osm", " \n\t\n", XML + "(Start tag expected, '<' not found)"},
        {"cut.osm", XML_DECL + "<osm version=\"0.6\">\n" + node("1", "1", "1"),
         CUT + "(Premature end of data in tag osm)"},
        {"cut_in_node.osm", XML_DECL + "<osm>\n<node id=\"1\" lat=\"1\" lon=\"1\">\n",
         CUT + "(Premature end of data in tag node)"},
        {"mismatch.osm", "<osm><node id=\"1\" lat=\"1\" lon=\"1\"></osm>",
         XML + "(Opening and ending tag mismatch: node line 1 and osm)"},
        {"two_roots.osm", "<osm></osm><osm/>", XML + "(Extra content at the end of the document)"},
        {"bad_root_later_broken.osm", "<foo><bar></foo>",
         XML + "(Opening and ending tag mismatch: bar line 1 and foo)"},
        {"plain.osm.gz", good, GZIP + "(incorrect header check)"},
        {"gzip_named_plain.osm", gz, EMPTY + "(Document is empty)"},
        {"cut.osm.gz", gz.substr(0, gz.size() / 2), GZIP_CUT},
        {"crc.osm.GZ", bad_crc, GZIP + "(incorrect data check)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        spit(dir / c.name, c.bytes);
        spit(dir / "z.osm", osm(node("1", "9", "9")));
        MergeRun run = merge({dir / c.name, dir / "z.osm"}, dir / "out.osm");
        // One error, one [OK] and the [DONE] line. The two checks below index into the list, so
        // the size has to hold first.
        ASSERT_EQ(run.logs.size(), 3u);
        EXPECT_EQ(run.logs[0], error_line(dir / c.name, c.error));
        EXPECT_EQ(run.logs[1], "[OK] 병합 추가: z.osm");
        // The node of z.osm is -1 even after cut.osm, whose own complete node was read before the
        // error: numbers given out by a failing file are taken back.
        EXPECT_EQ(outline(dir / "out.osm"), "node -1 9.00000000 9.00000000\n");
    }
}

TEST(OsmMerger, DropsEverythingFromAFileThatBreaksPartWay) {
    TempDir dir;
    spit(dir / "a.osm", osm(node("1", "1", "1")));
    // Enough nodes that part of them already went to disk before the break.
    std::string many;
    for (int i = 1; i <= 20000; ++i)
        many += node(std::to_string(i), "50", "150", "<tag k=\"name\" v=\"n\"/>");
    // The break comes after 20000 good nodes and a way, at a tag that is closed wrongly. By then
    // document, counters and box have all moved on and must be set back.
    spit(dir / "b.osm", XML_DECL + "<osm>\n" + many + way("1", {"1", "2"}) +
                            "<node id=\"x\" lat=\"60\" lon=\"160\"><bad></node>\n</osm>\n");
    spit(dir / "c.osm", osm(node("1", "2", "2") + way("1", {"1"})));
    MergeRun run = merge({dir / "a.osm", dir / "b.osm", dir / "c.osm"}, dir / "out.osm");

    // Only the start is compared, as the parser's text goes on with a line number.
    EXPECT_EQ(
        run.logs[1].rfind(error_line(dir / "b.osm", XML + "(Opening and ending tag mismatch: bad"), 0),
        0u)
        << run.logs[1];
    // c.osm goes on directly after a.osm: its node is -2 and its way -1, as if b.osm had not been
    // there.
    EXPECT_EQ(outline(dir / "out.osm"),
              "node -1 1.00000000 1.00000000\nnode -2 2.00000000 2.00000000\nway -1\n  nd -2\n");
    // b.osm's nodes at (50, 150) were read before the break, so the box must be put back as well.
    EXPECT_EQ(bbox_text(run.box), "(1.0, 1.0, 2.0, 2.0)");
    // The failing file has a start at 1/3 but no end, and c.osm starts at 2/3.
    EXPECT_EQ(run.progress, (std::vector<std::string>{"0/3 a.osm", "1/3 a.osm", "1/3 b.osm",
                                                      "2/3 c.osm", "3/3 c.osm"}));
}

// Inputs held in memory merge to the same document and the same log lines
// as the same bytes in files: gzip by the name, and a failing input rolled
// back after part of it went past the writer's buffer.
TEST(OsmMerger, MergesInputsInMemoryExactlyAsFiles) {
    TempDir dir;
    std::string many;
    for (int i = 1; i <= 20000; ++i)
        many += node(std::to_string(i), "50", "150", "<tag k=\"name\" v=\"n&amp;m\"/>");
    // One input for each way through the merger: merged, failing after many nodes, gzip, and a
    // wrong root. The tag value holds an escaped character so that the escaping is compared as
    // well.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"a.osm", osm(node("1", "1", "1") + way("7", {"1"}, "<tag k=\"a\" v=\"b\"/>"))},
        {"b.osm", XML_DECL + "<osm>\n" + many + "<node id=\"x\"><bad></node>\n</osm>\n"},
        {"c.osm.gz", gzip_bytes(osm(node("1", "2", "2") + way("1", {"1"})))},
        {"d.osm", "<other/>"},
    };
    std::vector<fs::path> paths;
    std::vector<OsmBuffer> buffers;
    for (const auto& [name, bytes] : inputs) {
        spit(dir / name, bytes);
        paths.push_back(dir / name);
        // The buffer carries the same path as the file, because the path chooses gzip and appears
        // in the log lines that are compared below.
        buffers.push_back({dir / name, bytes});
    }
    MergeRun from_files = merge(paths, dir / "out.osm");
    std::vector<std::string> logs;
    // The text already in the string must survive: the merged document is appended to it.
    std::string doc = "kept";
    BBox box = merge_osm_buffers_return_bbox(buffers, doc, test::log_into(logs));

    EXPECT_EQ(doc, "kept" + slurp(dir / "out.osm"));
    from_files.logs.pop_back();  // the [DONE] line names the output file
    EXPECT_EQ(logs, from_files.logs);
    EXPECT_EQ(bbox_text(box), bbox_text(from_files.box));

    std::string untouched = "kept";
    // The only input is skipped, so there is no node and the call throws. The string must then be
    // just as it was before.
    EXPECT_THROW(merge_osm_buffers_return_bbox({{"d.osm", "<other/>"}}, untouched,
                                               [](LogLevel, const std::string&) {}),
                 Error);
    EXPECT_EQ(untouched, "kept");
}

TEST(OsmMerger, FailsWithoutAnyNodeAndLeavesAnOlderOutputAlone) {
    TempDir dir;
    // Three ways to bring no node: one without coordinates, an empty osm root, and an empty file
    // that cannot be parsed. The merger goes through all of them and fails at the end.
    spit(dir / "a.osm", osm("  <node id=\"1\"/>\n" + way("1", {"1"})));
    spit(dir / "b.osm", osm(""));
    spit(dir / "c.osm", "");
    spit(dir / "out.osm", "older result");
    try {
        merge({dir / "a.osm", dir / "b.osm", dir / "c.osm"}, dir / "out.osm");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "병합 결과에 유효한 노드 좌표가 없어 bbox를 만들 수 없습니다.");
    }
    EXPECT_EQ(slurp(dir / "out.osm"), "older result");
    // The folder holds just the inputs and the old output, so the failed merge left no temporary
    // file behind.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"a.osm", "b.osm", "c.osm", "out.osm"}));

    // The same failure where no output existed before: none may be created.
    EXPECT_THROW(merge({dir / "a.osm"}, dir / "new.osm"), Error);
    EXPECT_FALSE(fs::exists(dir / "new.osm"));
}

// --- Listing and gzip -----------------------------------------------------

TEST(OsmMerger, ListsOsmAndGzipFilesInAnyCaseAndReadsThem) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    spit(dir / "a.osm", osm(node("1", "1", "1")));
    spit(dir / "DATA.OSM.GZ", gzip_bytes(osm(node("1", "2", "2"))));
    spit(dir / "b.Osm", osm(node("1", "3", "3")));
    // This file and the next two must not be listed: .osm.gz has to be at the end of the name, .gz
    // alone is not enough, and .txt is no input.
    spit(dir / "c.osm.gz.bak", "");
    spit(dir / "d.gz", "");
    spit(dir / "notes.txt", "");
    spit(dir / "sub" / "e.osm", osm(node("1", "4", "4")));

    auto names = [&](const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        // Relative names make the comparison independent of where the temporary folder lies.
        for (const auto& p : paths) out.push_back(path_text(fs::relative(p, dir.path())));
        return out;
    };
    // Sorted with capitals before small letters, so DATA.OSM.GZ comes first. Without the recursive
    // flag, sub is not entered.
    EXPECT_EQ(names(list_osm_any_files(dir.path(), false)),
              (std::vector<std::string>{"DATA.OSM.GZ", "a.osm", "b.Osm"}));
    std::vector<fs::path> all = list_osm_any_files(dir.path(), true);
    // The name in the subfolder is built from path parts so that it has the platform's separator.
    EXPECT_EQ(names(all), (std::vector<std::string>{"DATA.OSM.GZ", "a.osm", "b.Osm",
                                                    path_text(fs::path("sub") / "e.osm")}));

    MergeRun run = merge(all, dir / "merged.osm");
    // Nodes are numbered in the order of the list, so the first comes from DATA.OSM.GZ with
    // coordinates 2, 2. This also shows that the capital .GZ ending is unpacked.
    EXPECT_EQ(outline(dir / "merged.osm"),
              "node -1 2.00000000 2.00000000\nnode -2 1.00000000 1.00000000\n"
              "node -3 3.00000000 3.00000000\nnode -4 4.00000000 4.00000000\n");
}

TEST(OsmMerger, ReadsEveryMemberOfAGzipFileAndIgnoresTrailingBytes) {
    TempDir dir;
    const std::string doc = osm(node("1", "1", "1") + node("2", "2", "2"));
    // The document is cut just before its second node, so neither half is well-formed alone.
    // Reading only the first member would end in an error, not just in a missing node.
    const size_t cut = doc.find("  <node id=\"2\"");
    // The seven zero bytes at the end are no gzip header and must end the reading without an
    // error.
    spit(dir / "a.osm.gz",
         gzip_bytes(doc.substr(0, cut)) + gzip_bytes(doc.substr(cut)) + std::string(7, '\0'));
    merge({dir / "a.osm.gz"}, dir / "out.osm");
    EXPECT_EQ(outline(dir / "out.osm"),
              "node -1 1.00000000 1.00000000\nnode -2 2.00000000 2.00000000\n");
}

// --- Hostile input --------------------------------------------------------

TEST(OsmMerger, LoadsNoExternalEntityAndNoExternalDtd) {
    TempDir dir;
    // Were it loaded, the entity's text would also break the document.
    spit(dir / "secret.txt", "SECRET-CONTENT <unclosed");
    // Had this DTD been read, the node without coordinates in c.osm would get 5 and 6 as defaults
    // and be written, and &e; would have a text.
    spit(dir / "defs.dtd",
         "<!ENTITY e \"FROM-DTD\">\n<!ATTLIST node lat CDATA \"5\" lon CDATA \"6\">\n");
    const std::string secret_url = "file://" + path_text(dir / "secret.txt");
    // An external entity used as content: left unresolved, the file merges.
    spit(dir / "a.osm", XML_DECL + "<!DOCTYPE osm [<!ENTITY xxe SYSTEM \"" + secret_url +
                            "\">]>\n<osm>&xxe;" + node("1", "1", "1", "<tag k=\"t\" v=\"a\"/>") +
                            "</osm>\n");
    // In an attribute it is not well-formed.
    spit(dir / "b.osm", XML_DECL + "<!DOCTYPE osm [<!ENTITY xxe SYSTEM \"" + secret_url +
                            "\">]>\n<osm>" + node("1", "2", "2", "<tag k=\"t\" v=\"&xxe;\"/>") +
                            "</osm>\n");
    // An external subset is not read: no defaults for lat/lon, no entity.
    spit(dir / "c.osm",
         XML_DECL + "<!DOCTYPE osm SYSTEM \"" + path_text(dir / "defs.dtd") +
             "\">\n<osm><node id=\"1\"/>" +
             node("2", "3", "3", "<tag k=\"t\" v=\"&e;\"/><tag k=\"u\" v=\"x&e;\"/>") + "</osm>\n");
    MergeRun run = merge({dir / "a.osm", dir / "b.osm", dir / "c.osm"}, dir / "out.osm");

    const std::string out = slurp(dir / "out.osm");
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
    EXPECT_EQ(out.find("FROM-DTD"), std::string::npos);
    EXPECT_EQ(run.logs[1], error_line(dir / "b.osm", XML + "(Attribute references external entity 'xxe')"));
    // In c.osm the unknown &e; adds nothing: tag t becomes empty and is dropped, and tag u is left
    // with "x". Its node without coordinates is dropped, so the other one is -2.
    EXPECT_EQ(
        outline(dir / "out.osm"),
        "node -1 1.00000000 1.00000000\n  tag t=a\nnode -2 3.00000000 3.00000000\n  tag u=x\n");
}

TEST(OsmMerger, StopsEntityExpansionBombsAndGoesOn) {
    // Each entity names the one before it ten times, so lol9 stands for a billion copies of lol0
    // in a document of a few hundred bytes.
    std::string lol = "<!ENTITY lol0 \"lollollollollollollollollollol\">\n";
    for (int i = 1; i <= 9; ++i) {
        lol += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) lol += "&lol" + std::to_string(i - 1) + ";";
        lol += "\">\n";
    }
    const std::string big(50000, 'A');
    std::string many_refs;
    // Here nothing is nested: 20000 uses of a text of 50000 characters make the billion. A limit
    // on nesting depth alone would not stop this.
    for (int i = 0; i < 20000; ++i) many_refs += "&big;";
    struct Case {
        std::string name;
        std::string doc;
        std::string error;
    };
    // The parser gives the same message for all three, although no entity here refers to itself.
    // Entities used in content must be stopped as well as those in a tag's value.
    const std::vector<Case> cases = {
        {"laughs_in_attribute.osm",
         "<!DOCTYPE osm [" + lol + "]>\n<osm>" +
             node("1", "1", "1", "<tag k=\"a\" v=\"&lol9;\"/>") + "</osm>",
         "Detected an entity reference loop"},
        {"laughs_in_content.osm",
         "<!DOCTYPE osm [" + lol + "]>\n<osm>" + node("1", "1", "1") + "&lol9;</osm>",
         "Detected an entity reference loop"},
        // A billion bytes from one large entity used many times.
        {"quadratic.osm",
         "<!DOCTYPE osm [<!ENTITY big \"" + big + "\">]>\n<osm>" +
             node("1", "1", "1", "<tag k=\"a\" v=\"" + many_refs + "\"/>") + "</osm>",
         "Detected an entity reference loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        spit(dir / c.name, XML_DECL + c.doc);
        spit(dir / "z.osm", osm(node("1", "9", "9")));
        MergeRun run = merge({dir / c.name, dir / "z.osm"}, dir / "out.osm");
        EXPECT_EQ(run.logs[0], error_line(dir / c.name, XML + "(" + c.error + ")"));
        // The node in front of the entity in laughs_in_content.osm was already complete, yet it
        // must not remain: z.osm's node is -1.
        EXPECT_EQ(outline(dir / "out.osm"), "node -1 9.00000000 9.00000000\n");
    }
}

// --- Real files -----------------------------------------------------------

fs::path osm_data(const std::string& rel) { return test::shared_data() / "osm" / rel; }

TEST(OsmMergerRealData, ParserCasesOfAnotherSuite) {
    TAVRO_REQUIRE_SHARED_DATA();
    // Case folder -> what the merger does with it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"100-correct_but_no_data", "OK"},
        {"101-missing_version", "OK"},
        {"102-wrong_version", "OK"},
        {"103-old_version", "OK"},
        {"104-empty_file", "ERROR"},
        {"105-incomplete_xml_file", "ERROR"},
        {"106-invalid_xml_file", "OK"},
        {"107-wrongly_nested_xml_file", "ERROR"},
        {"108-unknown_top_level", "SKIP"},
        {"109-unknown_data_level", "OK"},
        {"110-entity_declaration", "OK"},
        {"120-correct_gzip_file_without_data", "OK"},
        {"121-truncated_gzip_file", "ERROR"},
        {"122-no_osm_element", "SKIP"},
        {"123-unknown_element_in_node", "OK"},
        {"124-unknown_element_in_way", "OK"},
        {"125-unknown_element_in_relation", "OK"},
        {"126-wrong_member_type", "OK"},
        {"127-missing_member_type", "OK"},
        {"128-missing_member_ref", "OK"},
        {"140-unicode", "OK"},
        {"141-entities", "OK"},
        {"142-whitespace", "OK"},
    };
    std::vector<fs::path> inputs;
    for (const auto& [folder, outcome] : cases) {
        fs::path dir = osm_data("osm-testdata/xml/data/" + folder);
        inputs.push_back(fs::exists(dir / "data.osm") ? dir / "data.osm" : dir / "data.osm.gz");
    }
    TempDir out;
    MergeRun run = merge(inputs, out / "merged.osm");
    // Files holding relations add a line naming how many were left out.
    std::vector<std::string> relation_lines;
    // Takes the relation lines out while collecting them, so that the remaining lines match the
    // inputs one to one by index.
    std::erase_if(run.logs, [&](const std::string& line) {
        if (line.rfind("[INFO] 관계 ", 0) != 0) return false;
        relation_lines.push_back(line);
        return true;
    });
    EXPECT_EQ(relation_lines, (std::vector<std::string>{
                                  "[INFO] 관계 1개는 병합하지 않음: data.osm",
                                  "[INFO] 관계 1개는 병합하지 않음: data.osm",
                                  "[INFO] 관계 1개는 병합하지 않음: data.osm",
                                  "[INFO] 관계 1개는 병합하지 않음: data.osm",
                                  "[INFO] 관계 1개는 병합하지 않음: data.osm",
                              }));
    // One line for each input plus the closing [DONE] line.
    ASSERT_EQ(run.logs.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string& tag = cases[i].second;
        EXPECT_EQ(run.logs[i].rfind("[" + tag + "] ", 0), 0u) << run.logs[i];
    }
    // Index 12 is the truncated gzip file, counted from 0 in the table above.
    EXPECT_EQ(run.logs[12], error_line(inputs[12], GZIP_CUT));

    const std::string text = outline(out / "merged.osm");
    // Nodes with coordinates: one in 123, five in 140, one in 141, five in
    // 142. The one way is 124's, its refs naming no node of its file.
    EXPECT_EQ(count_lines(text, "node "), 12u);
    EXPECT_EQ(count_lines(text, "way "), 1u);
    EXPECT_EQ(count_lines(text, "  nd "), 0u);
    EXPECT_NE(text.find("node -1 -79.40630750 0.31493120\n"), std::string::npos);
    for (const char* v : {"a", "ä", "ボ", "𝄞"})
        EXPECT_NE(text.find(std::string("  tag unicode_char=") + v + "\n"), std::string::npos) << v;
    // The outline is not unescaped, so these are the texts as the merger writes them. An
    // apostrophe is written as it is, since values stand in double quotes.
    for (const char* t :
         {"less-than=&lt;", "greater-than=&gt;", "apostrophe='", "ampersand=&amp;", "quote=&quot;"})
        EXPECT_NE(text.find(std::string("  tag ") + t + "\n"), std::string::npos) << t;
    // Line feeds, carriage returns and tabs given as character references must be written as
    // references again, or the next reader would turn them into spaces. The raw line feed in the
    // last case has already become a space when the parser hands it over.
    for (const char* t : {"key with&#10;linefeed=value with&#10;linefeed",
                          "key with&#13;carriage&#13;return=value with&#13;carriage&#13;return",
                          "key with&#9;tab=value with&#9;tab",
                          "key with unencoded linefeed=value with unencoded linefeed"})
        EXPECT_NE(text.find(std::string("  tag ") + t + "\n"), std::string::npos) << t;
    EXPECT_EQ(bbox_text(run.box), "(-79.4063075, 0.3149312, 15.0, 10.0)");
}

TEST(OsmMergerRealData, RealExtractsKeepEveryNodeAndReference) {
    TAVRO_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> inputs = {
        osm_data("osm-testdata/misc/64bit_ids.osm"),
        osm_data("libosmium/t/io/data.osm.gz"),
        osm_data("josm/regress_20325_invalid-new-upldate.osm"),
    };
    TempDir out;
    MergeRun run = merge(inputs, out / "merged.osm");
    // Three [OK] lines, the relation line and [DONE].
    EXPECT_EQ(run.logs.size(), 5u);
    EXPECT_EQ(run.logs[3], "[INFO] 관계 1개는 병합하지 않음: regress_20325_invalid-new-upldate.osm");
    const std::string text = outline(out / "merged.osm");
    auto count = [&](const std::string& prefix) { return count_lines(text, prefix); };
    // The extract: 1774 nodes, 227 ways with 2100 refs, all within the file;
    // then one node; then the CRLF file's five nodes and two ways.
    EXPECT_EQ(count("node "), 1774u + 1 + 5);
    EXPECT_EQ(count("way "), 227u + 2);
    EXPECT_EQ(count("  nd "), 2100u + 6);
    // Its ids descend (-103646 ...): the refs still find their nodes.
    const size_t tail = text.find("node -1776 ");
    // Without this check, substr below would throw on a missing node instead of reporting a failed
    // test.
    ASSERT_NE(tail, std::string::npos);
    // 1774 nodes and one more come before, so the last file starts at -1776, and its ways follow
    // the 227 of the extract at -228. Its first and last nodes lie at the same place and both
    // stay: nodes are not joined by position.
    EXPECT_EQ(text.substr(tail),
              "node -1776 52.91023897 8.34637604\nnode -1777 52.91083489 8.37107972\n"
              "node -1778 52.90014165 8.37178890\nnode -1779 52.89954559 8.34708523\n"
              "node -1780 52.91023897 8.34637604\n"
              "way -228\n  nd -1777\n  nd -1778\n  nd -1779\n  nd -1780\n"
              "way -229\n  nd -1776\n  nd -1777\n");
    // Tags carried over with &apos; read back as an apostrophe.
    EXPECT_NE(text.find("'"), std::string::npos);
}

}  // namespace
}  // namespace tavro

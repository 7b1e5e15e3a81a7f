/*
 * Checks how polygon shapefiles are split into boundary lines plus one named centre point per
 * record. The tests write small shapefiles into a temporary folder, run the splitter through one
 * wrapper with default settings, and compare the resulting line collection, centres and log text
 * with exact expectations. Cases cover ring direction, holes and multi-part records, projection,
 * name columns, text encodings, error messages, real data, record order in large files, and input
 * held in memory. The in-memory test calls the splitter directly, because it supplies its own
 * bytes and transformer.
 */
#include "conversion/splitting.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "conversion/shapefile.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// The defaults describe the plain case: lon/lat input, no requested name column, an inside point
// and CP949 text. Log lines are formatted by log_text and appended only when the caller passes a
// vector, so tests that ignore the log can leave it null.
SplitResult split(const fs::path& shp, int epsg = 4326, const std::string& name_field = "",
                  const std::string& method = "inside", const std::string& enc = "cp949",
                  std::vector<std::string>* log = nullptr) {
    return polygon_boundary_and_centers({shp, epsg, name_field, method, enc},
                                        [&](LogLevel level, const std::string& text) {
                                            if (log) log->push_back(log_text(level, text));
                                        });
}

// line_start holds offsets into the shared positions: line i covers line_start[i] up to, but not
// including, line_start[i + 1]. The array therefore needs one entry more than there are lines, and
// `line` must be below the line count.
std::vector<std::pair<double, double>> line_positions(const LineCollection& lc, size_t line) {
    std::vector<std::pair<double, double>> out;
    for (uint64_t p = lc.line_start[line]; p < lc.line_start[line + 1]; ++p)
        out.emplace_back(lc.position(p)[0], lc.position(p)[1]);
    return out;
}

// Builds a table with the single column NAME and one row per name. Rows are matched to records by
// position, so pass as many names as records; nothing here checks it.
ShapefileSpecimen named(std::vector<Record> records, std::vector<std::string> names) {
    ShapefileSpecimen s;
    s.records = std::move(records);
    s.fields = {{"NAME"}};
    for (auto& n : names) s.rows.push_back({n});
    return s;
}

}  // namespace

TEST(Splitting, SquareGivesAClosedLineStringWithReversedRing) {
    TempDir dir;
    write_shapefile(dir / "sq.shp", named({{square_cw(127.0, 37.5, 0.1)}}, {"A"}));
    std::vector<std::string> log;
    // No column is requested here, yet the closing log line below reports name_field=NAME: an
    // empty request falls back to the first column.
    auto r = split(dir / "sq.shp", 4326, "", "inside", "cp949", &log);
    ASSERT_EQ(r.lines.feature_count(), 1u);
    // feature_multi is 0 for a feature made of one line and 1 when it has several, as the hole and
    // two-part tests below show.
    EXPECT_EQ(r.lines.feature_multi[0], 0);
    // File order p0 p1 p2 p3 p0 becomes p0 p3 p2 p1 p0.
    auto ring = line_positions(r.lines, 0);
    // Reversing a closed ring keeps its start, because the same vertex stands at both ends. Only
    // the direction changes, from clockwise in the file to counter-clockwise here.
    std::vector<std::pair<double, double>> want = {
        {127.0, 37.5}, {127.1, 37.5}, {127.1, 37.6}, {127.0, 37.6}, {127.0, 37.5}};
    ASSERT_EQ(ring.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(ring[i].first, want[i].first);
        EXPECT_DOUBLE_EQ(ring[i].second, want[i].second);
    }
    ASSERT_EQ(r.centers.size(), 1u);
    EXPECT_EQ(r.centers[0].name, "A");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "[INFO] Polygon 분리: boundary(line) + center(point,name) : sq.shp",
                       "[OK] 분리 완료: lines=1, centers=1 (name_field=NAME)"}));
}

TEST(Splitting, HoleGivesMultiLineStringAndInsidePointAvoidsIt) {
    TempDir dir;
    // A 10x10 square with a 6x6 hole in the middle: the centroid sits in the hole.
    Record rec = {square_cw(0, 0, 10), square_ccw(2, 2, 6)};
    write_shapefile(dir / "hole.shp", named({rec}, {"H"}));
    auto inside = split(dir / "hole.shp", 4326, "", "inside");
    ASSERT_EQ(inside.lines.feature_count(), 1u);
    EXPECT_EQ(inside.lines.feature_multi[0], 1);
    EXPECT_EQ(inside.lines.line_count(), 2u);
    const auto& c = inside.centers[0];
    // The hole spans 2 to 8 on both axes. An inside point must fall in the 2-wide band around it,
    // so the test accepts any place in that band instead of fixing one coordinate.
    bool in_hole = c.lon > 2 && c.lon < 8 && c.lat > 2 && c.lat < 8;
    EXPECT_FALSE(in_hole) << c.lon << "," << c.lat;
    EXPECT_TRUE(c.lon > 0 && c.lon < 10 && c.lat > 0 && c.lat < 10);

    // The centroid method makes no attempt to avoid the hole: outer square and hole share the
    // centre (5, 5), so that is the result even though it lies outside the polygon's area.
    auto centroid = split(dir / "hole.shp", 4326, "", "centroid");
    EXPECT_NEAR(centroid.centers[0].lon, 5.0, 1e-9);
    EXPECT_NEAR(centroid.centers[0].lat, 5.0, 1e-9);
}

TEST(Splitting, TwoPartRecordIsOneFeatureWithOneCentre) {
    TempDir dir;
    // Both rings are clockwise, which in a shapefile marks outer rings, so this is one record with
    // two separate areas and not an area with a hole. It still gets a single centre.
    write_shapefile(dir / "two.shp", named({{square_cw(0, 0, 1), square_cw(5, 5, 1)}}, {"T"}));
    auto r = split(dir / "two.shp");
    EXPECT_EQ(r.lines.feature_count(), 1u);
    EXPECT_EQ(r.lines.feature_multi[0], 1);
    EXPECT_EQ(r.lines.line_count(), 2u);
    EXPECT_EQ(r.centers.size(), 1u);
}

TEST(Splitting, ProjectsKoreanCoordinatesToLonLat) {
    TempDir dir;
    // EPSG:5186 (Korea 2000 / Central Belt 2010): false origin 200000, 600000 at 127E, 38N.
    write_shapefile(dir / "k.shp", named({{square_cw(200000, 600000, 1000)}}, {"서울"}));
    auto r = split(dir / "k.shp", 5186);
    // Position 0 is still the file's first vertex, since reversing a closed ring keeps its start.
    // That corner lies on the false origin, so it must project to 127, 38; the square extends 1000
    // m east and north, which puts the centre above both values.
    const double* p0 = r.lines.position(0);
    EXPECT_NEAR(p0[0], 127.0, 1e-6);
    EXPECT_NEAR(p0[1], 38.0, 1e-6);
    EXPECT_GT(r.centers[0].lon, 127.0);
    EXPECT_GT(r.centers[0].lat, 38.0);
}

TEST(Splitting, PolygonZAndMAreAccepted) {
    // The shapefile format uses type 15 for PolygonZ and 25 for PolygonM. The square must still
    // give five positions: four corners and the closing one.
    for (int type : {15, 25}) {
        TempDir dir;
        ShapefileSpecimen s = named({{square_cw(1, 1, 1)}}, {"Z"});
        s.shape_type = type;
        write_shapefile(dir / "z.shp", s);
        auto r = split(dir / "z.shp");
        EXPECT_EQ(r.lines.position_count(0), 5u) << type;
    }
}

TEST(Splitting, NamesFromTheChosenColumnWithFallbacks) {
    TempDir dir;
    ShapefileSpecimen s;
    s.records = {
        {square_cw(0, 0, 1)}, {square_cw(2, 0, 1)}, {square_cw(4, 0, 1)}, {square_cw(6, 0, 1)}};
    // One column per kind of value, so that the same four records can be named from text, decimal,
    // integer and date fields in turn.
    s.fields = {{"CODE"},
                {"NAME"},
                {"AREA", FieldKind::Decimal, 12, 3},
                {"POP", FieldKind::Integer, 10},
                {"DAY", FieldKind::Date}};
    // Each row carries edge cases: trailing zeros, leading zeros, blanks, surrounding spaces, an
    // exponent, and 20230229, a day that does not exist because 2023 is no leap year. In the last
    // row, \xe3\x80\x80 is the UTF-8 form of the ideographic space U+3000, which must be trimmed
    // like an ordinary space.
    s.rows = {{"c1", to_cp949("똠방각하"), "12.500", "0042", "20240131"},
              {"c2", "   ", "", "", ""},
              {"c3", to_cp949(" 햏 & <뷁> "), "-0.125", "-7", "20230229"},
              {"c4", to_cp949("\xe3\x80\x80전각\xe3\x80\x80"), "1e3", "12345678", "19991231"}};
    write_shapefile(dir / "n.shp", s);
    // Splits the file again for each field and lists the centre names in record order, so a result
    // can be compared with the rows above by position.
    auto names = [&](const std::string& field) {
        std::vector<std::string> out;
        for (auto& c : split(dir / "n.shp", 4326, field).centers) out.push_back(c.name);
        return out;
    };
    // A value of spaces alone counts as empty and becomes (no_name). Inner spaces and the
    // characters & and < > are kept as they are; only the ends are trimmed.
    EXPECT_EQ(names("NAME"),
              (std::vector<std::string>{"똠방각하", "(no_name)", "햏 & <뷁>", "전각"}));
    EXPECT_EQ(names("name"),
              (std::vector<std::string>{"c1", "c2", "c3", "c4"}));  // case differs: first column
    EXPECT_EQ(names(""), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    // Numbers are parsed and written anew, not copied: 12.500 becomes 12.5 and 1e3 becomes 1000.0,
    // with one decimal kept for a whole number in a decimal column. Integer columns drop leading
    // zeros, so 0042 becomes 42.
    EXPECT_EQ(names("AREA"), (std::vector<std::string>{"12.5", "(no_name)", "-0.125", "1000.0"}));
    EXPECT_EQ(names("POP"), (std::vector<std::string>{"42", "(no_name)", "-7", "12345678"}));
    // Dates come out as year-month-day with dashes. An impossible date gets the same fallback as a
    // blank one instead of failing the file.
    EXPECT_EQ(names("DAY"),
              (std::vector<std::string>{"2024-01-31", "(no_name)", "(no_name)", "1999-12-31"}));
}

TEST(Splitting, Utf8TableDropsUndecodableBytes) {
    TempDir dir;
    // The literal is split in two because a hex escape takes as many hex digits as follow: written
    // together, \xfe and c would be read as one escape.
    write_shapefile(dir / "u.shp", named({{square_cw(0, 0, 1)}}, {"ab\xff\xfe"
                                                                  "c한"}));
    EXPECT_EQ(split(dir / "u.shp", 4326, "", "inside", "utf-8").centers[0].name, "abc한");
    // The encoding name is accepted in upper case and with spaces around it.
    EXPECT_EQ(split(dir / "u.shp", 4326, "", "inside", " UTF-8 ").centers[0].name, "abc한");
}

TEST(Splitting, AMissingNameColumnIsNamedInAWarning) {
    TempDir dir;
    ShapefileSpecimen s;
    s.records = {{square_cw(0, 0, 1)}};
    s.fields = {{"CODE"}, {"SIG_KOR_NM"}};
    s.rows = {{"11110", to_cp949("종로구")}};
    write_shapefile(dir / "n.shp", s);
    // asked -> the warning after the start line, or none
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SIG_KOR_NM", ""},
        {"", ""},
        {"sig_kor_nm",
         "[WARN] name 컬럼 'sig_kor_nm' 없음 → 'CODE' 사용 ('SIG_KOR_NM'을(를) 뜻했다면 그 "
         "이름으로 "
         "지정하세요)"},
        {"SIG_NM", "[WARN] name 컬럼 'SIG_NM' 없음 → 'CODE' 사용"},
    };
    // Column names match by exact case. A request that differs from a column only in case falls
    // back to the first column with a hint naming the likely one; a request that resembles none
    // gets the shorter warning.
    for (const auto& [asked, warning] : cases) {
        std::vector<std::string> log;
        split(dir / "n.shp", 4326, asked, "inside", "cp949", &log);
        // Stops the test before log[1] is read below if the log is too short. Two lines are the
        // normal start and finish; a warning between them makes three.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.size(), warning.empty() ? 2u : 3u) << asked;
        if (!warning.empty()) {
            EXPECT_EQ(log[1], warning);
        }
    }
}

TEST(Splitting, DecodingCheckNamesTheLikelyEncoding) {
    TempDir dir;
    // Jung-gu is plain ASCII and reads the same in both encodings, so it never loses bytes. That
    // is why the CP949 table read as UTF-8 reports 3 values and not 4.
    const std::vector<std::string> names = {"종로구", "서울특별시 중구", "Jung-gu", "똠방각하"};
    std::vector<std::string> cp949_names;
    for (const auto& n : names) cp949_names.push_back(to_cp949(n));
    const std::vector<Record> squares = {
        {square_cw(0, 0, 1)}, {square_cw(2, 0, 1)}, {square_cw(4, 0, 1)}, {square_cw(6, 0, 1)}};
    write_shapefile(dir / "utf8.shp", named(squares, names));
    write_shapefile(dir / "cp949.shp", named(squares, cp949_names));

    // Keeps only the log lines that begin with the decoding warning; rfind with position 0 tests
    // for a prefix. Start, finish and other warnings are left out, so an empty result means no
    // decoding complaint.
    auto warnings = [&](const char* file, const char* enc) {
        std::vector<std::string> log, out;
        split(dir / file, 4326, "", "inside", enc, &log);
        for (const auto& l : log)
            if (l.rfind("[WARN] DBF 디코딩", 0) == 0) out.push_back(l);
        return out;
    };
    // Read in the right encoding: nothing to say.
    EXPECT_TRUE(warnings("utf8.shp", "utf-8").empty());
    EXPECT_TRUE(warnings("cp949.shp", "cp949").empty());

    // CP949 read as UTF-8: every Korean value loses bytes; they read cleanly
    // as CP949.
    EXPECT_EQ(warnings("cp949.shp", "utf-8"),
              (std::vector<std::string>{"[WARN] DBF 디코딩: 3개 값에서 읽을 수 없는 바이트를 "
                                        "버렸습니다 (인코딩 utf-8) — CP949로 보입니다"}));

    // UTF-8 read as CP949: the values that lose bytes are valid UTF-8.
    std::vector<std::string> w = warnings("utf8.shp", "cp949");
    // One summary warning is expected for the whole file, not one per value. The checks below
    // match the text on both sides of the number and leave the number itself open.
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].rfind("[WARN] DBF 디코딩: ", 0), 0u) << w[0];
    EXPECT_NE(
        w[0].find("개 값에서 읽을 수 없는 바이트를 버렸습니다 (인코딩 cp949) — UTF-8로 보입니다"),
        std::string::npos)
        << w[0];
}

TEST(Splitting, FailuresCarryClearTexts) {
    TempDir dir;
    ShapefileSpecimen nocols;
    nocols.records = {{square_cw(0, 0, 1)}};
    write_shapefile(dir / "nocols.shp", nocols);
    ShapefileSpecimen nodbf = named({{square_cw(0, 0, 1)}}, {"x"});
    nodbf.write_dbf = false;
    write_shapefile(dir / "nodbf.shp", nodbf);
    // The second record has no rings and is stored as a null shape. One such record makes the
    // whole split fail, although the first is good.
    write_shapefile(dir / "null.shp", named({{square_cw(0, 0, 1)}, {}}, {"a", "b"}));
    write_shapefile(dir / "ok.shp", named({{square_cw(0, 0, 1)}}, {"a"}));
    // A ring of two points, and in the next file one of a single point, is too short to enclose an
    // area. Both must be reported as a LinearRing problem.
    write_shapefile(dir / "tiny.shp", named({{{{0, 0}, {1, 1}}}}, {"a"}));
    write_shapefile(dir / "dot.shp", named({{{{0, 0}}}}, {"a"}));

    // Returns the text of the Error, or "no error" when the split succeeds, so that an unexpected
    // success shows up as a plain mismatch. Another exception type is not caught and fails the
    // test.
    auto message = [&](const std::string& name, int epsg = 4326, const std::string& enc = "cp949") {
        try {
            std::vector<std::string> log;
            split(dir / name, epsg, "", "inside", enc, &log);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("nocols.shp"), "DBF 컬럼이 없습니다. name 컬럼 선택이 불가능합니다.");
    EXPECT_EQ(message("nodbf.shp"), "DBF 컬럼이 없습니다. name 컬럼 선택이 불가능합니다.");
    EXPECT_NE(message("null.shp").find("null shape"), std::string::npos);
    EXPECT_NE(message("tiny.shp").find("LinearRing"), std::string::npos) << message("tiny.shp");
    EXPECT_NE(message("dot.shp").find("LinearRing"), std::string::npos) << message("dot.shp");
    EXPECT_NE(message("ok.shp", 999999).find("EPSG:999999"), std::string::npos);
    EXPECT_EQ(message("ok.shp", 4326, "klingon"), "알 수 없는 인코딩입니다: klingon");
    EXPECT_NE(message("missing.shp"), "no error");
}

TEST(Splitting, UnknownEpsgFailsBeforeTheFirstLogLine) {
    TempDir dir;
    write_shapefile(dir / "ok.shp", named({{square_cw(0, 0, 1)}}, {"a"}));
    std::vector<std::string> log;
    // The file itself is good, so the code alone causes the failure. The empty log shows that the
    // coordinate system is resolved before the start line is written.
    EXPECT_THROW(split(dir / "ok.shp", 999999, "", "inside", "cp949", &log), Error);
    EXPECT_TRUE(log.empty());
}

TEST(Splitting, RealPolygonFilesFromOtherSuites) {
    TAVRO_REQUIRE_SHARED_DATA();
    // A San Francisco census layer with holes and multi-part records, and a
    // file whose rings are not closed.
    const fs::path blockgroups =
        shared_data() / "shp-suites/pyshp/tests_shapefiles/blockgroups.shp";
    auto r = split(blockgroups, 4326);
    EXPECT_EQ(r.lines.feature_count(), 663u);
    EXPECT_EQ(r.centers.size(), 663u);
    // A wide box of half a degree around San Francisco: it catches swapped or misprojected
    // coordinates without depending on exact centres.
    for (auto& c : r.centers) {
        EXPECT_NEAR(c.lon, -122.4, 0.5);
        EXPECT_NEAR(c.lat, 37.75, 0.5);
    }
    const fs::path congress = shared_data() / "shp-suites/mbostock-shapefile/pr71/Congress22.shp";
    auto c = split(congress, 26918);  // NAD83 / UTM 18N; numbers padded with NULs
    EXPECT_EQ(c.centers.size(), 26u);
    for (auto& p : c.centers) EXPECT_NE(p.name, "(no_name)");
}

TEST(Splitting, LargeFilesSplitInRangesKeepRecordOrder) {
    TempDir dir;
    ShapefileSpecimen s;
    s.fields = {{"NAME"}};
    const int n = 12001;  // enough for ranges on several threads
    for (int i = 0; i < n; ++i) {
        // Every seventh record, beginning with 0, gets a hole centred in its square. The centroid
        // therefore stays at i + 0.5 for both kinds of record, and the mix of one-line and
        // two-line features makes line numbers differ from record numbers.
        if (i % 7 == 0)
            s.records.push_back({square_cw(i, 0, 1), square_ccw(i + 0.25, 0.25, 0.5)});
        else
            s.records.push_back({square_cw(i, 0, 1)});
        s.rows.push_back({std::to_string(i)});
    }
    write_shapefile(dir / "big.shp", s);
    auto r = split(dir / "big.shp", 4326, "", "centroid");
    ASSERT_EQ(r.centers.size(), size_t(n));
    ASSERT_EQ(r.lines.feature_count(), size_t(n));
    // (n + 6) / 7 rounds up to the number of records with a hole: 12007 / 7 gives 1715, so 12001 +
    // 1715 = 13716 lines are expected.
    EXPECT_EQ(r.lines.line_count(), size_t(n + (n + 6) / 7));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(r.centers[i].name, std::to_string(i));
        ASSERT_NEAR(r.centers[i].lon, i + 0.5, 1e-9);
        // Two lookups lead from a record to its coordinates: feature_start gives its first line,
        // line_start that line's first position. The x value there must equal the record number,
        // so a range joined with wrong offsets or out of order would show.
        uint64_t first_line = r.lines.feature_start[i];
        ASSERT_EQ(r.lines.feature_multi[i], i % 7 == 0 ? 1 : 0);
        ASSERT_DOUBLE_EQ(r.lines.position(r.lines.line_start[first_line])[0], double(i));
    }

    // Two bad records in different ranges: the first in file order is reported.
    s.records[9000] = {};
    s.records[200] = {};
    write_shapefile(dir / "bad.shp", s);
    try {
        split(dir / "bad.shp");
        FAIL();
    } catch (const Error& e) {
        // Records are counted from 0 in the message, matching the index used above. A report of
        // 9000 would mean that the range finishing first had decided the error.
        EXPECT_NE(std::string(e.what()).find("SHP 레코드 200의"), std::string::npos) << e.what();
    }
}

TEST(Splitting, RecordsLargerThanTheReadWindowComeBackWhole) {
    // Files are read through a window of a few hundred kilobytes: a record
    // of 640 kB between small ones, read whole and in order.
    TempDir dir;
    Ring circle;
    const int vertices = 40000;
    for (int k = 0; k < vertices; ++k) {
        const double a = -2 * 3.14159265358979 * k / vertices;  // clockwise
        circle.emplace_back(10 + std::cos(a), 10 + std::sin(a));
    }
    // Closes the ring with an exact copy of the first vertex; computing it again from the angle
    // could differ in the last digits.
    circle.push_back(circle.front());
    ShapefileSpecimen s = named({{square_cw(0, 0, 1)}, {circle}, {square_cw(2, 0, 1)}},
                                {"a", std::string(200, 'b'), "c"});
    // Replaces the default column set by named(), so that the 200-character name fits in its
    // field.
    s.fields = {{"NAME", FieldKind::Text, 254}};
    write_shapefile(dir / "big_record.shp", s);
    const SplitResult r = split(dir / "big_record.shp");
    ASSERT_EQ(r.centers.size(), 3u);
    EXPECT_EQ(r.centers[1].name, std::string(200, 'b'));
    EXPECT_EQ(r.centers[2].name, "c");
    const auto ring = line_positions(r.lines, 1);
    ASSERT_EQ(ring.size(), size_t(vertices + 1));
    // Stored clockwise, written counter-clockwise: the file's vertex k is
    // the line's vertex n - k.
    for (int k = 0; k <= vertices; k += 997)
        ASSERT_EQ(ring[size_t(vertices - k)], circle[size_t(k)]) << k;
    EXPECT_EQ(line_positions(r.lines, 2).front(), std::make_pair(2.0, 0.0));
}

TEST(Splitting, ReadsFromMemoryAsFromDiskWithAKeptTransformer) {
    TempDir dir;
    // Korean coordinates, so the kept transformer really projects.
    write_shapefile(dir / "m.shp",
                    named({{square_cw(200000, 600000, 1000)},
                           {square_cw(201000, 600000, 1000), square_ccw(201200, 600200, 200)}},
                          {to_cp949("가"), to_cp949("나")}));
    // These strings must outlive the ShapefileBytes values below, whose views point into them.
    const std::string shp = slurp(dir / "m.shp"), shx = slurp(dir / "m.shx"),
                      dbf = slurp(dir / "m.dbf");
    const SplitResult disk = split(dir / "m.shp", 5186);
    Transformer to_wgs84(5186, 4326);
    // The second round uses the same transformer again and must match the disk result just as
    // exactly, so a call may not leave anything in it that alters the next.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ShapefileBytes bytes{shp, shx, std::string_view(dbf)};
        SplitSettings s;
        // No file exists under this path in the test folder; the shapes come from the bytes. Its
        // last part still supplies the name in the log line.
        s.shp_path = "elsewhere/m.shp";
        s.src_epsg = 5186;
        s.bytes = &bytes;
        std::vector<std::string> log;
        SplitResult mem = polygon_boundary_and_centers(s, to_wgs84, log_into(log));
        EXPECT_EQ(mem.lines.coords, disk.lines.coords);
        EXPECT_EQ(mem.lines.line_start, disk.lines.line_start);
        ASSERT_EQ(mem.centers.size(), 2u);
        EXPECT_EQ(mem.centers[1].name, "나");
        EXPECT_EQ(mem.centers[1].lon, disk.centers[1].lon);
        EXPECT_EQ(log.front(), "[INFO] Polygon 분리: boundary(line) + center(point,name) : m.shp");
    }
    // Without its table the shapefile has no columns, as a missing .dbf.
    ShapefileBytes no_table{shp, shx, std::nullopt};
    // These settings are shared by the two failing calls below; only the bytes they point to
    // change in between.
    SplitSettings s;
    s.src_epsg = 5186;
    s.bytes = &no_table;
    try {
        polygon_boundary_and_centers(s, to_wgs84, [](LogLevel, const std::string&) {});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), NO_DBF_COLUMNS_MESSAGE);
    }
    // A cut .shp fails with the reader's text, as a damaged file on disk.
    ShapefileBytes cut{std::string_view(shp).substr(0, 50), shx, std::string_view(dbf)};
    // 50 bytes is less than the 100-byte header that a .shp file begins with, so the reader cannot
    // even complete that.
    s.bytes = &cut;
    EXPECT_THROW(polygon_boundary_and_centers(s, to_wgs84, [](LogLevel, const std::string&) {}),
                 Error);
}

// What the files say about themselves (.cpg, the DBF header, the likeliest
// name column) and the user's input made into the settings of a run.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/preview.hpp"
#include "app/core/run_settings.hpp"
#include "conversion/crs.hpp"
#include "conversion/dbf_encoding.hpp"
#include "app/core/shp_job.hpp"
#include "conversion/file_settings.hpp"
#include "mapfile/map_engine.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// The only text is ASCII, the same in cp949 and UTF-8, so a detected encoding has to come from the
// .cpg or header byte a test adds afterwards.
void write_layer(const fs::path& shp) {
    ShapefileSpecimen s;
    s.records = {{square_cw(0, 0, 1)}};
    s.fields = {{"NAME"}};
    s.rows = {{"x"}};
    write_shapefile(shp, s);
}

// Byte 29 of a DBF header names the code page. The file is read, that one byte replaced and the
// whole written back, so the .dbf must already exist: call this after the layer is written.
void set_language_driver(const fs::path& dbf, char ldid) {
    std::string bytes = slurp(dbf);
    bytes[29] = ldid;
    spit(dbf, bytes);
}

}  // namespace

// A .cpg that is understood wins over the header byte: "65001" with 0x4E gives utf-8. One that is
// not understood lets the byte decide but is still reported: "936" with 0x4E gives cp949 and
// unsupported "936". An empty .cpg counts as saying nothing.
TEST(FileSettings, EncodingFromTheCpgOrTheLanguageDriver) {
    TempDir dir;
    struct Case {
        const char* cpg;  // nullptr: no .cpg
        char ldid;
        const char* encoding;  // what the file says, "" for nothing usable
        const char* unsupported;
    };
    const Case cases[] = {
        {"949", 0, "cp949", ""},       {"CP949\r\n", 0, "cp949", ""},
        {"ms949", 0, "cp949", ""},     {"UHC", 0, "cp949", ""},
        {"EUC-KR", 0, "cp949", ""},    {"ks_c_5601-1987", 0, "cp949", ""},
        {"UTF-8", 0, "utf-8", ""},     {"\xEF\xBB\xBFutf8\n", 0, "utf-8", ""},
        {"65001", 0x4E, "utf-8", ""},  {nullptr, 0x4E, "cp949", ""},
        {nullptr, 0x57, "", ""},       {"936", 0, "", "936"},
        {"936", 0x4E, "cp949", "936"}, {"", 0, "", ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case needs a new file name, because a .cpg left by one case would answer for a
        // later one that has none.
        const fs::path shp = dir / ("f" + std::to_string(i++) + ".shp");
        write_layer(shp);
        fs::path p = shp;
        // replace_extension changes p itself, so p names the .cpg here and the .dbf on the next
        // line, while shp stays as it was for the detection.
        if (c.cpg) spit(p.replace_extension(".cpg"), c.cpg);
        set_language_driver(p.replace_extension(".dbf"), c.ldid);
        const DbfEncodingHint hint = detect_dbf_encoding(shp);
        EXPECT_EQ(hint.encoding, c.encoding) << (c.cpg ? c.cpg : "(none)") << " " << int(c.ldid);
        EXPECT_EQ(hint.unsupported, c.unsupported) << (c.cpg ? c.cpg : "(none)");
    }
}

// Without a .cpg or a code-page byte the table's own text decides; every
// 자동 choice says what it took.
TEST(FileSettings, EncodingFromTheTablesText) {
    TempDir dir;
    using Source = DbfEncodingHint::Source;
    // Text decides only through bytes beyond ASCII. Valid UTF-8 gives utf-8, and one value that is
    // not gives cp949. With ASCII alone or no rows the hint stays "" with source Default, and
    // resolve_dbf_encoding supplies cp949.
    struct Case {
        std::vector<std::string> values;  // the NAME column, as stored
        const char* encoding;
        Source source;
        const char* note;  // under 자동
        // Counted in bytes: three Hangul syllables take nine in UTF-8, so a width of 8 cannot hold
        // the last one whole, and the table must still count as utf-8.
        int width = 50;
    };
    const Case cases[] = {
        {{"Jongno", "종로구"}, "utf-8", Source::Content, "[AUTO] DBF 인코딩: utf-8 (내용)"},
        {{"Jongno", to_cp949("종로구")}, "cp949", Source::Content,
         "[AUTO] DBF 인코딩: cp949 (내용)"},
        // One CP949 value among UTF-8 ones makes the table cp949.
        {{"종로구", to_cp949("중구")}, "cp949", Source::Content, "[AUTO] DBF 인코딩: cp949 (내용)"},
        // A column too narrow for its last letter.
        {{"종로구"}, "utf-8", Source::Content, "[AUTO] DBF 인코딩: utf-8 (내용)", 8},
        {{"Jongno", "11110"}, "", Source::Default, "[AUTO] DBF 인코딩: cp949 (기본값)"},
        {{}, "", Source::Default, "[AUTO] DBF 인코딩: cp949 (기본값)"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const fs::path shp = dir / ("t" + std::to_string(i++) + ".shp");
        ShapefileSpecimen s;
        s.fields = {{"CODE", FieldKind::Integer, 8}, {"NAME", FieldKind::Text, c.width}};
        for (const auto& v : c.values) {
            s.records.push_back({square_cw(0, 0, 1)});
            s.rows.push_back({"7", v});
        }
        write_shapefile(shp, s);
        const DbfEncodingHint hint = detect_dbf_encoding(shp);
        // i was raised when the path was built, so failure messages count cases from 1 while the
        // file names count from 0.
        EXPECT_EQ(hint.encoding, c.encoding) << i;
        EXPECT_EQ(hint.source, c.source) << i;
        const std::string used = resolve_dbf_encoding("auto", hint);
        EXPECT_EQ(texts(dbf_encoding_notes("auto", hint, used, "t.shp")),
                  std::vector<std::string>{c.note})
            << i;
        // A box set to an encoding is told nothing about the text.
        EXPECT_EQ(texts(dbf_encoding_notes("cp949", hint, "cp949", "t.shp")),
                  std::vector<std::string>{})
            << i;
    }
    // What the text says is what a 자동 run reads the file in, with its line.
    ShpJobSettings job;
    job.dbf_enc = AUTO_ENCODING;
    // t0.shp is left from the first case, whose text is UTF-8. The notes can also carry a line
    // about the coordinate system, so the encoding line is searched for instead of comparing the
    // whole list.
    const FileSettings f = settings_for_file(dir / "t0.shp", job);
    EXPECT_EQ(f.encoding, "utf-8");
    const std::vector<std::string> notes = texts(f.notes);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "[AUTO] DBF 인코딩: utf-8 (내용)"),
              notes.end());
}

// The hints are built by hand, so the choice and its messages are tested without files. Under
// "auto" the hint is followed and its source named. A fixed encoding stands, and a .cpg that
// disagrees adds a warning without changing it.
TEST(FileSettings, EncodingNotesTellWhatWasTakenAndWhatDisagrees) {
    DbfEncodingHint cpg{DbfEncodingHint::Source::Cpg, "utf-8", ""};
    DbfEncodingHint ldid{DbfEncodingHint::Source::LanguageDriver, "cp949", ""};
    DbfEncodingHint none;
    // Source None with unsupported filled means the .cpg gave nothing usable. Under "auto" this
    // brings one warning in place of the [AUTO] line.
    DbfEncodingHint odd{DbfEncodingHint::Source::None, "", "936"};
    using V = std::vector<std::string>;
    EXPECT_EQ(resolve_dbf_encoding("auto", cpg), "utf-8");
    EXPECT_EQ(resolve_dbf_encoding("auto", none), "cp949");
    EXPECT_EQ(resolve_dbf_encoding("cp949", cpg), "cp949");
    EXPECT_EQ(texts(dbf_encoding_notes("auto", cpg, "utf-8", "a.shp")),
              V{"[AUTO] DBF 인코딩: utf-8 (.cpg)"});
    EXPECT_EQ(texts(dbf_encoding_notes("auto", ldid, "cp949", "a.shp")),
              V{"[AUTO] DBF 인코딩: cp949 (DBF 언어 드라이버)"});
    EXPECT_EQ(texts(dbf_encoding_notes("cp949", cpg, "cp949", "a.shp")),
              V{"[WARN] a.shp: .cpg는 utf-8, 사용한 인코딩: cp949"});
    EXPECT_EQ(texts(dbf_encoding_notes("UTF8", cpg, "UTF8", "a.shp")),
              V{});  // the same, spelt otherwise
    EXPECT_EQ(texts(dbf_encoding_notes("cp949", none, "cp949", "a.shp")), V{});
    EXPECT_EQ(texts(dbf_encoding_notes("auto", odd, "cp949", "a.shp")),
              V{"[WARN] a.shp: .cpg의 인코딩 '936'은(는) 지원하지 않습니다 → cp949 사용"});
}

// The order of choice is a text column with a name-like title whose first value is not just
// digits, then the first column, then "" for a table without columns. An empty first value does
// not rule a name column out.
TEST(FileSettings, LikeliestNameColumn) {
    auto col = [](const char* name, const char* first, char type = 'C') {
        DbfColumn c;
        c.name = name;
        c.type = type;
        c.first_value = first;
        c.has_first_value = true;
        return c;
    };
    using Cols = std::vector<DbfColumn>;
    EXPECT_EQ(suggest_name_column(Cols{col("ID", "1"), col("name", "Seoul")}), "name");
    EXPECT_EQ(
        suggest_name_column(Cols{col("ID", "1"), col("EMD_NM", "12"), col("시군구명", "중구")}),
        "시군구명");  // a name column holding digits is a code
    EXPECT_EQ(suggest_name_column(Cols{col("ID", "1"), col("건물이름", "")}), "건물이름");
    // 'N' marks a numeric column, so NAME is passed over despite its title and the first column,
    // ID, is returned.
    EXPECT_EQ(suggest_name_column(Cols{col("ID", "1"), col("NAME", "7", 'N')}), "ID");
    EXPECT_EQ(suggest_name_column(Cols{col("CODE", "1"), col("AREA", "2.5")}), "CODE");
    EXPECT_EQ(suggest_name_column(Cols{}), "");
    EXPECT_EQ(col("SIG_KOR_NM", "종로구").label(), "SIG_KOR_NM (종로구)");
}

// Korean boundary tables: the Korean name column is preselected, also when
// its first record is empty and when an English name column comes first.
TEST(FileSettings, KoreanNameColumnFirst) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<const char*> columns;
        std::vector<std::vector<const char*>> rows;
        const char* chosen;
    };
    // Position does not matter while a Korean column exists: SIG_KOR_NM beats the earlier
    // SIG_ENG_NM, and name beats the earlier name_eng. In the towns case the Korean text first
    // appears in the second record. Without a Korean column, position decides, so NAME_EN comes
    // before NAME_FR.
    const Case cases[] = {
        {"road-address districts",
         {"SIG_CD", "SIG_ENG_NM", "SIG_KOR_NM"},
         {{"11110", "Jongno-gu", "종로구"}},
         "SIG_KOR_NM"},
        {"road-address towns, the first Korean name missing",
         {"EMD_CD", "EMD_ENG_NM", "EMD_KOR_NM"},
         {{"11110101", "Cheongun-dong", ""}, {"11110102", "Sinmun-ro 1-ga", "신문로1가"}},
         "EMD_KOR_NM"},
        {"statistics office",
         {"BASE_DATE", "adm_cd", "name_eng", "name"},
         {{"20230701", "11010", "Jongno-gu", "종로구"}},
         "name"},
        {"census areas",
         {"TOT_REG_CD", "ADM_CD", "ADM_NM"},
         {{"1101053010001", "11010530", "사직동"}},
         "ADM_NM"},
        {"English names only: the first name column",
         {"ID", "NAME_EN", "NAME_FR"},
         {{"1", "Seoul", "Séoul"}},
         "NAME_EN"},
    };
    int i = 0;
    for (const Case& c : cases) {
        ShapefileSpecimen s;
        for (const char* name : c.columns) s.fields.push_back({name});
        for (const auto& row : c.rows) {
            s.records.push_back({square_cw(0, 0, 1)});
            s.rows.push_back({row.begin(), row.end()});
        }
        const fs::path shp = dir / ("t" + std::to_string(i++) + ".shp");
        write_shapefile(shp, s);
        spit(fs::path(shp).replace_extension(".cpg"), "UTF-8");
        EXPECT_EQ(suggest_name_column(read_dbf_columns(shp, "utf-8")), c.chosen) << c.what;
    }
}

// One RawRunInput is converted repeatedly with fields changed in between, so earlier values carry
// over. Surrounding blanks are cut, the full-width space U+3000 among them. A blank encoding
// becomes cp949, not "auto".
TEST(RunSettingsInput, CleanedOnceForBothFrontEnds) {
    RawRunInput raw;
    raw.folder = " \u3000/data/시군구 ";
    raw.shp_path = "\t/data/a.shp\n";
    raw.epsg = " 5179 ";
    raw.encoding = "  ";
    raw.name_field = " SIG_KOR_NM\u3000";
    raw.margin = " 0.01 ";
    RunSettings s = make_run_settings(raw);
    EXPECT_EQ(s.folder, "/data/시군구");
    EXPECT_EQ(s.shp_path, "/data/a.shp");
    EXPECT_EQ(s.job.src_epsg, 5179);
    EXPECT_EQ(s.job.dbf_enc, "cp949");
    EXPECT_EQ(s.job.name_field, "SIG_KOR_NM");
    EXPECT_EQ(s.job.bbox_margin_deg, 0.01);

    // "auto" turns into the number AUTO_EPSG for the coordinate system but stays text for the
    // encoding.
    raw.epsg = "auto";
    raw.encoding = "auto";
    s = make_run_settings(raw);
    EXPECT_EQ(s.job.src_epsg, AUTO_EPSG);
    EXPECT_EQ(s.job.dbf_enc, "auto");

    // text -> the message, or "" when it is taken
    const std::vector<std::pair<std::string, std::string>> margins = {
        {"0", ""},
        {"1e-3", ""},
        {"", "bbox margin은 숫자여야 합니다."},
        {"abc", "bbox margin은 숫자여야 합니다."},
        {"0,001", "bbox margin은 숫자여야 합니다."},
        {"-0.001", "bbox margin은 0 이상의 유한한 숫자여야 합니다: -0.001"},
        {" inf ", "bbox margin은 0 이상의 유한한 숫자여야 합니다: inf"},
        {"NaN", "bbox margin은 0 이상의 유한한 숫자여야 합니다: NaN"},
    };
    // Without an exception the expected message must be "", otherwise it must equal the text
    // thrown. "inf" and "NaN" do read as numbers, so they fail the range check instead, and the
    // message quotes the trimmed text: " inf " shows as inf.
    for (const auto& [text, message] : margins) {
        raw.margin = text;
        try {
            make_run_settings(raw);
            EXPECT_EQ(message, "") << text;
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.what(), message) << text;
        }
    }
    // The loop above left "NaN" in raw.margin, which would throw by itself and hide whether the
    // EPSG text was refused.
    raw.margin = "0.001";
    for (const char* epsg : {"abc", "-5", "5186x", "0"}) {
        raw.epsg = epsg;
        EXPECT_THROW(make_run_settings(raw), SettingsError) << epsg;
    }
}

// For the folder, a.shp is taken because it comes first by name, although b.shp was written
// earlier; sub/0.shp must not be picked. Columns, encoding and suggestion then come from that one
// file.
TEST(RunSettingsInput, ColumnsOfAFileOrAFoldersFirstShapefile) {
    TempDir dir;
    fs::create_directories(dir / "in/sub");
    ShapefileSpecimen b;
    b.records = {{square_cw(0, 0, 1)}};
    b.fields = {{"OTHER"}};
    b.rows = {{"1"}};
    write_shapefile(dir / "in/b.shp", b);
    ShapefileSpecimen a = b;
    a.fields = {{"NAME"}, {"CODE"}};
    a.rows = {{"한", "1"}};
    write_shapefile(dir / "in/a.shp", a);
    spit(dir / "in/a.cpg", "UTF-8");
    write_shapefile(dir / "in/sub/0.shp", b);

    DbfFields f = dbf_fields_for(dir / "in", false, "auto");
    EXPECT_EQ(f.shp, dir / "in/a.shp");
    EXPECT_EQ(f.encoding, "utf-8");
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"NAME (한)", "CODE (1)"}));
    EXPECT_EQ(f.suggested, "NAME");
    EXPECT_EQ(f.crs.match, std::nullopt);
    // An explicit encoding is used as given.
    EXPECT_EQ(dbf_fields_for(dir / "in/a.shp", false, "cp949").encoding, "cp949");
    // Without a .cpg, "auto" falls back to the caller's choice.
    EXPECT_EQ(dbf_fields_for(dir / "in/b.shp", false, "auto", "utf-8").encoding, "utf-8");
    // This path is the folder "in" spelt another way. Just the file name is compared, since the
    // returned path may keep the longer spelling.
    EXPECT_TRUE(dbf_fields_for(dir / "in/sub/..", false, "auto").shp.filename() == "a.shp");
    fs::create_directories(dir / "empty");
    // An empty folder gives an empty shp without an error, whereas a missing path throws.
    EXPECT_TRUE(dbf_fields_for(dir / "empty", true, "auto").shp.empty());
    EXPECT_THROW(dbf_fields_for(dir / "missing", false, "auto"), std::exception);
}

TEST(FileSettings, EachFilesSettingsWithTheLinesThatTellThem) {
    TempDir dir;
    const std::string wgs84 =
        R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";
    struct Case {
        const char* prj;  // nullptr: none
        const char* cpg;  // nullptr: none
        int epsg_setting;
        const char* enc_setting;
        int epsg;
        const char* encoding;
        std::vector<std::string> notes;
    };
    // Each case gives the settings first, then the values that must be used. Settings equal to the
    // files produce no notes. A fixed 5186 and cp949 against files saying 4326 and utf-8 stand,
    // with two warnings. An unrecognised .prj falls back to EPSG:5186 with a warning. The notes
    // are compared in order, coordinate system before encoding.
    const std::vector<Case> cases = {
        {nullptr,
         nullptr,
         AUTO_EPSG,
         "auto",
         5186,
         "cp949",
         {"[AUTO] 좌표계: EPSG:5186 (.prj 없음, 기본값)", "[AUTO] DBF 인코딩: cp949 (기본값)"}},
        {"WGS",
         "UTF-8",
         AUTO_EPSG,
         "auto",
         4326,
         "utf-8",
         {"[AUTO] 좌표계: EPSG:4326 (.prj)", "[AUTO] DBF 인코딩: utf-8 (.cpg)"}},
        {"WGS", "UTF-8", 4326, "utf-8", 4326, "utf-8", {}},  // the settings match the files
        {"WGS",
         "UTF-8",
         5186,
         "cp949",
         5186,
         "cp949",
         {"[WARN] f.shp: .prj는 EPSG:4326, 사용한 EPSG:5186",
          "[WARN] f.shp: .cpg는 utf-8, 사용한 인코딩: cp949"}},
        {"LOCAL_CS[\"mine\"]",
         nullptr,
         AUTO_EPSG,
         "cp949",
         5186,
         "cp949",
         {"[WARN] f.shp: .prj의 좌표계를 알아낼 수 없습니다 → EPSG:5186 사용"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The layer is called f.shp in each case so the messages can name it, and separate folders
        // keep one case's .prj or .cpg from reaching the next.
        const fs::path folder = dir / std::to_string(i++);
        fs::create_directories(folder);
        write_layer(folder / "f.shp");
        if (c.prj) spit(folder / "f.prj", std::string(c.prj) == "WGS" ? wgs84 : c.prj);
        if (c.cpg) spit(folder / "f.cpg", c.cpg);
        ShpJobSettings s;
        s.src_epsg = c.epsg_setting;
        s.dbf_enc = c.enc_setting;
        const FileSettings f = settings_for_file(folder / "f.shp", s);
        EXPECT_EQ(f.epsg, c.epsg) << i;
        EXPECT_EQ(f.encoding, c.encoding) << i;
        EXPECT_EQ(texts(f.notes), c.notes) << i;
    }
}

// A path that names no usable shapefile gets one Korean message naming it,
// the same from the pickers' reader, the preview and the conversion.
TEST(FileSettings, PathsThatNameNoUsableShapefile) {
    TempDir dir;
    write_layer(dir / "good.shp");
    // This layer has shapes but no table, so the expected message names bare.dbf, not the .shp
    // that was asked for.
    ShapefileSpecimen bare;
    bare.records = {{square_cw(0, 0, 1)}};
    bare.write_dbf = false;
    write_shapefile(dir / "bare.shp", bare);
    // A folder with a .shp ending shows that the extension alone does not make a path a shapefile.
    fs::create_directories(dir / "folder.shp");
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {dir / "missing.shp", "SHP 파일이 없습니다: " + path_text(dir / "missing.shp")},
        {dir / "good.dbf", "SHP 파일이 아닙니다: " + path_text(dir / "good.dbf")},
        {dir / "folder.shp", "SHP 파일이 아닙니다: " + path_text(dir / "folder.shp")},
        {dir / "bare.shp", ".dbf 파일이 없습니다: " + path_text(dir / "bare.dbf")},
    };
    EXPECT_EQ(shapefile_input_problem(dir / "good.shp"), "");
    ShpJobSettings job;
    job.src_epsg = 5186;
    for (const Case& c : cases) {
        EXPECT_EQ(shapefile_input_problem(c.path), c.message);
        // ADD_FAILURE records a conversion that went through but does not leave the test, so the
        // remaining readers and cases are still checked.
        try {
            const RunEnvironment env = build_environment();
            process_one_shp(c.path, job, env, [](LogLevel, const std::string&) {});
            ADD_FAILURE() << "converted " << c.path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // A folder is a folder to the pickers and the preview.
        if (fs::is_directory(c.path)) continue;
        try {
            dbf_fields_for(c.path, false, "auto");
            ADD_FAILURE() << "read the columns of " << c.path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        PreviewRequest req;
        req.path = c.path;
        req.job = job;
        // load_preview hands the problem back in its result, where the two calls above throw it.
        EXPECT_EQ(load_preview(req).message, c.message);
    }
}

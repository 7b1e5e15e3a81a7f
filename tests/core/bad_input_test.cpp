// Damaged and hostile inputs: each gives a clear message, no crash, and
// leaves no half-written file in place of a good one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/shp_job.hpp"
#include "conversion/file_settings.hpp"
#include "conversion/splitting.hpp"
#include "mapfile/map_engine.hpp"
#include "merge/osm_merger.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

ShapefileSpecimen one_square() {
    ShapefileSpecimen s;
    s.records = {{square_cw(127.0, 37.5, 0.01)}};
    s.fields = {{"NAME"}};
    s.rows = {{"a"}};
    return s;
}

void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}
void put_le32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}
void put_le16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

std::string convert_error(const fs::path& shp) {
    ShpJobSettings s;
    s.src_epsg = 4326;
    try {
        const RunEnvironment env = build_environment();
        process_one_shp(shp, s, env, [](LogLevel, const std::string&) {});
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

struct Damage {
    const char* name;
    const char* file;  // which of the three files to change
    std::function<void(std::string&)> change;
    const char* expected;  // part of the message; nullptr: the file may still convert
};

}  // namespace

TEST(BadInput, DamagedShapefilesGiveClearMessages) {
    // Offsets in a one-square Polygon file: record header at 100, parts
    // count at 144, points count at 148, first part index at 152, points at 156.
    const Damage cases[] = {
        {"truncated shp", "shp", [](std::string& b) { b.resize(150); }, "SHP 레코드 0"},
        {"truncated shx", "shx", [](std::string& b) { b.resize(104); }, ""},
        {"shx points past the end", "shx", [](std::string& b) { put_be32(b, 100, 0x7FFFFFF0); },
         "SHP 레코드 0"},
        {"shx claims two billion records", "shx",
         [](std::string& b) { put_be32(b, 24, 0x7FFFFFFF); }, ""},
        {"part index outside the points", "shp", [](std::string& b) { put_le32(b, 152, 1000); },
         "SHP 레코드 0"},
        {"points count beyond the record", "shp",
         [](std::string& b) { put_le32(b, 148, 0x10000000); }, "SHP 레코드 0"},
        {"negative parts count", "shp", [](std::string& b) { put_le32(b, 144, 0xFFFFFFFF); },
         "SHP 레코드 0"},
        {"dbf header longer than the file", "dbf", [](std::string& b) { put_le16(b, 8, 60000); },
         ""},
        {"dbf claims two billion rows", "dbf", [](std::string& b) { put_le32(b, 4, 2000000000); },
         nullptr},
        {"NaN coordinate", "shp",
         [](std::string& b) {
             double nan = std::nan("");
             std::memcpy(b.data() + 156 + 16, &nan, 8);
         },
         "NaN"},
        {"infinite coordinate", "shp",
         [](std::string& b) {
             double inf = HUGE_VAL;
             std::memcpy(b.data() + 156 + 24, &inf, 8);
         },
         "NaN"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path shp = dir / "d.shp";
        write_shapefile(shp, one_square());
        fs::path target = shp;
        target.replace_extension(c.file);
        std::string bytes = slurp(target);
        c.change(bytes);
        spit(target, bytes);
        std::string err = convert_error(shp);
        if (c.expected) {
            EXPECT_NE(err.find(c.expected), std::string::npos) << c.name << ": " << err;
            EXPECT_FALSE(fs::exists(dir / "d.map")) << c.name;
        }
        for (auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(file_name(e.path()).find(".tmp"), std::string::npos) << c.name;
    }
}

TEST(BadInput, InvalidCp949BytesAreDroppedFromNames) {
    TempDir dir;
    ShapefileSpecimen s = one_square();
    // 0xFF is no lead byte, FE xx is the user-defined area, 0x80 stands alone.
    s.rows = {{to_cp949("강") + "\xff\xfe" + to_cp949("남") + "\x80" + to_cp949("똠") + "\xc9"}};
    write_shapefile(dir / "x.shp", s);
    auto r = polygon_boundary_and_centers({dir / "x.shp", 4326, "", "inside", "cp949"},
                                          [](LogLevel, const std::string&) {});
    EXPECT_EQ(r.centers[0].name, "강남똠");
}

namespace {

#ifndef _WIN32
// Runs the command line through sh with `prefix` (limits, another user).
int run_cli(const std::string& prefix, const std::string& args, std::string* err_out) {
    TempDir tmp;
    std::string cmd = prefix + " '" + path_text(binary_dir() / "tavro-shp") + "' " + args +
                      " >/dev/null 2>'" + path_text(tmp / "err") + "'";
    int status = std::system(("sh -c \"" + cmd + "\"").c_str());
    if (err_out) *err_out = slurp(tmp / "err");
    return WEXITSTATUS(status);
}

#endif

}  // namespace

TEST(BadInput, FullDiskKeepsTheOlderOutputs) {
#ifdef _WIN32
    GTEST_SKIP() << "a file size limit (ulimit) stands in for a full disk: POSIX only";
#else
    TempDir dir;
    // Enough polygons that the document outgrows a 64 KiB file size limit.
    ShapefileSpecimen s;
    s.fields = {{"NAME"}};
    for (int i = 0; i < 400; ++i) {
        s.records.push_back({square_cw(127.0 + i * 0.001, 37.5, 0.0005)});
        s.rows.push_back({"n"});
    }
    const fs::path shp = dir / "지도 & 구역.shp";
    write_shapefile(shp, s);
    spit(dir / "지도 & 구역.osm", "older osm");
    spit(dir / "지도 & 구역.map", "older map");
    std::string err;
    // A file size limit stands in for a full disk: writes past it fail.
    int code = run_cli("ulimit -f 64; trap '' XFSZ;",
                       "convert '" + path_text(shp) + "' --epsg 4326", &err);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_EQ(slurp(dir / "지도 & 구역.osm"), "older osm");
    EXPECT_EQ(slurp(dir / "지도 & 구역.map"), "older map");
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(file_name(e.path()).find(".tmp"), std::string::npos);
#endif
}

TEST(BadInput, ReadOnlyOutputFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "a folder's POSIX permissions: Windows folders have no such read-only mode";
#else
    TempDir dir;
    write_shapefile(dir / "ro.shp", one_square());
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // Root writes anywhere, so run as an unprivileged user there.
    std::string prefix =
        geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups" : "";
    // Told in Korean, naming the file, the system's own text after it: with
    // Osmosis the first file written is the GeoJSON, with the built-in
    // writer and a display zoom the tag mapping.
    struct Case {
        std::string args, file;
    };
    for (const Case& c : {Case{" --engine osmosis", "ro_polyline.geojson"},
                          Case{" --engine native --no-keep --min-zoom 9", "ro_tag-mapping.xml"}}) {
        std::string err;
        int code = run_cli(prefix,
                           "convert '" + path_text(dir / "ro.shp") + "' --epsg 4326" + c.args, &err);
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find("권한이 없어 열거나 쓸 수 없습니다: " + path_text(dir / c.file) +
                           " (Permission denied)"),
                  std::string::npos)
            << err;
    }
#endif
}

// merge-map into a folder that does not exist names that folder, in Korean,
// before the merge writes anything.
TEST(BadInput, MergeIntoAFolderThatDoesNotExist) {
#ifdef _WIN32
    GTEST_SKIP() << "runs the command line through sh";
#else
    TempDir dir;
    spit(dir / "a.osm", "<osm version=\"0.6\"><node id=\"1\" lat=\"37.5\" lon=\"127\"/></osm>");
    std::string err;
    const fs::path out = dir / "nowhere" / "merged.map";
    EXPECT_EQ(run_cli("", "merge-map '" + path_text(dir.path()) + "' --engine native --output '" +
                              path_text(out) + "'",
                      &err),
              1);
    EXPECT_NE(err.find("MAP 파일을 쓸 폴더가 없습니다: " + path_text(dir / "nowhere")),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("No such file"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
#endif
}

// Each command that writes one file where the user says is refused, before
// any work, when that place is a folder, is in a folder that does not exist
// or in one it cannot write to: a Korean message names the place, and no
// file appears beside the inputs or the output.
TEST(BadInput, OutputPlaceRefusedBeforeAnyWork) {
    TempDir dir;
    fs::create_directories(dir / "in");
    spit(dir / "in/a.osm",
         "<osm version=\"0.6\"><node id=\"1\" lat=\"37.5\" lon=\"127.0\"/>"
         "<node id=\"2\" lat=\"37.6\" lon=\"127.1\"/><way id=\"9\"><nd ref=\"1\"/>"
         "<nd ref=\"2\"/><tag k=\"highway\" v=\"path\"/></way></osm>");
    write_shapefile(dir / "in/a.shp", one_square());
    const std::string in = "'" + path_text(dir / "in") + "'";
    struct Command {
        const char* name;
        std::string args;  // the output path follows
        const char* ext;
        const char* what;
    };
    const Command commands[] = {
        {"merge", "merge " + in + " --output ", ".osm", "OSM 파일"},
        {"merge-map", "merge-map " + in + " --output ", ".map", "MAP 파일"},
        {"merge-map native", "merge-map " + in + " --engine native --output ", ".map", "MAP 파일"},
        {"one map", "convert " + in + " --epsg 4326 --engine native --one-map ", ".map",
         "MAP 파일"},
    };
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            names.push_back(path_text(e.path()));
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const Command& c : commands) {
        fs::create_directories(dir / "out" / (std::string("x") + c.ext));
        const std::vector<std::string> before = listing();
        struct Place {
            const char* case_name;
            fs::path output;
            std::string expected;
        };
        const Place places[] = {
            {"a folder", dir / "out" / (std::string("x") + c.ext),
             std::string(c.what) + " 경로가 폴더입니다. 파일 이름을 지정하세요: " +
                 path_text(dir / "out" / (std::string("x") + c.ext))},
            {"a missing folder", dir / "none" / (std::string("x") + c.ext),
             std::string(c.what) + "을 쓸 폴더가 없습니다: " + path_text(dir / "none")},
        };
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(c.name) + ", " + place.case_name);
            const ProcessResult r = run_tavro_shp(c.args + "'" + path_text(place.output) + "'");
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find(place.expected), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("[OK]"), std::string::npos) << r.out;
            EXPECT_EQ(listing(), before);
        }
#ifndef _WIN32
        SCOPED_TRACE(std::string(c.name) + ", a read-only folder");
        fs::create_directories(dir / "ro");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const std::vector<std::string> ro_before = listing();
        // Root writes anywhere, so run as an unprivileged user there.
        std::string err;
        const int code = run_cli(
            geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups" : "",
            c.args + "'" + path_text(dir / "ro" / (std::string("x") + c.ext)) + "'", &err);
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find(std::string(c.what) + "을 쓸 수 없는 폴더입니다(읽기 전용이거나 권한 없음): " +
                           path_text(dir / "ro")),
                  std::string::npos)
            << err;
        EXPECT_EQ(listing(), ro_before);
        fs::permissions(dir / "ro", fs::perms::owner_all);
        fs::remove_all(dir / "ro");
#endif
        fs::remove_all(dir / "out");
    }
}

TEST(BadInput, GigabyteAttributeValueIsRefusedWithoutReadingItAll) {
    TempDir dir;
    // 1 GiB of one attribute value, stored compressed so the test stays small.
    const fs::path huge = dir / "huge.osm.gz";
    {
        gzFile gz = gzopen(path_text(huge).c_str(), "wb1");
        gzputs(gz, "<osm version=\"0.6\"><node id=\"1\" lat=\"1\" lon=\"1\"><tag k=\"k\" v=\"");
        std::string chunk(1 << 20, 'a');
        for (int i = 0; i < 1024; ++i) gzwrite(gz, chunk.data(), unsigned(chunk.size()));
        gzputs(gz, "\"/></node></osm>");
        gzclose(gz);
    }
    spit(dir / "ok.osm", "<osm version=\"0.6\"><node id=\"7\" lat=\"2\" lon=\"3\"/></osm>");
    std::vector<std::string> log;
    BBox box = merge_osm_files_return_bbox({huge, dir / "ok.osm"}, dir / "out.osm", log_into(log));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("[ERROR] OSM 병합 실패(스킵): " + path_text(huge) + " / ", 0), 0u)
        << log[0];
    EXPECT_EQ(bbox_text(box), "(2.0, 3.0, 2.0, 3.0)");
    std::string out = slurp(dir / "out.osm");
    EXPECT_EQ(out.find("aaaa"), std::string::npos);
    EXPECT_NE(out.find("<node id=\"-1\" lat=\"2.00000000\""), std::string::npos);
}

// Levels in one map: a folder of provinces, districts and neighbourhoods made
// into one map under 표시 줌 자동, each file shown from its own zoom and the
// coarser names ahead of the finer ones, read back and drawn with the
// mapsforge reader and renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/core/run_job.hpp"
#include "app/core/run_settings.hpp"
#include "conversion/display_zoom.hpp"
#include "conversion/render_theme.hpp"
#include "map_reading.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

std::string map_bytes_without_date(const fs::path& map) {
    std::string b = slurp(map);
    constexpr size_t DATE_AT = 20 + 4 + 4 + 8;  // magic, header size, version, file size
    if (b.size() >= DATE_AT + 8) b.replace(DATE_AT, 8, 8, '\0');
    return b;
}

// Converts `folder` into the one map `map` with the built-in writer.
std::vector<std::string> convert_into_one_map(const fs::path& folder, const fs::path& map,
                                              const std::string& min_zoom, bool keep) {
    RawRunInput raw;
    raw.folder = path_text(folder);
    raw.epsg = "auto";
    raw.encoding = "auto";
    raw.name_field_auto = true;
    raw.keep_intermediate = keep;
    raw.min_zoom = min_zoom;
    raw.engine = "native";
    raw.one_map = path_text(map);
    RecordingSink sink;
    const JobOutcome outcome = run_shp_job(make_run_settings(raw), build_environment(), sink);
    EXPECT_TRUE(outcome.ok) << ::testing::PrintToString(sink.messages());
    return sink.logs();
}

size_t count_lines(const std::vector<std::string>& logs, const std::string& prefix) {
    return size_t(std::count_if(logs.begin(), logs.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::set<std::string> joined(std::initializer_list<const std::vector<std::string>*> lists) {
    std::set<std::string> out;
    for (const auto* l : lists) out.insert(l->begin(), l->end());
    return out;
}

}  // namespace

// The three levels under 자동: each file its own zoom, logged per file; the
// reader finds only provinces at 5-7, the districts from 8, the
// neighbourhoods from 11; drawn with the written theme at 5, 8 and 11 no
// name is hidden by a finer level's, and every province reads at 8 and 11.
TEST(OneMapLevels, EachFileFromItsOwnZoomCoarserNamesFirst) {
    TempDir dir;
    const AdminLevelNames names = write_admin_levels(dir / "in");
    const fs::path map = dir / "korea.map";
    const std::vector<std::string> logs = convert_into_one_map(dir / "in", map, "auto", false);
    for (const char* line : {"[AUTO] 표시 줌: 5 (ctprvn.shp)", "[AUTO] 표시 줌: 8 (sig.shp)",
                             "[AUTO] 표시 줌: 11 (emd.shp)"})
        EXPECT_EQ(count_lines(logs, line), 1u) << line << ::testing::PrintToString(logs);
    EXPECT_EQ(count_lines(logs, "[AUTO] 표시 줌: "), 3u);
    EXPECT_EQ(count_lines(logs, "[AUTO] name 컬럼: "), 3u);
    EXPECT_EQ(slurp(render_theme_path(map)), render_theme_text(std::vector<int>{5, 8, 11}));
    EXPECT_FALSE(fs::exists(tag_mapping_path(map)));  // an intermediate

    // The same map when each file's split is held whole (중간파일 유지), with
    // its tag mapping; the files' own documents are those of a run without
    // 지도 1개로.
    const fs::path kept_map = dir / "kept.map";
    convert_into_one_map(dir / "in", kept_map, "auto", true);
    EXPECT_TRUE(map_bytes_without_date(kept_map) == map_bytes_without_date(map));
    EXPECT_EQ(slurp(tag_mapping_path(kept_map)), tag_mapping_text(std::vector<int>{5, 8, 11}));
    EXPECT_EQ(slurp(dir / "in/sig.osm").find(LEVEL_KEY), std::string::npos);

    if (!map_reader_available()) GTEST_SKIP() << "mapsforge reader or javac not installed";
    std::string problems;
    const auto by_zoom = map_names_by_zoom(map, 4, 12, problems);
    EXPECT_EQ(problems, "");
    const std::set<std::string> provinces = joined({&names.provinces});
    const std::set<std::string> to_districts = joined({&names.provinces, &names.districts});
    const std::set<std::string> all =
        joined({&names.provinces, &names.districts, &names.neighbourhoods});
    const std::map<int, std::set<std::string>> expected = {
        {4, {}},           {5, provinces},     {6, provinces},  {7, provinces},
        {8, to_districts}, {9, to_districts},  {10, to_districts}, {11, all},
        {12, all}};
    for (const auto& [zoom, wanted] : expected) {
        SCOPED_TRACE(zoom);
        ASSERT_TRUE(by_zoom.count(zoom));
        EXPECT_EQ(by_zoom.at(zoom).size(), wanted.size());
        EXPECT_TRUE(by_zoom.at(zoom) == wanted);
    }

    if (!map_renderer_available()) GTEST_SKIP() << "mapsforge renderer not installed";
    auto level_of = [&](const std::string& name) {
        for (const auto* l : {&names.provinces, &names.districts, &names.neighbourhoods})
            if (std::find(l->begin(), l->end(), name) != l->end())
                return int(l == &names.provinces ? 0 : l == &names.districts ? 1 : 2);
        return -1;
    };
    for (int zoom : {5, 8, 11}) {
        SCOPED_TRACE(zoom);
        const std::vector<DrawnLabel> drawn =
            drawn_labels(map, render_theme_path(map), zoom, problems);
        EXPECT_EQ(problems, "");
        const int finest = zoom < 8 ? 0 : zoom < 11 ? 1 : 2;
        std::vector<int> shown(3), hidden(3);
        for (const DrawnLabel& l : drawn) {
            const int level = level_of(l.text);
            ASSERT_GE(level, 0) << l.text;
            EXPECT_LE(level, finest) << l.text;
            (l.shown ? shown : hidden)[size_t(level)]++;
            // A name gives way only to one of its own level or a coarser one.
            if (!l.shown) {
                EXPECT_LE(level_of(l.hidden_by), level) << l.text << " under " << l.hidden_by;
            }
        }
        for (int level = 0; level <= finest; ++level) EXPECT_GT(shown[size_t(level)], 0) << level;
        if (zoom >= 8) {
            // Apart enough from 8 on, no province gives way at all.
            EXPECT_EQ(shown[0], 4);
            // The finer names crowd: some of them are hidden.
            EXPECT_GT(hidden[size_t(finest)], 0);
        }
    }
}

// A number for 표시 줌 applies to every file, and 기본 keeps the
// map-writer's own mapping: the one map's files and log are as before
// levels.
TEST(OneMapLevels, NumberOrDefaultZoomIsOneForAllFiles) {
    TempDir dir;
    write_admin_levels(dir / "in");
    const fs::path map = dir / "korea.map";
    std::vector<std::string> logs = convert_into_one_map(dir / "in", map, "8", true);
    EXPECT_EQ(count_lines(logs, "[AUTO] 표시 줌"), 0u);
    EXPECT_EQ(slurp(tag_mapping_path(map)), tag_mapping_text(8));
    EXPECT_EQ(slurp(render_theme_path(map)), render_theme_text(8));
    fs::remove(tag_mapping_path(map));
    fs::remove(render_theme_path(map));
    logs = convert_into_one_map(dir / "in", map, "default", true);
    EXPECT_EQ(count_lines(logs, "[AUTO] 표시 줌"), 0u);
    EXPECT_FALSE(fs::exists(tag_mapping_path(map)));
    EXPECT_FALSE(fs::exists(render_theme_path(map)));
}

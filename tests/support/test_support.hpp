// Helpers for tests: shapefile fixtures written with
// shapelib, a sink that records every message, and paths of the build.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/core/job_sink.hpp"
#include "conversion/common.hpp"
#include "conversion/map_build.hpp"
#include "platform/process.hpp"
#include "platform/run_environment.hpp"
#include "support/temp_files.hpp"

namespace tavro::test {

// A ring as x, y pairs in file order.
using Ring = std::vector<std::pair<double, double>>;
// A record's parts; an empty list writes a null shape.
using Record = std::vector<Ring>;

enum class FieldKind { Text, Integer, Decimal, Date, Logical };
struct Field {
    std::string name;
    FieldKind kind = FieldKind::Text;
    int width = 50;
    int decimals = 0;
};

struct ShapefileSpecimen {
    int shape_type = 5;  // 5 Polygon, 15 PolygonZ, 25 PolygonM, 1 Point, 3 Arc
    std::vector<Record> records;
    std::vector<Field> fields;                   // empty: no .dbf at all when write_dbf is false
    std::vector<std::vector<std::string>> rows;  // raw bytes per field (already encoded)
    bool write_dbf = true;
};

// Writes path (.shp/.shx/.dbf) with shapelib.
void write_shapefile(const fs::path& shp_path, const ShapefileSpecimen& s);

// Clockwise square (an outer ring in shapefile order) with lower-left corner
// (x, y) and side `size`, closed.
Ring square_cw(double x, double y, double size);
// Counter-clockwise square (a hole), closed.
Ring square_ccw(double x, double y, double size);

// A made-up district layer in EPSG:5186 over Seoul: the 25 district names
// (CP949, column SGG_NM, code column SGG_CD first) on a 5 x 5 grid of
// irregular cells about `cell_m` metres wide that share their edges, as
// real district boundaries do. Not real boundaries: a fixture of the right
// size and shape.
void write_seoul_districts(const fs::path& shp_path, double cell_m = 6000);

// Three administrative levels of a made-up country in WGS 84 with UTF-8
// names (.prj and .cpg beside each), nested as real ones are: `ctprvn.shp`
// 2 x 2 provinces (CTP_KOR_NM, e.g. "강원도", about 55 km, `auto` zoom 5),
// `sig.shp` 8 x 8 districts in each (SIG_KOR_NM, "강원7군", about 7 km,
// zoom 8) and `emd.shp` 8 x 8 neighbourhoods in each of the 4 districts
// around each province's middle (EMD_KOR_NM, "강원7-3동", about 870 m,
// zoom 11), so that the names of the three levels meet there. Each file
// has a code column first (2, 5 and 8 digits, distinct across the levels).
// Returns the names of each level, coarsest first.
struct AdminLevelNames {
    std::vector<std::string> provinces, districts, neighbourhoods;
};
AdminLevelNames write_admin_levels(const fs::path& folder);

// A folder of Korean district files as the agencies ship them, each naming
// its polygons in a column of its own (CP949, degrees near Seoul, no .prj):
// LARD_ADM_SECT_SGG_11 (SGG_NM, NSDI), TL_SCCO_EMD (EMD_KOR_NM, its code
// EMD_CD first) and TL_SCCO_SIG (SIG_KOR_NM, road-address files).
void write_mixed_district_folder(const fs::path& folder);

// `cols` x `rows` parcels of 30 m in EPSG:5186 from (x, y), every fifth with
// a hole, named "{prefix}{i}" in CP949 (column NAME).
void write_parcel_block(const fs::path& shp, double x0, double y0, int cols, int rows,
                        const std::string& prefix);

// Text converted from UTF-8 to CP949 (Windows code page 949).
std::string to_cp949(const std::string& utf8);

// Log lines as the user reads them, prefix and text.
std::vector<std::string> texts(const std::vector<LogLine>& lines);
// A log that keeps each line as the user reads it in `lines` (from one
// thread at a time).
LogFn log_into(std::vector<std::string>& lines);

// Every message a job sent, as "kind:args" lines such as "log:[OK] ..." (a log
// line as the user reads it),
// "progress:1/3", "buttons:false", "done:완료|message",
// "done-warning:title|message".
class RecordingSink : public JobSink {
public:
    std::vector<std::string> messages() const;
    std::vector<std::string> logs() const;

protected:
    void take(JobMessage m) override;

private:
    mutable std::mutex mu_;
    std::vector<std::string> messages_;
};

// The project's own folders and programs.
fs::path source_dir();
fs::path binary_dir();
// The command-line program of this build (tavro-shp, or tavro-shp.exe).
fs::path tavro_shp_exe();
// A command's words as a POSIX shell splits them: blanks separate, 'single'
// quotes keep everything, "double" quotes and a backslash keep blanks.
std::vector<std::string> shell_words(const std::string& text);
// Runs tavro-shp with `args` (written as shell words, without redirection)
// through the program's own process API, so the same test runs on Linux
// and Windows: its exit code, standard output and standard error.
ProcessResult run_tavro_shp(const std::string& args);
fs::path shared_data();
// True when the external test suites are there (a clone outside the
// workspace has none).
bool have_shared_data();

// Skips the calling test, naming the missing folder, when the external test
// suites are not there.
#define TAVRO_REQUIRE_SHARED_DATA()                                                        \
    do {                                                                                   \
        if (!::tavro::test::have_shared_data())                                            \
            GTEST_SKIP() << "external test suites not found: "                             \
                         << ::tavro::path_text(::tavro::test::shared_data());              \
    } while (0)
// The run environment of the built programs (finds the project's launcher).
RunEnvironment build_environment();

// True on Windows when `env` has no Osmosis launcher: Osmosis runs on Java,
// which a Windows test machine need not have. Elsewhere always false, so a
// missing Osmosis fails the tests that need it.
bool osmosis_missing_on_windows(const RunEnvironment& env);

// The engine of a test that converts but is not about Osmosis: Osmosis, as
// a user's run has by default, or the built-in writer on Windows without
// Osmosis.
MapEngine test_engine();

// Skips the calling test on Windows without Osmosis, saying so; elsewhere
// fails it when `env` has no launcher.
#define TAVRO_REQUIRE_OSMOSIS(env)                                                         \
    do {                                                                                   \
        if (::tavro::test::osmosis_missing_on_windows(env))                                \
            GTEST_SKIP() << "needs Osmosis, and Osmosis (Java) is not installed for "      \
                            "Windows here";                                                \
        ASSERT_FALSE((env).OSMOSIS_BAT.empty()) << "no Osmosis launcher";                  \
    } while (0)

// Java class paths of Debian's mapsforge jars: the map reader, and the reader
// with the AWT renderer and its themes; empty when a jar is missing.
std::string mapsforge_reader_classpath();
std::string mapsforge_renderer_classpath();

// The distinct names of the place=locality points the mapsforge reader
// finds over a map's box at each zoom zmin..zmax
// (tests/tools/MapZoomCheck.java); a zoom the reader did not report is
// missing, and anything else it printed is in `problems`.
std::map<int, std::set<std::string>> map_names_by_zoom(const fs::path& map, int zmin, int zmax,
                                                       std::string& problems);

// The names the mapsforge renderer draws with `theme` over a map's box at
// `zoom`, as a map application's label layer shows them
// (tests/tools/MapLabelCheck.java): each shown, or hidden by the shown name
// `hidden_by` it collides with. `png`, when given, gets the picture;
// anything else the renderer printed is in `problems`.
struct DrawnLabel {
    bool shown = false;
    int priority = 0;
    std::string text, hidden_by;
};
std::vector<DrawnLabel> drawn_labels(const fs::path& map, const fs::path& theme, int zoom,
                                     std::string& problems, const fs::path& png = {});

}  // namespace tavro::test

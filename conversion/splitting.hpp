// Splitting polygons into boundary lines and one named label point each,
// both in WGS 84 longitude and latitude.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "conversion/crs.hpp"
#include "conversion/geojson.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/transform.hpp"

namespace tavro {

// Name of the geometry engine and whether it is usable.
std::string geometry_engine_name();
bool geometry_engine_available();

struct SplitResult {
    LineCollection lines;
    std::vector<CenterPoint> centers;
    // Name values from which undecodable bytes were dropped, and how many of
    // those decode cleanly in the other encoding (UTF-8 for cp949 and back).
    size_t undecodable_names = 0;
    size_t clean_in_other_encoding = 0;
    // Records with a null shape left out (SplitSettings::skip_null).
    size_t null_shapes = 0;
    // Name values from which characters XML cannot hold were dropped, and
    // the first such record.
    size_t xml_unsafe_names = 0;
    int first_xml_unsafe_record = -1;
    // Vertices outside SplitSettings::area, and the first of them: its
    // record and where it lies.
    size_t outside_vertices = 0;
    int first_outside_record = -1;
    double first_outside_lat = 0, first_outside_lon = 0;
};

// The warnings "XML에 쓸 수 없는 문자를 뺀 이름 ..." and "좌표계 범위 밖의
// 꼭짓점 ..." for a split that found such names or vertices; empty otherwise.
std::string xml_unsafe_names_warning(const SplitResult& r, const fs::path& shp_path);
std::string outside_vertices_warning(const SplitResult& r, const fs::path& shp_path);

// The other encoding a table may have been written in: "utf-8" for cp949,
// "cp949" for utf-8, empty for any other.
std::string other_encoding(const std::string& encoding);

// The warning "DBF 디코딩: ..." for a split that dropped bytes from name values,
// with a hint when every such value reads cleanly in the other encoding;
// empty when nothing was dropped.
std::string decoding_warning(const SplitResult& r, const std::string& encoding);

struct SplitSettings {
    fs::path shp_path;
    int src_epsg = DEFAULT_EPSG;
    std::string name_field;
    std::string center_method = "inside";
    std::string dbf_encoding = DEFAULT_DBF_ENCODING;
    // Where PROJ finds its data; empty for PROJ's own default places.
    fs::path proj_data_dir = {};
    // The shapefile's bytes, when it is read from memory rather than from
    // shp_path's files.
    const ShapefileBytes* bytes = nullptr;
    // Leave records with a null shape out of both lists (with a [WARN] line
    // that counts them) instead of failing on the first.
    bool skip_null = false;
    // When set, the vertices outside this area (the coordinate system's) are
    // counted and logged: a stray vertex makes a map of half the world.
    std::optional<AreaOfUse> area = {};
    // When set and raised, the split stops soon and throws SplitCancelled
    // (a preview that a newer request replaced).
    const std::atomic<bool>* cancel = nullptr;
};

class SplitCancelled : public Error {
public:
    SplitCancelled() : Error("cancelled") {}
};

// Splits every record of the shapefile into its boundary lines and one
// named label point, both in WGS 84 longitude/latitude, in record order.
// Logs a start line and a closing count through `log_fn`. Throws Error with
// NO_DBF_COLUMNS_MESSAGE, PROJ's text for an unknown EPSG code (before the
// first log line), the reader's text, or a record's geometry failure; no
// partial result. Called by process_one_shp; safe on any thread.
SplitResult polygon_boundary_and_centers(const SplitSettings& s, const LogFn& log_fn);

// The same with a transformer from s.src_epsg to EPSG:4326 that the caller
// keeps across calls; it serves the records split on the calling thread.
SplitResult polygon_boundary_and_centers(const SplitSettings& s, Transformer& to_wgs84,
                                         const LogFn& log_fn);

// The same split handed to `take` range by range, in record order, each
// range's lines and points freed once it returns: a caller that keeps little
// of them holds one range of records at a time. Logs and fails as
// polygon_boundary_and_centers(); the result holds only the counts (null
// shapes, names), no lines or points.
using SplitTake = std::function<void(SplitResult& part)>;
SplitResult split_in_ranges(const SplitSettings& s, const LogFn& log_fn, const SplitTake& take);

inline constexpr const char* NO_DBF_COLUMNS_MESSAGE =
    "DBF 컬럼이 없습니다. name 컬럼 선택이 불가능합니다.";
inline constexpr const char* NO_NAME = "(no_name)";
// The line that follows a null-shape failure.
inline constexpr const char* SKIP_NULL_HINT =
    "빈 도형을 건너뛰고 변환하려면 --skip-null 옵션(창에서는 '빈 도형 건너뛰기')을 켜세요.";
// "[WARN] 빈 도형 3개를 건너뜀: a.shp"
LogLine skipped_null_line(size_t count, const fs::path& shp_path);

}  // namespace tavro

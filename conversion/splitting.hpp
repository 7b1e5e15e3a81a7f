// Splitting polygons into boundary lines and one named label point each,
// both in WGS 84 longitude and latitude.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "conversion/geojson.hpp"

namespace tavro {

// A coordinate transformation between two EPSG systems, x/easting first on
// both sides. Not shared between threads.
class Transformer {
public:
    Transformer(int src_epsg, int dst_epsg);
    ~Transformer();
    Transformer(const Transformer&) = delete;
    Transformer& operator=(const Transformer&) = delete;
    // Transforms `n` interleaved x, y pairs in place. A position that cannot
    // be converted becomes a pair of infinite values.
    void transform(double* xy, size_t n);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<Transformer> build_transformer(int src_epsg, int dst_epsg);

// Name of the geometry engine and whether it is usable.
std::string geometry_engine_name();
bool geometry_engine_available();

struct SplitResult {
    LineCollection lines;
    std::vector<CenterPoint> centers;
};

struct SplitSettings {
    fs::path shp_path;
    int src_epsg = DEFAULT_EPSG;
    std::string name_field;
    std::string center_method = "inside";
    std::string dbf_encoding = DEFAULT_DBF_ENCODING;
};

SplitResult polygon_boundary_and_centers(const SplitSettings& s, const LogFn& log_fn);

inline constexpr const char* NO_DBF_COLUMNS_MESSAGE =
    "DBF 컬럼이 없습니다. name 컬럼 선택이 불가능합니다.";
inline constexpr const char* NO_NAME = "(no_name)";

}  // namespace tavro

// What a shapefile says about its coordinate system: the EPSG code of its
// .prj, and where an EPSG system is meant to be used.
#pragma once

#include <optional>
#include <string>

#include "conversion/common.hpp"

namespace tavro {

// The EPSG setting that means "as each file's .prj says, else DEFAULT_EPSG".
inline constexpr int AUTO_EPSG = 0;

// The lowest proj_identify() confidence taken as a match.
inline constexpr int PRJ_MIN_CONFIDENCE = 70;

// The EPSG code of a coordinate system given as WKT (OGC or ESRI flavour),
// or none when PROJ cannot read it or names no EPSG system with confidence
// PRJ_MIN_CONFIDENCE or more. GCS_WGS_1984 counts as 4326.
std::optional<int> identify_prj_epsg(const std::string& wkt);

// The shapefile's .prj beside it (extension in either letter case), or an
// empty path when there is none.
fs::path prj_path_for(const fs::path& shp_path);

// identify_prj_epsg() of the shapefile's .prj; none without a .prj or when
// it cannot be read.
std::optional<int> identify_shp_epsg(const fs::path& shp_path);

// Where an EPSG system is meant to be used: PROJ's name for the area and its
// box in degrees (west may exceed east across the antimeridian).
struct AreaOfUse {
    std::string name;
    double west = 0, south = 0, east = 0, north = 0;
    // True when lon, lat lies in the box.
    bool contains(double lon, double lat) const;
};

// The area of use of EPSG:`epsg`, or none when PROJ does not know the code
// or gives no area. Safe to call from any thread.
std::optional<AreaOfUse> area_of_use(int epsg);

// True when every bound is finite, latitudes lie in -90..90 and longitudes
// in -180..180.
bool is_lonlat_box(const BBox& box);

}  // namespace tavro

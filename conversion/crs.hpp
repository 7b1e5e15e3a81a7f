// What a shapefile says about its coordinate system: the EPSG code of its
// .prj, and where an EPSG system is meant to be used.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "conversion/common.hpp"

namespace tavro {

// The EPSG setting that means "as each file's .prj says, else DEFAULT_EPSG".
inline constexpr int AUTO_EPSG = 0;

// The lowest proj_identify() confidence taken as a match.
inline constexpr int PRJ_MIN_CONFIDENCE = 70;

// The Korean systems a .prj is matched against by its parameters when PROJ
// cannot name it: the belts (Korean 1985, Korea 2000, 2010), the unified
// systems, the UTM zones over Korea and the geographic systems. Their
// parameters are read from PROJ's own EPSG definitions. The conversion, the
// window's pickers and the preview all detect through this table.
inline constexpr std::array<int, 24> KOREAN_EPSG = {
    2096, 2097, 2098, 5173, 5174, 5175, 5176, 5177,  5178,  5179, 5180, 5181,
    5182, 5183, 5184, 5185, 5186, 5187, 5188, 32651, 32652, 4326, 4737, 4162};

// The short Korean name of a system of KOREAN_EPSG, as the window lists
// it: "중부원점(GRS80)" for 5186, "UTM-K(GRS80)" for 5179; empty for others.
std::string korean_epsg_name(int epsg);

// True for the Korean belt and unified systems (2096-2098, 5173-5188),
// which Korean agencies use for the whole country, beyond their belt.
bool is_korean_national_grid(int epsg);

// South Korea as a whole, land and sea: the area checked for the Korean
// belt and unified systems, and the range of degrees read as Korean.
inline constexpr double KOREA_WEST = 124, KOREA_SOUTH = 33, KOREA_EAST = 132, KOREA_NORTH = 39;

// How the coordinate system of a shapefile was found.
enum class CrsSource {
    Prj,            // PROJ named the .prj's system
    PrjParameters,  // the .prj's projection matched a Korean system
    Extent,         // no usable .prj: the coordinates fit only one system
};

struct CrsMatch {
    int epsg = 0;
    CrsSource source = CrsSource::Prj;
    bool operator==(const CrsMatch&) const = default;
};

// The EPSG code of a coordinate system given as WKT (OGC or ESRI flavour):
// proj_identify() first (a match of confidence PRJ_MIN_CONFIDENCE or more,
// GCS_WGS_1984 counting as 4326), else the Korean system of KOREAN_EPSG
// whose projection method, origin, scale factor, false easting and
// northing and ellipsoid all agree. None when PROJ cannot read the text or
// nothing agrees. A match on a datum that is only "not specified (based on
// an ellipsoid)" gives way to the table's system, whose datum carries the
// published shift to WGS 84.
std::optional<CrsMatch> identify_prj(const std::string& wkt);
// identify_prj(wkt)'s code.
std::optional<int> identify_prj_epsg(const std::string& wkt);

// The system whose range alone explains a box of coordinates (x, y as the
// file stores them): degrees inside Korea give 4326, metres that fall in
// Korea only under the unified system give 5179. None otherwise (the belts
// cannot be told apart by their numbers).
std::optional<int> guess_epsg_from_extent(double min_x, double min_y, double max_x, double max_y);
// True when the box's corners, read in EPSG:`epsg`, all fall inside Korea.
bool extent_in_korea(int epsg, double min_x, double min_y, double max_x, double max_y);

// The shapefile's .prj beside it (extension in either letter case), or an
// empty path when there is none.
fs::path prj_path_for(const fs::path& shp_path);

// identify_prj_epsg() of the shapefile's .prj; none without a .prj or when
// it cannot be read.
std::optional<int> identify_shp_epsg(const fs::path& shp_path);

// What a shapefile says about its system: its .prj (named or matched), else
// the range of its coordinates (guess_epsg_from_extent over the .shp
// header's box). `has_prj` tells a .prj that matched nothing from none.
struct ShpCrs {
    std::optional<CrsMatch> match;
    bool has_prj = false;
    std::optional<int> prj_epsg() const {
        if (match && match->source != CrsSource::Extent) return match->epsg;
        return std::nullopt;
    }
};
ShpCrs detect_shp_crs(const fs::path& shp_path);

// Where an EPSG system is meant to be used: PROJ's name for the area and its
// box in degrees (west may exceed east across the antimeridian).
struct AreaOfUse {
    std::string name;
    double west = 0, south = 0, east = 0, north = 0;
    // True when lon, lat lies in the box.
    bool contains(double lon, double lat) const;
};

// The area in which EPSG:`epsg` is checked: South Korea as a whole for the
// Korean belt and unified systems, else PROJ's area of use. None when PROJ
// does not know the code or gives no area. Safe to call from any thread.
std::optional<AreaOfUse> area_of_use(int epsg);

// True when every bound is finite, latitudes lie in -90..90 and longitudes
// in -180..180.
bool is_lonlat_box(const BBox& box);
// What a box no map can hold is told with; a conversion adds its EPSG code,
// a merge the box.
inline constexpr const char* LONLAT_RANGE_MESSAGE = "좌표가 위경도 범위를 벗어났습니다: ";
// Throws Error(LONLAT_RANGE_MESSAGE + the box) unless is_lonlat_box(box).
void check_map_box(const BBox& box);

}  // namespace tavro

/*
 * Checks how a coordinate system is recognised from .prj text and where on the earth such a system
 * applies. One table of texts drives the identification test, and two of its rows are written to
 * disk again for the test that finds a .prj beside a shapefile. The remaining tests ask for a
 * system's area of use and probe it with points inside and outside. A text, file or code that
 * leads to no system gives an empty optional.
 */
#include "conversion/crs.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// .prj texts as Korean data providers and desktop GIS write them.
struct PrjCase {
    const char* what;
    const char* wkt;
    // Empty when the text must not be matched to a registered system.
    std::optional<int> epsg;
};

// Rows are also used by position: index 1 (EPSG:5186) and index 5 (EPSG:4326) are written to files
// further down, so a row inserted before them shifts those tests to other systems.
const PrjCase PRJ_CASES[] = {
    {"ESRI Korean 1985 Modified Central Belt (Bessel TM, lon0 127.00289)",
     R"(PROJCS["Korean_1985_Modified_Korea_Central_Belt",GEOGCS["GCS_Korean_Datum_1985",DATUM["D_Korean_Datum_1985",SPHEROID["Bessel_1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",500000.0],PARAMETER["Central_Meridian",127.0028902777778],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])",
     5174},
    {"ESRI Korea 2000 Central Belt 2010",
     R"(PROJCS["Korea_2000_Korea_Central_Belt_2010",GEOGCS["GCS_Korea_2000",DATUM["D_Korea_2000",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",600000.0],PARAMETER["Central_Meridian",127.0],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])",
     5186},
    {"OGC UTM-K with its EPSG authority and north/east axes",
     R"(PROJCS["Korea 2000 / Unified CS",GEOGCS["Korea 2000",DATUM["Geocentric_datum_of_Korea",SPHEROID["GRS 1980",6378137,298.257222101,AUTHORITY["EPSG","7019"]],TOWGS84[0,0,0,0,0,0,0],AUTHORITY["EPSG","6737"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4737"]],PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",38],PARAMETER["central_meridian",127.5],PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",1000000],PARAMETER["false_northing",2000000],UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Northing",NORTH],AXIS["Easting",EAST],AUTHORITY["EPSG","5179"]])",
     5179},
    {"OGC UTM-K naming its EPSG code without axes (east, north)",
     R"(PROJCS["Korea 2000 / Unified CS",GEOGCS["Korea 2000",DATUM["Geocentric_datum_of_Korea",SPHEROID["GRS 1980",6378137,298.257222101]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",38],PARAMETER["central_meridian",127.5],PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",1000000],PARAMETER["false_northing",2000000],UNIT["metre",1],AUTHORITY["EPSG","5179"]])",
     5179},
    {"ESRI UTM-K without authority",
     R"(PROJCS["Korea_2000_Korea_Unified_Coordinate_System",GEOGCS["GCS_Korea_2000",DATUM["D_Korea_2000",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",1000000.0],PARAMETER["False_Northing",2000000.0],PARAMETER["Central_Meridian",127.5],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])",
     5179},
    {"ESRI GCS_WGS_1984",
     R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])",
     4326},
    {"a transverse Mercator of no registered system",
     R"(PROJCS["Custom_Site_Grid",GEOGCS["GCS_Custom",DATUM["D_Custom",SPHEROID["Custom_Spheroid",6370000.0,300.0]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",12345.0],PARAMETER["False_Northing",67890.0],PARAMETER["Central_Meridian",101.25],PARAMETER["Scale_Factor",0.99],PARAMETER["Latitude_Of_Origin",11.0],UNIT["Meter",1.0]])",
     std::nullopt},
    {"not WKT at all", "hello", std::nullopt},
    {"empty", "  \n", std::nullopt},
};

}  // namespace

TEST(Crs, IdentifiesRealWorldPrjTexts) {
    for (const PrjCase& c : PRJ_CASES) {
        std::optional<int> got = identify_prj_epsg(c.wkt);
        EXPECT_EQ(got, c.epsg) << c.what;
    }
}

TEST(Crs, ReadsThePrjBesideTheShapefileWhateverItsCase) {
    TempDir dir;
    // The three leading bytes are the UTF-8 byte-order mark; neither they nor the trailing line
    // end may spoil the recognition.
    spit(dir / "a.prj", "\xEF\xBB\xBF" + std::string(PRJ_CASES[1].wkt) + "\r\n");
    // On a file system that tells case apart, b.PRJ is found only if the lookup tries more than
    // the lower-case ending.
    spit(dir / "b.PRJ", PRJ_CASES[5].wkt);
    EXPECT_EQ(identify_shp_epsg(dir / "a.shp"), 5186);  // byte-order mark and CR LF
    EXPECT_EQ(identify_shp_epsg(dir / "b.shp"), 4326);
    EXPECT_EQ(identify_shp_epsg(dir / "none.shp"), std::nullopt);
}

TEST(Crs, AreaOfUseOfKoreanSystems) {
    auto utmk = area_of_use(5179);
    // The assertion ends the test here if the optional is empty, before the lines below
    // dereference it.
    ASSERT_TRUE(utmk);
    EXPECT_FALSE(utmk->name.empty());
    // contains takes longitude first and latitude second, the reverse of the order used for
    // bounding boxes.
    EXPECT_TRUE(utmk->contains(126.978, 37.566));   // Seoul
    EXPECT_TRUE(utmk->contains(126.53, 33.5));      // Jeju
    EXPECT_FALSE(utmk->contains(131.9, 43.1));      // Vladivostok

    // The central belt: where WGS 84 degrees read as its metres land.
    auto central = area_of_use(5186);
    ASSERT_TRUE(central);
    EXPECT_TRUE(central->contains(126.978, 37.566));
    // Degrees such as (127, 37) taken as metres lie about 200 km west and 600 km south of the
    // belt's origin at 127 E, 38 N, because of its false easting and northing. 600 km is some 5.4
    // degrees, hence a latitude near 32.6.
    EXPECT_FALSE(central->contains(124.87, 32.57));

    auto wgs84 = area_of_use(4326);
    ASSERT_TRUE(wgs84);
    EXPECT_TRUE(wgs84->contains(-179.9, -89.9));
    EXPECT_TRUE(wgs84->contains(179.9, 89.9));

    // An unknown code gives an empty result instead of an exception.
    EXPECT_EQ(area_of_use(999999), std::nullopt);
    EXPECT_EQ(area_of_use(0), std::nullopt);
}

TEST(Crs, AreaAcrossTheAntimeridian) {
    // The numbers are west, south, east, north. West 170 being greater than east -170 marks a box
    // that crosses 180 degrees, so a longitude counts when it is at least 170 or at most -170: 175
    // and -175 pass, 0 does not. Latitude 20 fails against the north bound 10.
    AreaOfUse a{"x", 170, -10, -170, 10};
    EXPECT_TRUE(a.contains(175, 0));
    EXPECT_TRUE(a.contains(-175, 0));
    EXPECT_FALSE(a.contains(0, 0));
    EXPECT_FALSE(a.contains(175, 20));
}

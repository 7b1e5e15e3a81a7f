/*
 * Checks how a shapefile's coordinate system is recognised: from the text of its .prj, by the
 * projection parameters in that text, or from the range of the coordinates when no .prj helps. The
 * first tests feed texts and codes straight to the lookup functions. The KoreanSystems tests make
 * a round trip instead: a helper writes one small square around a known WGS 84 place in a chosen
 * system, the settings and splitting steps convert it back, and the label must land within five
 * metres of the start. A wrongly recognised system thus shows as a displaced label. The log notes
 * are compared word for word, so rewording a message breaks these tests.
 */
#include "conversion/crs.hpp"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <tuple>

#include "conversion/file_settings.hpp"
#include "conversion/splitting.hpp"
#include "conversion/transform.hpp"
#include "support/test_support.hpp"

using namespace tavro;
using namespace tavro::test;

namespace {

// .prj texts as Korean data providers and desktop GIS write them.
struct PrjCase {
    const char* what;
    const char* wkt;
    // The code that must be found; nullopt means that identification must give up rather than
    // return a near match.
    std::optional<int> epsg;
};

// The shapefile test below picks rows 1 (EPSG:5186) and 5 (EPSG:4326) by index, so new rows belong
// at the end, or those indices must move with them.
const PrjCase PRJ_CASES[] =
    {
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
         R"(PROJCS["Korea_2000_Korea_Unified_Coordinate_System",GEOGCS["GCS_Korea_2000",DATUM["D_Korea_2000",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",1000000.0],PARAMETER["False_Northing",2000000.0],PARAMETER["Central_Meridian",127.5],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])", 5179},
        {"ESRI GCS_WGS_1984",
         R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])",
         4326},
        {"a transverse Mercator of no registered system",
         R"(PROJCS["Custom_Site_Grid",GEOGCS["GCS_Custom",DATUM["D_Custom",SPHEROID["Custom_Spheroid",6370000.0,300.0]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",12345.0],PARAMETER["False_Northing",67890.0],PARAMETER["Central_Meridian",101.25],PARAMETER["Scale_Factor",0.99],PARAMETER["Latitude_Of_Origin",11.0],UNIT["Meter",1.0]])",
         std::nullopt},
        {"not WKT at all", "hello", std::nullopt},
        {"empty", "  \n", std::nullopt},
};

// A PROJ context of the test's own, quiet.
class QuietContext {
public:
    QuietContext() : ctx_(proj_context_create()) { proj_log_level(ctx_, PJ_LOG_NONE); }
    // PJ objects made with this context must be destroyed before it. The helpers below call
    // proj_destroy in their bodies, and the context goes when it leaves scope at their end.
    ~QuietContext() { proj_context_destroy(ctx_); }
    PJ_CONTEXT* get() const { return ctx_; }

private:
    PJ_CONTEXT* ctx_;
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
    // Only the .prj files are written. The lookup is given the name of a .shp that does not exist
    // and has to derive the neighbouring name from it.
    spit(dir / "a.prj", "\xEF\xBB\xBF" + std::string(PRJ_CASES[1].wkt) + "\r\n");
    spit(dir / "b.PRJ", PRJ_CASES[5].wkt);
    EXPECT_EQ(identify_shp_epsg(dir / "a.shp"), 5186);  // byte-order mark and CR LF
    EXPECT_EQ(identify_shp_epsg(dir / "b.shp"), 4326);
    EXPECT_EQ(identify_shp_epsg(dir / "none.shp"), std::nullopt);
}

// Every Korean system has its short Korean name for the window's list.
TEST(Crs, EveryKoreanSystemHasItsShortName) {
    for (int code : KOREAN_EPSG) EXPECT_FALSE(korean_epsg_name(code).empty()) << code;
    EXPECT_EQ(korean_epsg_name(5186), "중부원점(GRS80)");
    EXPECT_EQ(korean_epsg_name(5179), "UTM-K(GRS80)");
    // A valid code outside the Korean list gives an empty name, not a failure.
    EXPECT_EQ(korean_epsg_name(3857), "");
}

TEST(Crs, AreaOfUseOfKoreanSystems) {
    auto utmk = area_of_use(5179);
    ASSERT_TRUE(utmk);
    EXPECT_FALSE(utmk->name.empty());
    // The arguments are longitude, then latitude.
    EXPECT_TRUE(utmk->contains(126.978, 37.566));  // Seoul
    EXPECT_TRUE(utmk->contains(126.53, 33.5));     // Jeju
    EXPECT_FALSE(utmk->contains(131.9, 43.1));     // Vladivostok

    // The central belt: where WGS 84 degrees read as its metres land.
    auto central = area_of_use(5186);
    ASSERT_TRUE(central);
    EXPECT_TRUE(central->contains(126.978, 37.566));
    // The point follows from reading longitude 126.978 and latitude 37.566 as metres. The system's
    // origin at 127 E, 38 N has easting 200000 and northing 600000, so the point lies about 199.9
    // km west and 600 km south of it, near 124.87 E, 32.57 N. The area must exclude it for
    // unconverted degrees to be noticed.
    EXPECT_FALSE(central->contains(124.87, 32.57));

    auto wgs84 = area_of_use(4326);
    ASSERT_TRUE(wgs84);
    EXPECT_TRUE(wgs84->contains(-179.9, -89.9));
    EXPECT_TRUE(wgs84->contains(179.9, 89.9));

    // An unregistered code and zero both give nullopt, so a caller has to test the result before
    // using it.
    EXPECT_EQ(area_of_use(999999), std::nullopt);
    EXPECT_EQ(area_of_use(0), std::nullopt);
}

TEST(Crs, AreaAcrossTheAntimeridian) {
    // The values are west, south, east, north. West (170) greater than east (-170) means that the
    // area runs across the 180 degree line, so a longitude is inside when it is past either edge,
    // and a plain west <= lon <= east test would reject both 175 and -175. Latitude still limits
    // the area, as the last check shows.
    AreaOfUse a{"x", 170, -10, -170, 10};
    EXPECT_TRUE(a.contains(175, 0));
    EXPECT_TRUE(a.contains(-175, 0));
    EXPECT_FALSE(a.contains(0, 0));
    EXPECT_FALSE(a.contains(175, 20));
}

// ---- Korean systems that PROJ cannot name: matched by their parameters,
// and files without a .prj read by the range of their numbers.

namespace {

// The statistics office's boundary files carry this .prj, word for word.
constexpr const char* STATISTICS_OFFICE_PRJ =
    R"(PROJCS["Bessel_1841_Transverse_Mercator",GEOGCS["GCS_Bessel_1841",DATUM["D_Bessel_1841",SPHEROID["Bessel_1841",6377397.155,299.1528128]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",200000.0],PARAMETER["False_Northing",500000.0],PARAMETER["Central_Meridian",127.0028902777778],PARAMETER["Scale_Factor",1.0],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])";

// Metres between two WGS 84 positions a few metres apart.
double metres_between(double lon1, double lat1, double lon2, double lat2) {
    constexpr double M_PER_DEG = 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude: at 37.5 degrees, 0.001 degree
    // is about 88 m, against 111 m for the same step in latitude. Using lat1 alone is enough for
    // points this close.
    const double dx = (lon1 - lon2) * M_PER_DEG * std::cos(lat1 * 3.14159265358979 / 180);
    const double dy = (lat1 - lat2) * M_PER_DEG;
    return std::sqrt(dx * dx + dy * dy);
}

// A small square centred on lon, lat, written in EPSG:`epsg` as PROJ's EPSG
// definition places it, with `prj` beside it (none when empty).
void write_square_at(const fs::path& shp, int epsg, double lon, double lat,
                     const std::string& prj) {
    double xy[2] = {lon, lat};
    // Transforms in place: xy goes in as longitude and latitude and comes out as the target
    // system's x and y, which the code below uses as the centre.
    Transformer(4326, epsg).transform(xy, 1);
    const bool degrees = area_of_use(epsg) && (epsg == 4326 || epsg == 4737 || epsg == 4162);
    // Half the side in the system's own unit. 0.0005 degree of latitude is about 56 m, so squares
    // in degrees and in metres have a similar size; 50 taken as degrees would cover a large part
    // of the globe.
    const double half = degrees ? 0.0005 : 50;
    ShapefileSpecimen s;
    // The lower left corner is moved back by half a side, so the square's centroid is exactly the
    // transformed point. The ring runs clockwise, as the shapefile format asks of outer rings.
    s.records = {{square_cw(xy[0] - half, xy[1] - half, 2 * half)}};
    // The field name must stay the one converted_label asks for as its label field.
    s.fields = {{"NAME"}};
    s.rows = {{"x"}};
    write_shapefile(shp, s);
    if (!prj.empty()) spit(fs::path(shp).replace_extension(".prj"), prj);
}

// The file's settings under 자동 and its label point, as a run takes them.
std::pair<FileSettings, CenterPoint> converted_label(const fs::path& shp) {
    ShpJobSettings job;
    job.src_epsg = AUTO_EPSG;
    // The detected code in f.epsg is passed on to the splitting step, so the label position
    // depends on what was detected and not on what the test knows.
    FileSettings f = settings_for_file(shp, job);
    SplitSettings s{shp, f.epsg, "NAME", "centroid", "cp949"};
    SplitResult r = polygon_boundary_and_centers(s, [](LogLevel, const std::string&) {});
    // Each specimen has one polygon, so the first centre is its label; at(0) throws if the split
    // produced none.
    return {f, r.centers.at(0)};
}

// A place inside the system's area, in Korea where the area reaches it.
std::pair<double, double> known_place(int epsg) {
    QuietContext ctx;
    PJ* crs = proj_create(ctx.get(), ("EPSG:" + std::to_string(epsg)).c_str());
    double w = 0, s = 0, e = 0, n = 0;
    // Asks PROJ directly instead of area_of_use, which gives several of these grids one shared box
    // over the whole country. The middle of that box would be the same place for them and could
    // fall far from a grid's own belt.
    proj_get_area_of_use(ctx.get(), crs, &w, &s, &e, &n, nullptr);
    proj_destroy(crs);
    const double kw = std::max(w, KOREA_WEST), ke = std::min(e, KOREA_EAST);
    const double ks = std::max(s, KOREA_SOUTH), kn = std::min(n, KOREA_NORTH);
    // The middle of the overlap between the system's area and Korea. A system covering 128 to 130
    // degrees east gives 129; a worldwide one such as EPSG:4326 gives the middle of Korea instead
    // of a point near 0, 0. Without an overlap, the middle of the system's own area is used.
    if (kw < ke && ks < kn) return {(kw + ke) / 2, (ks + kn) / 2};
    return {(w + e) / 2, (s + n) / 2};
}

// The .prj texts of one system in three dialects, made by PROJ itself: OGC
// WKT with its EPSG codes, ESRI's WKT, and ESRI's with the system and datum
// named anonymously, as Korean agencies' files name them.
std::vector<std::pair<std::string, std::string>> dialects(int epsg) {
    QuietContext ctx;
    PJ* crs = proj_create(ctx.get(), ("EPSG:" + std::to_string(epsg)).c_str());
    const char* options[] = {"MULTILINE=NO", nullptr};
    // Copied into a std::string at once, because PROJ keeps the returned text only until the next
    // proj_as_wkt call on the same object, which follows on the next line.
    const std::string ogc = proj_as_wkt(ctx.get(), crs, PJ_WKT1_GDAL, options);
    const std::string esri = proj_as_wkt(ctx.get(), crs, PJ_WKT1_ESRI, options);
    PJ* ellipsoid = proj_get_ellipsoid(ctx.get(), crs);
    double a = 0, b = 0, invf = 0;
    int computed = 0;
    proj_ellipsoid_get_parameters(ctx.get(), ellipsoid, &a, &b, &computed, &invf);
    proj_destroy(ellipsoid);
    proj_destroy(crs);
    // The inverse flattening tells the two ellipsoid families apart: Bessel 1841 has 299.15, GRS
    // 80 and WGS 84 about 298.26.
    const bool bessel = invf > 299;
    std::string anonymous = esri;
    // Replaces the first quoted name after the keyword and leaves the rest of the text alone. For
    // PROJCS[" at position 0 the name starts at 0 + 6 + 2 = 8 and ends before the next quote. A
    // keyword that is absent changes nothing, which is the case for PROJCS in a longitude/latitude
    // system.
    auto rename = [&](const std::string& keyword, const std::string& name) {
        const size_t at = anonymous.find(keyword + "[\"");
        if (at == std::string::npos) return;
        const size_t start = at + keyword.size() + 2;
        anonymous.replace(start, anonymous.find('"', start) - start, name);
    };
    // With these names the text no longer says which Korean system it is, so recognition has to
    // rest on the ellipsoid and the projection parameters.
    rename("PROJCS", bessel ? "Bessel_1841_Transverse_Mercator" : "PCS_ITRF2000_TM");
    rename("GEOGCS", bessel ? "GCS_Bessel_1841" : "GCS_ITRF_2000");
    rename("DATUM", bessel ? "D_Bessel_1841" : "D_ITRF_2000");
    return {{"OGC WKT", ogc}, {"ESRI WKT", esri}, {"anonymous ESRI WKT", anonymous}};
}

}  // namespace

TEST(KoreanSystems, EveryCodeInEveryDialectLandsWithinFiveMetres) {
    TempDir dir;
    int n = 0;
    for (int code : KOREAN_EPSG) {
        const auto [lon, lat] = known_place(code);
        for (const auto& [dialect, prj] : dialects(code)) {
            const std::string what = std::to_string(code) + " " + dialect;
            // The counter gives each combination a fresh file name, so no .prj from an earlier
            // dialect can lie beside a later shapefile.
            const fs::path shp = dir / ("f" + std::to_string(n++) + ".shp");
            write_square_at(shp, code, lon, lat, prj);
            const auto [f, label] = converted_label(shp);
            const bool projected = code != 4326 && code != 4737 && code != 4162;
            // An anonymous GRS 80 longitude/latitude is one PROJ can name
            // (ITRF2000): any name that lands right will do there.
            if (projected) {
                EXPECT_EQ(f.epsg, code) << what << "\n" << prj;
            }
            // Checked for the longitude/latitude systems too, where the code itself may differ:
            // the position is what has to be right.
            EXPECT_LT(metres_between(label.lon, label.lat, lon, lat), 5.0)
                << what << " as EPSG:" << f.epsg << "\n"
                << prj;
            // The note must name the parameters as the source, which proves that the match did not
            // come through a name PROJ knows.
            if (projected && dialect == "anonymous ESRI WKT") {
                EXPECT_EQ(log_text(f.notes.at(0)),
                          "[AUTO] 좌표계: EPSG:" + std::to_string(code) + " (.prj 매개변수)")
                    << what;
            }
        }
    }
}

TEST(KoreanSystems, StatisticsOfficePrjIsModifiedCentralBelt) {
    // The source is compared along with the code, so a match found by another route would fail
    // here.
    EXPECT_EQ(identify_prj(STATISTICS_OFFICE_PRJ), (CrsMatch{5174, CrsSource::PrjParameters}));
    // Its census areas: the same form on GRS 80 is the unified system.
    const std::string census =
        R"(PROJCS["PCS_ITRF2000_TM",GEOGCS["GCS_ITRF_2000",DATUM["D_ITRF_2000",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",1000000.0],PARAMETER["False_Northing",2000000.0],PARAMETER["Central_Meridian",127.5],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",38.0],UNIT["Meter",1.0]])";
    EXPECT_EQ(identify_prj(census), (CrsMatch{5179, CrsSource::PrjParameters}));
    // Close is not equal: a false northing off by 100 km matches nothing.
    std::string shifted = STATISTICS_OFFICE_PRJ;
    // Old and new text are both 8 characters long, and the first "500000.0" in the string is the
    // false northing.
    shifted.replace(shifted.find("500000.0"), 8, "600000.0");
    EXPECT_EQ(identify_prj(shifted), std::nullopt);

    TempDir dir;
    write_square_at(dir / "sig.shp", 5174, 126.9780, 37.5665, STATISTICS_OFFICE_PRJ);  // City Hall
    const auto [f, label] = converted_label(dir / "sig.shp");
    EXPECT_EQ(f.epsg, 5174);
    EXPECT_LT(metres_between(label.lon, label.lat, 126.9780, 37.5665), 5.0);
}

TEST(KoreanSystems, WithoutPrjTheNumbersDecide) {
    TempDir dir;
    struct Case {
        const char* what;
        int written_in;
        double lon, lat;
        // The code expected from the coordinates alone; nullopt means that the range is ambiguous
        // or unknown and the default EPSG:5186 is used, as the note then says. The belts EPSG:5185
        // to 5188 share their false origin: 126.98 E in 5186 gives an easting of about 198 km, and
        // so does 124.98 E in 5185, so the numbers cannot settle it.
        std::optional<int> guessed;
        const char* note;
    };
    const Case cases[] = {
        {"UTM-K around Seoul (road-address files)", 5179, 126.98, 37.57, 5179,
         "[AUTO] 좌표계: EPSG:5179 (.prj 없음, 좌표 범위)"},
        {"UTM-K on Jeju", 5179, 126.53, 33.38, 5179,
         "[AUTO] 좌표계: EPSG:5179 (.prj 없음, 좌표 범위)"},
        {"degrees in Korea", 4326, 129.07, 35.18, 4326,
         "[AUTO] 좌표계: EPSG:4326 (.prj 없음, 좌표 범위)"},
        {"the central belt: cannot be told from the others", 5186, 126.98, 37.57, std::nullopt,
         "[AUTO] 좌표계: EPSG:5186 (.prj 없음, 기본값)"},
        {"degrees far from Korea", 4326, 2.35, 48.85, std::nullopt,
         "[AUTO] 좌표계: EPSG:5186 (.prj 없음, 기본값)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The files become g0.shp, g1.shp and so on in the order of the cases. The checks after
        // the loop reuse g0 (UTM-K) and g2 (degrees in Korea), so reordering the cases would break
        // them.
        const fs::path shp = dir / ("g" + std::to_string(n++) + ".shp");
        write_square_at(shp, c.written_in, c.lon, c.lat, "");
        const ShpCrs crs = detect_shp_crs(shp);
        EXPECT_EQ(crs.match ? std::optional<int>(crs.match->epsg) : std::nullopt, c.guessed)
            << c.what;
        const auto [f, label] = converted_label(shp);
        EXPECT_EQ(texts(f.notes), std::vector<std::string>{c.note}) << c.what;
        // With a mere default the label may land elsewhere: degrees near Paris read as metres of
        // EPSG:5186 do not come back to Paris.
        if (c.guessed) {
            EXPECT_LT(metres_between(label.lon, label.lat, c.lon, c.lat), 5.0) << c.what;
        }
    }

    // A .prj that matches nothing leaves the numbers to decide, and says so.
    write_square_at(dir / "odd.shp", 5179, 127.0, 37.5, R"(LOCAL_CS["mine"])");
    EXPECT_EQ(texts(converted_label(dir / "odd.shp").first.notes),
              (std::vector<std::string>{
                  "[WARN] odd.shp: .prj의 좌표계를 알아낼 수 없습니다 → EPSG:5179 사용",
                  "[AUTO] 좌표계: EPSG:5179 (좌표 범위)"}));
    // A code chosen by the user is used, with a word on what the numbers say.
    ShpJobSettings job;
    job.src_epsg = 5186;
    EXPECT_EQ(texts(settings_for_file(dir / "g0.shp", job).notes),
              std::vector<std::string>{"[WARN] g0.shp: 좌표 범위로는 EPSG:5179, 사용한 EPSG:5186"});
    // ... unless the chosen system explains the numbers as well (Korea 2000
    // degrees for degrees).
    job.src_epsg = 4737;
    // No note is expected, although the numbers alone would suggest EPSG:4326: both systems are in
    // degrees and fit the same range.
    EXPECT_EQ(texts(settings_for_file(dir / "g2.shp", job).notes), std::vector<std::string>{});
}

TEST(KoreanSystems, NationalGridsAreCheckedOverAllKorea) {
    const std::optional<AreaOfUse> central = area_of_use(5186);
    ASSERT_TRUE(central);
    // Busan lies east of the central belt, yet 5186 is used nationwide.
    EXPECT_FALSE(mostly_outside({{129.0756, 35.1796, "부산"}}, *central));
    EXPECT_FALSE(mostly_outside({{130.9057, 37.4844, "울릉"}}, *central));
    // Points in Japan still warn.
    EXPECT_TRUE(mostly_outside({{139.6917, 35.6895, "東京"}, {135.5, 34.7, "大阪"}}, *central));
    // These grids must report one common box around Korea instead of the narrower area of a single
    // belt. The tuple compares the four edges at once, in the order west, south, east, north.
    for (int code : {2097, 5174, 5179, 5185, 5188}) {
        const std::optional<AreaOfUse> a = area_of_use(code);
        ASSERT_TRUE(a) << code;
        EXPECT_EQ(std::make_tuple(a->west, a->south, a->east, a->north),
                  std::make_tuple(124.0, 33.0, 132.0, 39.0))
            << code;
    }
    // Other systems keep PROJ's own area.
    const std::optional<AreaOfUse> utm52 = area_of_use(32652);
    ASSERT_TRUE(utm52);
    // UTM zone 52 starts at (52 - 1) * 6 - 180 = 126 degrees east; 124 here would mean that the
    // Korean box had been applied to it as well.
    EXPECT_EQ(utm52->west, 126.0);
}

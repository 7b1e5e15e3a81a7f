#include "conversion/crs.hpp"

#include <proj.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>
#include <vector>

#include "conversion/shapefile.hpp"
#include "conversion/transform.hpp"
#include "platform/files.hpp"
#include "platform/run_environment.hpp"

namespace tavro {

namespace {

// A PROJ context of this module: PROJ's messages are not wanted here.
class QuietProjContext : public ProjContext {
public:
    QuietProjContext() : ProjContext(bundled_proj_data_dir(get_runtime_dir())) {
        proj_log_level(get(), PJ_LOG_NONE);
    }
};

struct PjPtr {
    PJ* p = nullptr;
    ~PjPtr() {
        if (p) proj_destroy(p);
    }
};

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The object named in the WKT's first keyword bracket, e.g. GCS_WGS_1984.
std::string wkt_root_name(const std::string& wkt) {
    const size_t open = wkt.find('[');
    if (open == std::string::npos) return {};
    const size_t q1 = wkt.find('"', open);
    if (q1 == std::string::npos) return {};
    const size_t q2 = wkt.find('"', q1 + 1);
    if (q2 == std::string::npos) return {};
    return wkt.substr(q1 + 1, q2 - q1 - 1);
}

// The EPSG code of an object's own AUTHORITY, when it names one.
std::string own_epsg_code(PJ* obj) {
    const char* auth = proj_get_id_auth_name(obj, 0);
    const char* code = proj_get_id_code(obj, 0);
    return auth && code && std::string_view(auth) == "EPSG" ? std::string(code) : std::string();
}

std::optional<int> best_epsg_match(PJ_CONTEXT* ctx, PJ* crs) {
    // A WKT1 .prj that names its EPSG code but leaves the axes out (so east,
    // north) scores low against a north/east definition; the axis order does
    // not matter here (shapefiles are x, y), so PROJ listing the declared
    // code at all confirms it.
    const std::string declared = own_epsg_code(crs);
    int* confidence = nullptr;
    PJ_OBJ_LIST* list = proj_identify(ctx, crs, "EPSG", nullptr, &confidence);
    std::optional<int> best;
    int best_conf = -1;
    if (list) {
        const int n = proj_list_get_count(list);
        for (int i = 0; i < n; ++i) {
            PjPtr match{proj_list_get(ctx, list, i)};
            const char* code = match.p ? proj_get_id_code(match.p, 0) : nullptr;
            if (!code || !confidence) continue;
            const int conf = !declared.empty() && declared == code ? 100 : confidence[i];
            if (conf < PRJ_MIN_CONFIDENCE || conf <= best_conf) continue;
            try {
                best = std::stoi(code);
                best_conf = conf;
            } catch (const std::exception&) {
            }
        }
        proj_list_destroy(list);
    }
    proj_int_list_destroy(confidence);
    return best;
}

// ---- Matching by parameters

// What decides a Korean system: the projection (Transverse Mercator, by
// EPSG method code) with its origin, scale and false origin, or none for a
// geographic system; and the ellipsoid.
struct CrsParameters {
    bool projected = false;
    double lat0 = 0, lon0 = 0, k = 1, fe = 0, fn = 0;  // degrees, metres
    double a = 0, invf = 0;                            // the ellipsoid
    int epsg = 0;
};

constexpr double RAD_TO_DEG = 180.0 / 3.14159265358979323846;
constexpr const char* TRANSVERSE_MERCATOR = "9807";

// Bessel 1841, or GRS 80 and WGS 84 (which differ by 0.1 mm).
enum class EllipsoidFamily { Other, Bessel, Grs80 };

EllipsoidFamily family_of(double a, double invf) {
    if (std::fabs(a - 6377397.155) < 1 && std::fabs(invf - 299.1528128) < 1e-3)
        return EllipsoidFamily::Bessel;
    if (std::fabs(a - 6378137.0) < 1 && std::fabs(invf - 298.2572) < 1e-2)
        return EllipsoidFamily::Grs80;
    return EllipsoidFamily::Other;
}

// The unit factor of the system's first axis (metre 1, degree pi/180).
std::optional<double> axis_unit(PJ_CONTEXT* ctx, PJ* crs) {
    PjPtr cs{proj_crs_get_coordinate_system(ctx, crs)};
    if (!cs.p || proj_cs_get_axis_count(ctx, cs.p) < 2) return std::nullopt;
    double factor = 0;
    if (!proj_cs_get_axis_info(ctx, cs.p, 0, nullptr, nullptr, nullptr, &factor, nullptr, nullptr,
                               nullptr))
        return std::nullopt;
    return factor;
}

std::optional<CrsParameters> parameters_of(PJ_CONTEXT* ctx, PJ* crs) {
    CrsParameters out;
    const PJ_TYPE type = proj_get_type(crs);
    if (type == PJ_TYPE_PROJECTED_CRS)
        out.projected = true;
    else if (type != PJ_TYPE_GEOGRAPHIC_2D_CRS)
        return std::nullopt;
    PjPtr ellipsoid{proj_get_ellipsoid(ctx, crs)};
    int computed = 0;
    double b = 0;
    if (!ellipsoid.p ||
        !proj_ellipsoid_get_parameters(ctx, ellipsoid.p, &out.a, &b, &computed, &out.invf))
        return std::nullopt;
    PjPtr pm{proj_get_prime_meridian(ctx, crs)};
    double pm_lon = 0, pm_factor = 0;
    if (!pm.p || !proj_prime_meridian_get_parameters(ctx, pm.p, &pm_lon, &pm_factor, nullptr) ||
        pm_lon != 0)
        return std::nullopt;
    const std::optional<double> unit = axis_unit(ctx, crs);
    if (!unit) return std::nullopt;
    if (!out.projected) {
        if (std::fabs(*unit - 0.0174532925199433) > 1e-12) return std::nullopt;
        return out;
    }
    if (std::fabs(*unit - 1.0) > 1e-12) return std::nullopt;  // metres only
    PjPtr op{proj_crs_get_coordoperation(ctx, crs)};
    if (!op.p) return std::nullopt;
    const char* method_code = nullptr;
    if (!proj_coordoperation_get_method_info(ctx, op.p, nullptr, nullptr, &method_code) ||
        !method_code || std::string_view(method_code) != TRANSVERSE_MERCATOR)
        return std::nullopt;
    int found = 0;
    const int n = proj_coordoperation_get_param_count(ctx, op.p);
    for (int i = 0; i < n; ++i) {
        const char* code = nullptr;
        double value = 0, factor = 0;
        if (!proj_coordoperation_get_param(ctx, op.p, i, nullptr, nullptr, &code, &value, nullptr,
                                           &factor, nullptr, nullptr, nullptr, nullptr) ||
            !code)
            continue;
        const std::string_view c = code;
        const double si = value * factor;
        if (c == "8801") out.lat0 = si * RAD_TO_DEG, found |= 1;
        if (c == "8802") out.lon0 = si * RAD_TO_DEG, found |= 2;
        if (c == "8805") out.k = si, found |= 4;
        if (c == "8806") out.fe = si, found |= 8;
        if (c == "8807") out.fn = si, found |= 16;
    }
    if (found != 31) return std::nullopt;
    return out;
}

// The parameters of every system of KOREAN_EPSG, read from PROJ once.
const std::vector<CrsParameters>& korean_table() {
    static const std::vector<CrsParameters> table = [] {
        std::vector<CrsParameters> t;
        QuietProjContext ctx;
        for (int code : KOREAN_EPSG) {
            const std::string id = "EPSG:" + std::to_string(code);
            PjPtr crs{proj_create(ctx.get(), id.c_str())};
            if (!crs.p) continue;
            std::optional<CrsParameters> p = parameters_of(ctx.get(), crs.p);
            if (!p) continue;
            p->epsg = code;
            t.push_back(*p);
        }
        return t;
    }();
    return table;
}

// Tolerances for the digits real files write: 1e-5 degree is about a
// metre, and the Korean systems differ by far more in every parameter.
bool agree(const CrsParameters& file, const CrsParameters& known) {
    if (file.projected != known.projected) return false;
    if (family_of(file.a, file.invf) == EllipsoidFamily::Other ||
        family_of(file.a, file.invf) != family_of(known.a, known.invf))
        return false;
    if (!file.projected) return true;
    return std::fabs(file.lat0 - known.lat0) < 1e-5 && std::fabs(file.lon0 - known.lon0) < 1e-5 &&
           std::fabs(file.k - known.k) < 1e-7 && std::fabs(file.fe - known.fe) < 0.01 &&
           std::fabs(file.fn - known.fn) < 0.01;
}

// The Korean system whose parameters all agree with `crs`; between systems
// that differ only in the ellipsoid of a family (4326 and 4737), the nearer.
std::optional<int> match_korean_system(PJ_CONTEXT* ctx, PJ* crs) {
    const std::optional<CrsParameters> file = parameters_of(ctx, crs);
    if (!file) return std::nullopt;
    std::optional<int> best;
    double best_diff = INFINITY;
    for (const CrsParameters& known : korean_table()) {
        if (!agree(*file, known)) continue;
        const double diff = std::fabs(file->invf - known.invf);
        if (diff < best_diff) best = known.epsg, best_diff = diff;
    }
    return best;
}

// True when the system's datum is only "not specified (based on ...)": an
// ellipsoid without a place, as ESRI's anonymous GCS_Bessel_1841 reads.
bool datum_not_specified(PJ_CONTEXT* ctx, PJ* crs) {
    PjPtr datum{proj_crs_get_horizontal_datum(ctx, crs)};
    if (!datum.p) return false;
    const char* name = proj_get_name(datum.p);
    if (!name) return false;
    const std::string n = upper_ascii(name);
    return n.rfind("NOT SPECIFIED", 0) == 0 || n.rfind("UNKNOWN", 0) == 0;
}

}  // namespace

bool is_lonlat_box(const BBox& b) {
    auto lat_ok = [](double v) { return std::isfinite(v) && v >= -90 && v <= 90; };
    auto lon_ok = [](double v) { return std::isfinite(v) && v >= -180 && v <= 180; };
    return lat_ok(b.min_lat) && lat_ok(b.max_lat) && lon_ok(b.min_lon) && lon_ok(b.max_lon);
}

void check_map_box(const BBox& box) {
    if (!is_lonlat_box(box)) throw Error(LONLAT_RANGE_MESSAGE + bbox_text(box));
}

std::string korean_epsg_name(int epsg) {
    switch (epsg) {
        case 2096: return "동부원점(Bessel)";
        case 2097: return "중부원점(Bessel)";
        case 2098: return "서부원점(Bessel)";
        case 5173: return "보정 서부원점(Bessel)";
        case 5174: return "보정 중부원점(Bessel)";
        case 5175: return "보정 제주원점(Bessel)";
        case 5176: return "보정 동부원점(Bessel)";
        case 5177: return "보정 동해원점(Bessel)";
        case 5178: return "UTM-K(Bessel)";
        case 5179: return "UTM-K(GRS80)";
        case 5180: return "서부원점(GRS80, 50만)";
        case 5181: return "중부원점(GRS80, 50만)";
        case 5182: return "제주원점(GRS80, 55만)";
        case 5183: return "동부원점(GRS80, 50만)";
        case 5184: return "동해원점(GRS80, 50만)";
        case 5185: return "서부원점(GRS80)";
        case 5186: return "중부원점(GRS80)";
        case 5187: return "동부원점(GRS80)";
        case 5188: return "동해원점(GRS80)";
        case 32651: return "UTM 51N(WGS84)";
        case 32652: return "UTM 52N(WGS84)";
        case 4326: return "경위도(WGS84)";
        case 4737: return "경위도(GRS80)";
        case 4162: return "경위도(Bessel)";
        default: return {};
    }
}

bool is_korean_national_grid(int epsg) {
    return (epsg >= 2096 && epsg <= 2098) || (epsg >= 5173 && epsg <= 5188);
}

std::optional<CrsMatch> identify_prj(const std::string& wkt_in) {
    const std::string wkt = trim(wkt_in);
    if (wkt.empty()) return std::nullopt;
    const std::string root = upper_ascii(wkt_root_name(wkt));
    QuietProjContext ctx;
    PjPtr crs{proj_create(ctx.get(), wkt.c_str())};
    if (crs.p) {
        // A compound or bound CRS is identified by what it wraps.
        if (proj_get_type(crs.p) == PJ_TYPE_BOUND_CRS) {
            PjPtr base{proj_get_source_crs(ctx.get(), crs.p)};
            if (base.p) std::swap(crs.p, base.p);
        }
        const bool anonymous = datum_not_specified(ctx.get(), crs.p);
        if (anonymous)
            if (std::optional<int> code = match_korean_system(ctx.get(), crs.p))
                return CrsMatch{*code, CrsSource::PrjParameters};
        if (std::optional<int> code = best_epsg_match(ctx.get(), crs.p))
            return CrsMatch{*code, CrsSource::Prj};
        if (!anonymous)
            if (std::optional<int> code = match_korean_system(ctx.get(), crs.p))
                return CrsMatch{*code, CrsSource::PrjParameters};
    }
    // The ESRI name of plain WGS 84 longitude/latitude.
    if (root == "GCS_WGS_1984" || root == "WGS 84" || root == "WGS_1984")
        return CrsMatch{4326, CrsSource::Prj};
    return std::nullopt;
}

std::optional<int> identify_prj_epsg(const std::string& wkt) {
    const std::optional<CrsMatch> m = identify_prj(wkt);
    return m ? std::optional<int>(m->epsg) : std::nullopt;
}

bool extent_in_korea(int epsg, double min_x, double min_y, double max_x, double max_y) {
    for (double v : {min_x, min_y, max_x, max_y})
        if (!std::isfinite(v)) return false;
    if (min_x > max_x || min_y > max_y) return false;
    auto in_korea = [](double lon, double lat) {
        return lon >= KOREA_WEST && lon <= KOREA_EAST && lat >= KOREA_SOUTH && lat <= KOREA_NORTH;
    };
    double xy[] = {min_x, min_y, max_x, min_y, max_x, max_y, min_x, max_y};
    if (epsg != 4326) {
        try {
            Transformer(epsg, 4326, bundled_proj_data_dir(get_runtime_dir())).transform(xy, 4);
        } catch (const std::exception&) {
            return false;
        }
    }
    for (int i = 0; i < 4; ++i)
        if (!in_korea(xy[2 * i], xy[2 * i + 1])) return false;
    return true;
}

std::optional<int> guess_epsg_from_extent(double min_x, double min_y, double max_x, double max_y) {
    // Degrees first; then metres, where the box's corners land if they are
    // the unified system's (degrees and the belts' smaller numbers land far
    // outside Korea).
    for (int epsg : {4326, 5179})
        if (extent_in_korea(epsg, min_x, min_y, max_x, max_y)) return epsg;
    return std::nullopt;
}

fs::path prj_path_for(const fs::path& shp_path) {
    std::error_code ec;
    for (const char* ext : {".prj", ".PRJ", ".Prj"}) {
        fs::path p = shp_path;
        p.replace_extension(ext);
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

namespace {

// The .prj's text; none when it cannot be read or is no WKT.
std::optional<std::string> read_prj(const fs::path& prj) {
    std::string text;
    try {
        text = read_file(prj);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A .prj is one short line of WKT; anything else is not one.
    if (text.size() > 64 * 1024) return std::nullopt;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

}  // namespace

std::optional<int> identify_shp_epsg(const fs::path& shp_path) {
    const fs::path prj = prj_path_for(shp_path);
    if (prj.empty()) return std::nullopt;
    const std::optional<std::string> text = read_prj(prj);
    return text ? identify_prj_epsg(*text) : std::nullopt;
}

ShpCrs detect_shp_crs(const fs::path& shp_path) {
    ShpCrs out;
    const fs::path prj = prj_path_for(shp_path);
    out.has_prj = !prj.empty();
    if (out.has_prj)
        if (const std::optional<std::string> text = read_prj(prj)) out.match = identify_prj(*text);
    if (out.match) return out;
    if (const std::optional<ShpExtent> box = read_shp_extent(shp_path))
        if (std::optional<int> code =
                guess_epsg_from_extent(box->min_x, box->min_y, box->max_x, box->max_y))
            out.match = CrsMatch{*code, CrsSource::Extent};
    return out;
}

bool AreaOfUse::contains(double lon, double lat) const {
    if (!(lat >= south && lat <= north)) return false;
    if (west <= east) return lon >= west && lon <= east;
    return lon >= west || lon <= east;  // across the antimeridian
}

std::optional<AreaOfUse> area_of_use(int epsg) {
    if (epsg <= 0) return std::nullopt;
    if (is_korean_national_grid(epsg))
        return AreaOfUse{"대한민국 전역(124~132°E, 33~39°N)", KOREA_WEST, KOREA_SOUTH, KOREA_EAST,
                         KOREA_NORTH};
    QuietProjContext ctx;
    const std::string id = "EPSG:" + std::to_string(epsg);
    PjPtr crs{proj_create(ctx.get(), id.c_str())};
    if (!crs.p) return std::nullopt;
    AreaOfUse area;
    const char* name = nullptr;
    if (!proj_get_area_of_use(ctx.get(), crs.p, &area.west, &area.south, &area.east, &area.north,
                              &name))
        return std::nullopt;
    // PROJ marks an unknown box with -1000.
    if (area.west <= -1000 || area.south <= -1000 || area.east <= -1000 || area.north <= -1000)
        return std::nullopt;
    area.name = name ? name : "";
    while (!area.name.empty() && area.name.back() == '.') area.name.pop_back();
    return area;
}

}  // namespace tavro

#include "conversion/crs.hpp"

#include <proj.h>

#include <cctype>
#include <cmath>
#include <system_error>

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

}  // namespace

bool is_lonlat_box(const BBox& b) {
    auto lat_ok = [](double v) { return std::isfinite(v) && v >= -90 && v <= 90; };
    auto lon_ok = [](double v) { return std::isfinite(v) && v >= -180 && v <= 180; };
    return lat_ok(b.min_lat) && lat_ok(b.max_lat) && lon_ok(b.min_lon) && lon_ok(b.max_lon);
}

std::optional<int> identify_prj_epsg(const std::string& wkt_in) {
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
        if (std::optional<int> code = best_epsg_match(ctx.get(), crs.p)) return code;
    }
    // The ESRI name of plain WGS 84 longitude/latitude.
    if (root == "GCS_WGS_1984" || root == "WGS 84" || root == "WGS_1984") return 4326;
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

std::optional<int> identify_shp_epsg(const fs::path& shp_path) {
    const fs::path prj = prj_path_for(shp_path);
    if (prj.empty()) return std::nullopt;
    std::string text;
    try {
        text = read_file(prj);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A .prj is one short line of WKT; anything else is not one.
    if (text.size() > 64 * 1024) return std::nullopt;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return identify_prj_epsg(text);
}

bool AreaOfUse::contains(double lon, double lat) const {
    if (!(lat >= south && lat <= north)) return false;
    if (west <= east) return lon >= west && lon <= east;
    return lon >= west || lon <= east;  // across the antimeridian
}

std::optional<AreaOfUse> area_of_use(int epsg) {
    if (epsg <= 0) return std::nullopt;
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

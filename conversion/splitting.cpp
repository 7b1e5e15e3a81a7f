#include "conversion/splitting.hpp"

#include <geos_c.h>
#include <proj.h>
#include <shapefil.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <thread>

#include "conversion/crs.hpp"
#include "conversion/shapefile.hpp"

namespace tavro {

// ---------------------------------------------------------------- PROJ

struct Transformer::Impl {
    PJ_CONTEXT* ctx = nullptr;
    PJ* pj = nullptr;
    std::string last_log;
};

namespace {

void proj_log_capture(void* data, int level, const char* msg) {
    if (level == PJ_LOG_ERROR && msg) static_cast<std::string*>(data)->assign(msg);
}

}  // namespace

Transformer::Transformer(int src_epsg, int dst_epsg) : impl_(std::make_unique<Impl>()) {
    impl_->ctx = proj_context_create();
    proj_log_func(impl_->ctx, &impl_->last_log, proj_log_capture);
    proj_context_set_enable_network(impl_->ctx, 0);
    // An installed copy carries PROJ's database in share/proj beside the program.
    const fs::path bundled = bundled_proj_data_dir();
    if (!bundled.empty()) {
        std::string dir = path_text(bundled);
        const char* paths[] = {dir.c_str()};
        proj_context_set_search_paths(impl_->ctx, 1, paths);
    }
    std::string src = "EPSG:" + std::to_string(src_epsg);
    std::string dst = "EPSG:" + std::to_string(dst_epsg);
    PJ* raw = proj_create_crs_to_crs(impl_->ctx, src.c_str(), dst.c_str(), nullptr);
    if (raw) {
        impl_->pj = proj_normalize_for_visualization(impl_->ctx, raw);
        proj_destroy(raw);
    }
    if (!impl_->pj) {
        std::string text = impl_->last_log;
        if (text.empty())
            text = proj_context_errno_string(impl_->ctx, proj_context_errno(impl_->ctx));
        proj_context_destroy(impl_->ctx);
        impl_->ctx = nullptr;
        throw Error("Invalid projection: " + src + " -> " + dst + ": " + text);
    }
}

Transformer::~Transformer() {
    if (impl_->pj) proj_destroy(impl_->pj);
    if (impl_->ctx) proj_context_destroy(impl_->ctx);
}

void Transformer::transform(double* xy, size_t n) {
    constexpr size_t CHUNK = 1 << 16;
    for (size_t off = 0; off < n; off += CHUNK) {
        size_t cnt = std::min(CHUNK, n - off);
        double* p = xy + 2 * off;
        proj_trans_generic(impl_->pj, PJ_FWD, p, 2 * sizeof(double), cnt, p + 1, 2 * sizeof(double),
                           cnt, nullptr, 0, 0, nullptr, 0, 0);
        // Positions PROJ could not convert come back as HUGE_VAL; make both
        // halves infinite so the pair reads as one failed position.
        for (size_t i = 0; i < cnt; ++i) {
            if (std::isinf(p[2 * i]) || std::isinf(p[2 * i + 1])) {
                p[2 * i] = HUGE_VAL;
                p[2 * i + 1] = HUGE_VAL;
            }
        }
    }
    proj_errno_reset(impl_->pj);
}

std::unique_ptr<Transformer> build_transformer(int src_epsg, int dst_epsg) {
    return std::make_unique<Transformer>(src_epsg, dst_epsg);
}

// ---------------------------------------------------------------- GEOS

std::string geometry_engine_name() { return "GEOS"; }

bool geometry_engine_available() {
    GEOSContextHandle_t h = GEOS_init_r();
    if (!h) return false;
    GEOS_finish_r(h);
    return true;
}

namespace {

void geos_message(const char* message, void* data) {
    static_cast<std::string*>(data)->assign(message ? message : "");
}

// A GEOS context for one splitting run, with its last error message.
class Geos {
public:
    Geos() {
        h_ = GEOS_init_r();
        if (!h_) throw Error("Polygon 처리에는 GEOS(도형 엔진)가 필요합니다.");
        GEOSContext_setErrorMessageHandler_r(h_, geos_message, &last_error_);
    }
    ~Geos() { GEOS_finish_r(h_); }
    GEOSContextHandle_t h() const { return h_; }
    [[noreturn]] void fail(const std::string& fallback) {
        std::string text = last_error_.empty() ? fallback : last_error_;
        last_error_.clear();
        throw Error(text);
    }

private:
    GEOSContextHandle_t h_;
    std::string last_error_;
};

struct GeomPtr {
    GEOSContextHandle_t h;
    GEOSGeometry* g;
    ~GeomPtr() {
        if (g) GEOSGeom_destroy_r(h, g);
    }
};

// One polygon: rings as ranges of a shared position buffer, shell first.
struct PolygonRings {
    std::vector<std::pair<size_t, size_t>> rings;  // [begin, end) position indices
};

double signed_area2(const double* xy, size_t n) {
    double a = 0;
    for (size_t i = 0; i + 1 < n; ++i)
        a += xy[2 * i] * xy[2 * i + 3] - xy[2 * i + 2] * xy[2 * i + 1];
    return a;
}

bool point_in_ring(double x, double y, const double* xy, size_t n) {
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

// Reads a record's rings, closes and reverses each of them, and groups them
// into polygons: clockwise rings (in file order) are outer boundaries, the
// others holes of the smallest outer ring that holds them. A file with only
// one orientation makes every ring an outer boundary.
std::vector<PolygonRings> assemble(const SHPObject* obj, std::vector<double>& xy) {
    xy.clear();
    struct RingInfo {
        size_t begin, end;
        double area2;
    };
    std::vector<RingInfo> rings;
    for (int p = 0; p < obj->nParts; ++p) {
        int start = obj->panPartStart[p];
        int stop = p + 1 < obj->nParts ? obj->panPartStart[p + 1] : obj->nVertices;
        if (start < 0 || stop > obj->nVertices || start > stop) continue;
        size_t begin = xy.size() / 2;
        // Reverse the file order but keep the first position first.
        if (stop > start) {
            bool closed = obj->padfX[start] == obj->padfX[stop - 1] &&
                          obj->padfY[start] == obj->padfY[stop - 1] && stop - start > 1;
            xy.push_back(obj->padfX[start]);
            xy.push_back(obj->padfY[start]);
            int last = closed ? stop - 2 : stop - 1;
            for (int i = last; i > start; --i) {
                xy.push_back(obj->padfX[i]);
                xy.push_back(obj->padfY[i]);
            }
            xy.push_back(obj->padfX[start]);
            xy.push_back(obj->padfY[start]);
        }
        size_t end = xy.size() / 2;
        // The area of the reversed ring has the opposite sign of the file's.
        rings.push_back({begin, end, -signed_area2(xy.data() + 2 * begin, end - begin)});
    }
    std::vector<PolygonRings> polys;
    std::vector<size_t> outer_idx, hole_idx;
    for (size_t i = 0; i < rings.size(); ++i)
        (rings[i].area2 < 0 ? outer_idx : hole_idx).push_back(i);
    if (rings.size() == 1 || outer_idx.empty() || hole_idx.empty()) {
        for (auto& r : rings) polys.push_back({{{r.begin, r.end}}});
        return polys;
    }
    std::vector<size_t> poly_of_outer(rings.size());
    for (size_t o : outer_idx) {
        poly_of_outer[o] = polys.size();
        polys.push_back({{{rings[o].begin, rings[o].end}}});
    }
    for (size_t h : hole_idx) {
        const RingInfo& hr = rings[h];
        double hx = xy[2 * hr.begin], hy = xy[2 * hr.begin + 1];
        size_t best = SIZE_MAX;
        for (size_t o : outer_idx) {
            const RingInfo& r = rings[o];
            if (r.end - r.begin < 4 ||
                !point_in_ring(hx, hy, xy.data() + 2 * r.begin, r.end - r.begin))
                continue;
            if (best == SIZE_MAX || std::fabs(r.area2) < std::fabs(rings[best].area2)) best = o;
        }
        if (best == SIZE_MAX)
            polys.push_back({{{hr.begin, hr.end}}});
        else
            polys[poly_of_outer[best]].rings.push_back({hr.begin, hr.end});
    }
    return polys;
}

GEOSGeometry* make_ring(Geos& geos, const double* xy, size_t n) {
    if (n != 0 && n < 4)
        throw Error("Invalid number of points in LinearRing found " + std::to_string(n) +
                    " - must be 0 or >= 4");
    GEOSCoordSequence* seq =
        GEOSCoordSeq_copyFromBuffer_r(geos.h(), xy, static_cast<unsigned>(n), 0, 0);
    if (!seq) geos.fail("GEOS: cannot build a coordinate sequence");
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(geos.h(), seq);
    if (!ring) geos.fail("GEOS: cannot build a ring");
    return ring;
}

GEOSGeometry* make_geometry(Geos& geos, const std::vector<PolygonRings>& polys,
                            const std::vector<double>& xy) {
    std::vector<GEOSGeometry*> parts;
    try {
        for (const auto& poly : polys) {
            GEOSGeometry* shell = make_ring(geos, xy.data() + 2 * poly.rings[0].first,
                                            poly.rings[0].second - poly.rings[0].first);
            std::vector<GEOSGeometry*> holes;
            try {
                for (size_t i = 1; i < poly.rings.size(); ++i)
                    holes.push_back(make_ring(geos, xy.data() + 2 * poly.rings[i].first,
                                              poly.rings[i].second - poly.rings[i].first));
            } catch (...) {
                GEOSGeom_destroy_r(geos.h(), shell);
                for (auto* g : holes) GEOSGeom_destroy_r(geos.h(), g);
                throw;
            }
            GEOSGeometry* pg = GEOSGeom_createPolygon_r(geos.h(), shell, holes.data(),
                                                        static_cast<unsigned>(holes.size()));
            if (!pg) geos.fail("GEOS: cannot build a polygon");
            parts.push_back(pg);
        }
    } catch (...) {
        for (auto* g : parts) GEOSGeom_destroy_r(geos.h(), g);
        throw;
    }
    if (parts.size() == 1) return parts[0];
    GEOSGeometry* multi = GEOSGeom_createCollection_r(geos.h(), GEOS_MULTIPOLYGON, parts.data(),
                                                      static_cast<unsigned>(parts.size()));
    if (!multi) {
        for (auto* g : parts) GEOSGeom_destroy_r(geos.h(), g);
        geos.fail("GEOS: cannot build a multipolygon");
    }
    return multi;
}

}  // namespace

namespace {

// Splits records [begin, end) with readers and contexts of its own, so that
// ranges can run on threads side by side.
SplitResult split_range(const SplitSettings& s, int name_col, int begin, int end,
                        std::unique_ptr<Transformer> transformer) {
    Geos geos;
    ShapefileReader reader(s.shp_path, s.dbf_encoding);
    if (!transformer) transformer = build_transformer(s.src_epsg, 4326);
    SplitResult result;
    LineCollection& lines = result.lines;
    std::vector<double> centers_xy;
    std::vector<double> xy;
    const size_t count = size_t(std::max(0, end - begin));
    result.centers.reserve(count);
    centers_xy.reserve(count * 2);
    lines.feature_multi.reserve(count);
    for (int i = begin; i < end; ++i) {
        SHPObject* obj = SHPReadObject(static_cast<SHPHandle>(reader.shp()), i);
        struct ObjGuard {
            SHPObject* o;
            ~ObjGuard() {
                if (o) SHPDestroyObject(o);
            }
        } guard{obj};
        if (!obj)
            throw Error("SHP 레코드 " + std::to_string(i) +
                        "를 읽을 수 없습니다: " + file_name(s.shp_path));
        if (obj->nSHPType == SHPT_NULL || obj->nParts == 0 || obj->nVertices == 0)
            throw Error("SHP 레코드 " + std::to_string(i) +
                        "의 도형이 비어 있습니다(null shape): " + file_name(s.shp_path));

        for (int v = 0; v < obj->nVertices; ++v)
            if (!std::isfinite(obj->padfX[v]) || !std::isfinite(obj->padfY[v]))
                throw Error(
                    "SHP 레코드 " + std::to_string(i) +
                    "에 숫자가 아닌 좌표(NaN 또는 무한대)가 있습니다: " + file_name(s.shp_path));
        auto polys = assemble(obj, xy);
        GeomPtr geom{geos.h(), nullptr};
        try {
            geom.g = make_geometry(geos, polys, xy);
        } catch (const Error& e) {
            throw Error(std::string(e.what()) + " (SHP 레코드 " + std::to_string(i) + ")");
        }
        GeomPtr label{geos.h(), s.center_method == "centroid"
                                    ? GEOSGetCentroid_r(geos.h(), geom.g)
                                    : GEOSPointOnSurface_r(geos.h(), geom.g)};
        double cx = 0, cy = 0;
        if (!label.g || GEOSisEmpty_r(geos.h(), label.g) != 0 ||
            !GEOSGeomGetX_r(geos.h(), label.g, &cx) || !GEOSGeomGetY_r(geos.h(), label.g, &cy))
            geos.fail("SHP 레코드 " + std::to_string(i) + "의 중심점을 찾을 수 없습니다.");

        // Boundary: the shell alone for a polygon without holes, otherwise
        // every ring, polygon by polygon, shell first.
        bool multi = polys.size() > 1 || polys[0].rings.size() > 1;
        lines.feature_multi.push_back(multi ? 1 : 0);
        for (const auto& poly : polys)
            for (auto [b, e] : poly.rings) {
                lines.coords.insert(lines.coords.end(), xy.begin() + 2 * b, xy.begin() + 2 * e);
                lines.line_start.push_back(lines.coords.size() / 2);
            }
        lines.feature_start.push_back(lines.line_count());

        centers_xy.push_back(cx);
        centers_xy.push_back(cy);
        std::string name = trim(reader.value_text(i, name_col));
        result.centers.push_back({0, 0, name.empty() ? NO_NAME : std::move(name)});
    }
    transformer->transform(lines.coords.data(), lines.coords.size() / 2);
    transformer->transform(centers_xy.data(), centers_xy.size() / 2);
    for (size_t i = 0; i < result.centers.size(); ++i) {
        result.centers[i].lon = centers_xy[2 * i];
        result.centers[i].lat = centers_xy[2 * i + 1];
    }
    return result;
}

// Appends `part` (the records after those of `whole`) to `whole`.
void append_split(SplitResult& whole, SplitResult&& part) {
    LineCollection& a = whole.lines;
    const LineCollection& b = part.lines;
    const uint64_t pos_base = a.coords.size() / 2, line_base = a.line_count();
    a.coords.insert(a.coords.end(), b.coords.begin(), b.coords.end());
    for (size_t i = 1; i < b.line_start.size(); ++i)
        a.line_start.push_back(pos_base + b.line_start[i]);
    for (size_t i = 1; i < b.feature_start.size(); ++i)
        a.feature_start.push_back(line_base + b.feature_start[i]);
    a.feature_multi.insert(a.feature_multi.end(), b.feature_multi.begin(), b.feature_multi.end());
    whole.centers.insert(whole.centers.end(), std::make_move_iterator(part.centers.begin()),
                         std::make_move_iterator(part.centers.end()));
}

constexpr int RECORDS_PER_THREAD_MIN = 5000;

}  // namespace

SplitResult polygon_boundary_and_centers(const SplitSettings& s, const LogFn& log_fn) {
    if (!geometry_engine_available()) throw Error("Polygon 처리에는 GEOS(도형 엔진)가 필요합니다.");
    int n = 0, name_col = 0;
    std::string name_field;
    {
        ShapefileReader reader(s.shp_path, s.dbf_encoding);
        const auto& fields = reader.field_names();
        if (fields.empty()) throw Error(NO_DBF_COLUMNS_MESSAGE);
        if (!s.name_field.empty()) {
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == s.name_field) {
                    name_col = static_cast<int>(i);
                    break;
                }
        }
        name_field = fields[name_col];
        n = reader.record_count();
    }
    // An unknown EPSG code fails here, before the first line; this
    // transformer then serves the range done on this thread.
    std::unique_ptr<Transformer> own_transformer = build_transformer(s.src_epsg, 4326);
    log_fn("[INFO] Polygon 분리: boundary(line) + center(point,name) : " + file_name(s.shp_path));

    // Large files are split in ranges side by side; the first failing record
    // in file order decides the error.
    const int threads = std::clamp(n / RECORDS_PER_THREAD_MIN, 1,
                                   std::clamp(int(std::thread::hardware_concurrency()), 1, 8));
    std::vector<SplitResult> parts(static_cast<size_t>(threads));
    std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        auto work = [&, t] {
            try {
                parts[size_t(t)] = split_range(
                    s, name_col, int(int64_t(n) * t / threads), int(int64_t(n) * (t + 1) / threads),
                    t + 1 == threads ? std::move(own_transformer) : nullptr);
            } catch (...) {
                errors[size_t(t)] = std::current_exception();
            }
        };
        if (t + 1 == threads)
            work();
        else
            pool.emplace_back(work);
    }
    for (auto& th : pool) th.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    SplitResult result = std::move(parts[0]);
    for (size_t t = 1; t < parts.size(); ++t) append_split(result, std::move(parts[t]));

    log_fn("[OK] 분리 완료: lines=" + std::to_string(result.lines.feature_count()) + ", centers=" +
           std::to_string(result.centers.size()) + " (name_field=" + name_field + ")");
    return result;
}

}  // namespace tavro

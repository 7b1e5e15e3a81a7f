/*
 * Turns each polygon record of a shapefile into its boundary rings and one named label point, both
 * in EPSG:4326. The public functions at the end all run split_polygons, which settles the name
 * column, cuts the records into ranges and runs split_range on each, side by side. The ranges
 * share only read-only settings and write to result slots of their own, so no locks are needed.
 * Their results are then joined, or handed to the caller's function, in record order. Logging
 * happens on the calling thread alone, before the ranges start and after they have ended.
 */
#include "conversion/splitting.hpp"

#include <geos_c.h>
#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "conversion/osm_document.hpp"
#include "conversion/rings.hpp"
#include "conversion/shapefile.hpp"
#include "platform/text_encoding.hpp"

namespace tavro {

// ---------------------------------------------------------------- GEOS

std::string geometry_engine_name() { return "GEOS"; }

// Probes by opening a context and closing it again; split_polygons asks this first, so that a
// failing engine is reported before the file is opened.
bool geometry_engine_available() {
    GEOSContextHandle_t h = GEOS_init_r();
    if (!h) return false;
    GEOS_finish_r(h);
    return true;
}

namespace {

// GEOS calls this with the pointer registered in the Geos constructor, which is the address of
// last_error_. Each message replaces the one before it, and a null message becomes an empty text.
void geos_message(const char* message, void* data) {
    static_cast<std::string*>(data)->assign(message ? message : "");
}

// A GEOS context for one splitting run, with its last error message.
class Geos {
public:
    // The handler keeps the address of last_error_, so the object has to stay where it was built.
    // A copy would also finish the same handle twice.
    Geos() {
        h_ = GEOS_init_r();
        if (!h_) throw Error("Polygon 처리에는 GEOS(도형 엔진)가 필요합니다.");
        GEOSContext_setErrorMessageHandler_r(h_, geos_message, &last_error_);
    }
    ~Geos() { GEOS_finish_r(h_); }
    GEOSContextHandle_t h() const { return h_; }
    // Throws the text GEOS reported, or `fallback` when there is none. The stored text is cleared
    // first, so that a later failure on this context does not repeat it.
    [[noreturn]] void fail(const std::string& fallback) {
        std::string text = last_error_.empty() ? fallback : last_error_;
        last_error_.clear();
        throw Error(text);
    }

private:
    GEOSContextHandle_t h_;
    std::string last_error_;
};

// Owns `g`, which may be null. The context must outlive it: in split_range the Geos object is
// declared before the loop, so each geometry is destroyed while its handle is still open.
struct GeomPtr {
    GEOSContextHandle_t h;
    GEOSGeometry* g;
    ~GeomPtr() {
        if (g) GEOSGeom_destroy_r(h, g);
    }
};

// Builds a ring from `n` positions stored as x, y pairs; the caller owns the result. The
// coordinates are copied, so the buffer can be filled again for the next record.
GEOSGeometry* make_ring(Geos& geos, const double* xy, size_t n) {
    // A closed ring needs at least four positions, the last one repeating the first. Counts of 1
    // to 3 are refused here with a text of our own; 0 passes and gives an empty ring.
    if (n != 0 && n < 4)
        throw Error("Invalid number of points in LinearRing found " + std::to_string(n) +
                    " - must be 0 or >= 4");
    GEOSCoordSequence* seq =
        GEOSCoordSeq_copyFromBuffer_r(geos.h(), xy, static_cast<unsigned>(n), 0, 0);
    if (!seq) geos.fail("GEOS: cannot build a coordinate sequence");
    GEOSGeometry* ring = GEOSGeom_createLinearRing_r(geos.h(), seq);
    // The ring takes over the sequence, which is why it is not destroyed separately.
    if (!ring) geos.fail("GEOS: cannot build a ring");
    return ring;
}

// Ring ranges count positions, not doubles, hence the factor 2: a ring {4, 9} starts at xy[8] and
// has 5 positions. The first ring of each polygon is its shell and the others are holes. The
// caller owns the returned geometry.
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
                // Until the polygon is created, nothing else owns the shell and the holes. The
                // outer handler frees finished polygons only, so these have to go here.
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
    // A lone polygon is returned as it is; only two or more are wrapped in a multipolygon.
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

// Splits records [begin, end) with a reader and a GEOS context of its own,
// so that ranges can run on threads side by side. Without `transformer` it
// builds one of its own.
SplitResult split_range(const SplitSettings& s, int name_col, int begin, int end,
                        Transformer* transformer) {
    Geos geos;
    ShapefileReader reader(s.shp_path, s.dbf_encoding, s.bytes);
    std::unique_ptr<Transformer> own;
    if (!transformer) {
        own = build_transformer(s.src_epsg, 4326, s.proj_data_dir);
        transformer = own.get();
    }
    SplitResult result;
    // Used only to test names that lose bytes; empty when the file's encoding has no counterpart
    // to suggest.
    const std::string other = other_encoding(s.dbf_encoding);
    LineCollection& lines = result.lines;
    std::vector<double> centers_xy;
    std::vector<double> xy;
    std::vector<int> records;  // each feature's record, when vertices are checked
    const size_t count = size_t(std::max(0, end - begin));
    result.centers.reserve(count);
    centers_xy.reserve(count * 2);
    lines.feature_multi.reserve(count);
    // A position takes 16 bytes in a record and two doubles here, so the
    // records' size bounds the room the coordinates need.
    lines.coords.reserve(size_t(reader.record_bytes(begin, end) / sizeof(double)));
    // Allows for a quarter more rings than records, plus the leading entry. This is only a guess
    // at the size: more rings cost a reallocation, nothing else.
    lines.line_start.reserve(count + count / 4 + 1);
    lines.feature_start.reserve(count + 1);
    for (int i = begin; i < end; ++i) {
        // Polled at the range's first record and at every 512th after it, so each range notices a
        // cancel by itself. Relaxed order is enough because only the flag's own value is read.
        if (s.cancel && (i - begin) % 512 == 0 && s.cancel->load(std::memory_order_relaxed))
            throw SplitCancelled();
        const ShapePtr shape = reader.read_shape(i);
        const SHPObject* obj = shape.get();
        if (!obj)
            throw Error("SHP 레코드 " + std::to_string(i) +
                        "를 읽을 수 없습니다: " + file_name(s.shp_path));
        // A record without parts or vertices counts as empty, like a declared null shape. A
        // skipped one adds neither a feature nor a label point, so from there on feature indexes
        // fall behind record numbers; `records` keeps the link between them.
        if (obj->nSHPType == SHPT_NULL || obj->nParts == 0 || obj->nVertices == 0) {
            if (s.skip_null) {
                ++result.null_shapes;
                continue;
            }
            throw Error("SHP 레코드 " + std::to_string(i) +
                        "의 도형이 비어 있습니다(null shape): " + file_name(s.shp_path) + "\n" +
                        SKIP_NULL_HINT);
        }

        // Checked before the rings are assembled, so that a non-finite number read from the file
        // reaches neither GEOS nor the transformer.
        for (int v = 0; v < obj->nVertices; ++v)
            if (!std::isfinite(obj->padfX[v]) || !std::isfinite(obj->padfY[v]))
                throw Error(
                    "SHP 레코드 " + std::to_string(i) +
                    "에 숫자가 아닌 좌표(NaN 또는 무한대)가 있습니다: " + file_name(s.shp_path));
        // The rings come back as ranges of positions in `xy`, which is reused from record to
        // record. They have to be consumed before the next record is read.
        auto polys = assemble_rings({{obj->panPartStart, size_t(obj->nParts)},
                                     {obj->padfX, size_t(obj->nVertices)},
                                     {obj->padfY, size_t(obj->nVertices)}},
                                    xy);
        GeomPtr geom{geos.h(), nullptr};
        try {
            geom.g = make_geometry(geos, polys, xy);
        } catch (const Error& e) {
            throw Error(std::string(e.what()) + " (SHP 레코드 " + std::to_string(i) + ")");
        }
        // Only "centroid" selects the centroid, which can fall outside a C-shaped polygon or
        // inside a hole; any other value gives a point on the surface. Either is computed in the
        // file's own coordinates and transformed later.
        GeomPtr label{geos.h(), s.center_method == "centroid"
                                    ? GEOSGetCentroid_r(geos.h(), geom.g)
                                    : GEOSPointOnSurface_r(geos.h(), geom.g)};
        double cx = 0, cy = 0;
        // GEOSisEmpty_r returns 2 on an exception, so comparing with 0 refuses both an empty label
        // and a failed test. The coordinate getters return 0 on failure.
        if (!label.g || GEOSisEmpty_r(geos.h(), label.g) != 0 ||
            !GEOSGeomGetX_r(geos.h(), label.g, &cx) || !GEOSGeomGetY_r(geos.h(), label.g, &cy))
            geos.fail("SHP 레코드 " + std::to_string(i) + "의 중심점을 찾을 수 없습니다.");

        // Boundary: the shell alone for a polygon without holes, otherwise
        // every ring, polygon by polygon, shell first.
        bool multi = polys.size() > 1 || polys[0].rings.size() > 1;
        lines.feature_multi.push_back(multi ? 1 : 0);
        for (const auto& poly : polys)
            for (auto [b, e] : poly.rings) {
                // line_start and feature_start hold running ends after a leading 0. A first record
                // with a shell of 5 positions and a hole of 4 leaves 18 doubles in coords,
                // line_start {0, 5, 9} and feature_start {0, 2}.
                lines.coords.insert(lines.coords.end(), xy.begin() + 2 * b, xy.begin() + 2 * e);
                lines.line_start.push_back(lines.coords.size() / 2);
            }
        lines.feature_start.push_back(lines.line_count());

        centers_xy.push_back(cx);
        centers_xy.push_back(cy);
        bool dropped = false;
        std::string name = trim(reader.value_text(i, name_col, dropped));
        if (dropped) {
            ++result.undecodable_names;
            // Tests the raw bytes, not the decoded text, which has already lost some.
            // decoding_warning compares this count with undecodable_names.
            if (!other.empty() && decodes_cleanly(reader.raw_value(i, name_col), other))
                ++result.clean_in_other_encoding;
        }
        // Characters no XML document can hold leave the name, as undecodable
        // bytes do: every output then has the same name.
        if (!is_xml_compatible(name)) {
            // Trimmed a second time because removing characters can leave spaces at either end.
            name = trim(xml_compatible_text(name));
            // The increment yields the count before it, so only the first such record is
            // remembered.
            if (result.xml_unsafe_names++ == 0) result.first_xml_unsafe_record = i;
        }
        if (s.area) records.push_back(i);
        // The position is a placeholder until centers_xy has been transformed. A name left empty
        // after trimming becomes NO_NAME.
        result.centers.push_back({0, 0, name.empty() ? NO_NAME : std::move(name)});
    }
    // Both arrays are converted in place, in one call each, once the whole range has been read.
    // The area check below needs the converted values, so it must come after this.
    transformer->transform(lines.coords.data(), lines.coords.size() / 2);
    transformer->transform(centers_xy.data(), centers_xy.size() / 2);
    for (size_t i = 0; i < result.centers.size(); ++i) {
        result.centers[i].lon = centers_xy[2 * i];
        result.centers[i].lat = centers_xy[2 * i + 1];
    }
    if (s.area) {
        // Each feature's positions, against its record.
        for (size_t f = 0; f < records.size(); ++f)
            for (uint64_t l = lines.feature_start[f]; l < lines.feature_start[f + 1]; ++l)
                for (uint64_t k = lines.line_start[l]; k < lines.line_start[l + 1]; ++k) {
                    // By now p[0] is the longitude and p[1] the latitude.
                    const double* p = lines.position(k);
                    if (s.area->contains(p[0], p[1])) continue;
                    if (result.outside_vertices++ == 0) {
                        result.first_outside_record = records[f];
                        result.first_outside_lon = p[0];
                        result.first_outside_lat = p[1];
                    }
                }
    }
    return result;
}

// The names and vertices `part` found, added to those of `whole`, which
// holds the records before it.
void add_findings(SplitResult& whole, const SplitResult& part) {
    // The count of `whole` must be tested before it is added to: zero means that no earlier record
    // had a finding, so the first one of `part` is the first overall. If `part` has none either,
    // the copied value goes unused, since the warnings test the count first.
    if (whole.xml_unsafe_names == 0) whole.first_xml_unsafe_record = part.first_xml_unsafe_record;
    whole.xml_unsafe_names += part.xml_unsafe_names;
    if (whole.outside_vertices == 0) {
        whole.first_outside_record = part.first_outside_record;
        whole.first_outside_lat = part.first_outside_lat;
        whole.first_outside_lon = part.first_outside_lon;
    }
    whole.outside_vertices += part.outside_vertices;
}

// Makes room in `whole` for all of `parts` at once.
void reserve_for(SplitResult& whole, const std::vector<SplitResult>& parts) {
    // The caller passes parts[0] as `whole` too, so the sums already include what `whole` holds.
    // Each part's leading entry is counted as well, which reserves slightly more than needed.
    size_t coords = 0, lines = 0, features = 0, centers = 0;
    for (const SplitResult& p : parts) {
        coords += p.lines.coords.size();
        lines += p.lines.line_start.size();
        features += p.lines.feature_start.size();
        centers += p.centers.size();
    }
    whole.lines.coords.reserve(coords);
    whole.lines.line_start.reserve(lines);
    whole.lines.feature_start.reserve(features);
    whole.lines.feature_multi.reserve(features);
    whole.centers.reserve(centers);
}

// Appends `part` (the records after those of `whole`) to `whole`.
void append_split(SplitResult& whole, SplitResult&& part) {
    LineCollection& a = whole.lines;
    const LineCollection& b = part.lines;
    // Taken before anything is appended, since the part's offsets start from 0. With 9 positions
    // and 2 lines in `whole`, a part with line_start {0, 5} and feature_start {0, 1} adds 14 and
    // 3. Entry 0 is skipped in both loops because the last end in `whole` already stands for it.
    const uint64_t pos_base = a.coords.size() / 2, line_base = a.line_count();
    a.coords.insert(a.coords.end(), b.coords.begin(), b.coords.end());
    for (size_t i = 1; i < b.line_start.size(); ++i)
        a.line_start.push_back(pos_base + b.line_start[i]);
    for (size_t i = 1; i < b.feature_start.size(); ++i)
        a.feature_start.push_back(line_base + b.feature_start[i]);
    a.feature_multi.insert(a.feature_multi.end(), b.feature_multi.begin(), b.feature_multi.end());
    whole.centers.insert(whole.centers.end(), std::make_move_iterator(part.centers.begin()),
                         std::make_move_iterator(part.centers.end()));
    whole.undecodable_names += part.undecodable_names;
    whole.clean_in_other_encoding += part.clean_in_other_encoding;
    whole.null_shapes += part.null_shapes;
    add_findings(whole, part);
}

// One thread for each full 5000 records, at least 1 and at most 8 or the hardware's count: 4,000
// records give 1 thread, and 12,000 give 2 where the machine has them. An unknown hardware count
// of 0 is raised to 1.
constexpr int RECORDS_PER_THREAD_MIN = 5000;
// Records a thread splits at a time when the ranges are handed over.
constexpr int RECORDS_PER_WAVE_RANGE = 50000;

}  // namespace

// Makes a line for any count, even zero; split_polygons asks for it only when records were
// skipped.
LogLine skipped_null_line(size_t count, const fs::path& shp_path) {
    return {LogLevel::Warn,
            "빈 도형 " + std::to_string(count) + "개를 건너뜀: " + file_name(shp_path)};
}

// Empty when no name was changed, which the caller takes as nothing to log.
std::string xml_unsafe_names_warning(const SplitResult& r, const fs::path& shp_path) {
    if (r.xml_unsafe_names == 0) return {};
    return "XML에 쓸 수 없는 문자를 뺀 이름 " + std::to_string(r.xml_unsafe_names) + "개 (레코드 " +
           std::to_string(r.first_xml_unsafe_record) + "): " + file_name(shp_path);
}

// Prints the latitude before the longitude, the reverse of the order in which positions are
// stored.
std::string outside_vertices_warning(const SplitResult& r, const fs::path& shp_path) {
    if (r.outside_vertices == 0) return {};
    return "좌표계 범위 밖의 꼭짓점 " + std::to_string(r.outside_vertices) + "개 (레코드 " +
           std::to_string(r.first_outside_record) + ": " + format_short(r.first_outside_lat) +
           ", " + format_short(r.first_outside_lon) + "): " + file_name(shp_path);
}

// Compares the canonical name, so other spellings that canonical_encoding knows match too.
// Encodings outside this pair have no counterpart and give an empty text.
std::string other_encoding(const std::string& encoding) {
    const std::string enc = canonical_encoding(encoding);
    if (enc == "cp949") return "utf-8";
    if (enc == "utf-8") return "cp949";
    return {};
}

// Suggests the other encoding only when every damaged value decodes cleanly in it: 3 of 3 adds the
// hint, 2 of 3 does not. Without a counterpart the clean count stays 0, so no hint is added.
std::string decoding_warning(const SplitResult& r, const std::string& encoding) {
    if (r.undecodable_names == 0) return {};
    std::string line = "DBF 디코딩: " + std::to_string(r.undecodable_names) +
                       "개 값에서 읽을 수 없는 바이트를 버렸습니다 (인코딩 " + encoding + ")";
    if (r.clean_in_other_encoding == r.undecodable_names) {
        const std::string other = other_encoding(encoding);
        if (other == "utf-8") line += " — UTF-8로 보입니다";
        if (other == "cp949") line += " — CP949로 보입니다";
    }
    return line;
}

namespace {

// With `take`, the records go in waves of ranges side by side, each range
// handed to `take` in record order and freed; the result then holds only
// the counts.
SplitResult split_polygons(const SplitSettings& s, Transformer* to_wgs84, const LogFn& log_fn,
                           const SplitTake* take = nullptr) {
    if (!geometry_engine_available()) throw Error("Polygon 처리에는 GEOS(도형 엔진)가 필요합니다.");
    int n = 0, name_col = 0;
    bool asked_found = true;
    std::string name_field, likely;
    {
        // This reader serves only the column names and the record count. It is closed at the end
        // of the block, and each range opens its own.
        ShapefileReader reader(s.shp_path, s.dbf_encoding, s.bytes);
        const auto& fields = reader.field_names();
        // Column 0 is the fallback for the name, so at least one column has to exist.
        if (fields.empty()) throw Error(NO_DBF_COLUMNS_MESSAGE);
        if (!s.name_field.empty()) {
            asked_found = false;
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i] == s.name_field) {
                    // The match is exact, and the first of several equal names wins.
                    name_col = static_cast<int>(i);
                    asked_found = true;
                    break;
                }
            // A column differing only in letter case is named in the warning but not used;
            // name_col stays 0.
            if (!asked_found) likely = column_matching_nocase(fields, s.name_field);
        }
        name_field = fields[name_col];
        n = reader.record_count();
    }
    // An unknown EPSG code fails here, before the first line; this
    // transformer then serves the range done on this thread.
    std::unique_ptr<Transformer> own_transformer;
    if (!to_wgs84) {
        own_transformer = build_transformer(s.src_epsg, 4326, s.proj_data_dir);
        to_wgs84 = own_transformer.get();
    }
    log_fn(LogLevel::Info,
           "Polygon 분리: boundary(line) + center(point,name) : " + file_name(s.shp_path));
    // A name column that is not there falls back to the first column, and
    // the user hears of it (a typo, another letter case, another file's set).
    if (!asked_found)
        log_fn(LogLevel::Warn,
               "name 컬럼 '" + s.name_field + "' 없음 → '" + name_field + "' 사용" +
                   (likely.empty() ? std::string()
                                   : " ('" + likely + "'을(를) 뜻했다면 그 이름으로 지정하세요)"));

    // Large files are split in ranges side by side; the first failing record
    // in file order decides the error.
    const int threads = std::clamp(n / RECORDS_PER_THREAD_MIN, 1,
                                   std::clamp(int(std::thread::hardware_concurrency()), 1, 8));
    // Each wave splits records [from, to) in `threads` ranges.
    auto wave = [&](int from, int to) {
        // Each range writes only to its own slot. Both vectors are declared before the pool, so if
        // an exception leaves early, the threads are joined before the slots they write to are
        // destroyed.
        std::vector<SplitResult> parts(static_cast<size_t>(threads));
        std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
        // Joining threads: should starting one fail, those already running are
        // waited for before the exception leaves, instead of ending the program.
        std::vector<std::jthread> pool;
        // 64 bits, because count * t can exceed an int. The ranges meet without gaps: 16,000
        // records on 3 threads give 0-5333, 5333-10666 and 10666-16000, each end excluded.
        const int64_t count = to - from;
        for (int t = 0; t < threads; ++t) {
            // `t` is captured by value because the loop changes it while earlier threads are still
            // running.
            auto work = [&, t] {
                try {
                    parts[size_t(t)] = split_range(s, name_col, from + int(count * t / threads),
                                                   from + int(count * (t + 1) / threads),
                                                   t + 1 == threads ? to_wgs84 : nullptr);
                } catch (...) {
                    // An exception leaving a thread's function would end the program, so it is
                    // stored and rethrown on the calling thread.
                    errors[size_t(t)] = std::current_exception();
                }
            };
            // The last range runs on the calling thread, after the others have started. It alone
            // gets to_wgs84, so that transformer is never used by two threads.
            if (t + 1 == threads)
                work();
            else
                pool.emplace_back(work);
        }
        // Joins all the threads; neither `errors` nor `parts` may be read before this.
        pool.clear();
        for (auto& e : errors)
            if (e) std::rethrow_exception(e);
        return parts;
    };
    SplitResult result;
    // Counted apart from `result`, whose lines and centers stay empty when the ranges go to
    // `take`.
    size_t line_features = 0, centers = 0;
    if (!take) {
        std::vector<SplitResult> parts = wave(0, n);
        // Room is made before parts[0] is moved out, and the reserved buffers move along with it.
        if (parts.size() > 1) reserve_for(parts[0], parts);
        result = std::move(parts[0]);
        for (size_t t = 1; t < parts.size(); ++t) append_split(result, std::move(parts[t]));
        line_features = result.lines.feature_count();
        centers = result.centers.size();
    } else {
        // Only one wave is held in memory at a time: with 4 threads that is up to 200,000 records.
        const int step = RECORDS_PER_WAVE_RANGE * threads;
        // The test for 0 sends a file without records through one empty wave, so `take` is still
        // called once.
        for (int from = 0; from < n || from == 0; from += step) {
            for (SplitResult& part : wave(from, std::min(n, from + step))) {
                // The counts are read before the call because `take` gets the part by reference
                // and may empty it. It runs on this thread, one range at a time.
                line_features += part.lines.feature_count();
                centers += part.centers.size();
                result.undecodable_names += part.undecodable_names;
                result.clean_in_other_encoding += part.clean_in_other_encoding;
                result.null_shapes += part.null_shapes;
                add_findings(result, part);
                (*take)(part);
            }
            if (n == 0) break;
        }
    }

    log_fn(LogLevel::Ok, "분리 완료: lines=" + std::to_string(line_features) + ", centers=" +
                             std::to_string(centers) + " (name_field=" + name_field + ")");
    if (result.null_shapes > 0) log_line(log_fn, skipped_null_line(result.null_shapes, s.shp_path));
    const std::string decoding = decoding_warning(result, s.dbf_encoding);
    if (!decoding.empty()) log_fn(LogLevel::Warn, decoding);
    for (const std::string& line : {xml_unsafe_names_warning(result, s.shp_path),
                                    outside_vertices_warning(result, s.shp_path)})
        if (!line.empty()) log_fn(LogLevel::Warn, line);
    return result;
}

}  // namespace

// Builds its own transformer and returns the whole split in memory.
SplitResult polygon_boundary_and_centers(const SplitSettings& s, const LogFn& log_fn) {
    return split_polygons(s, nullptr, log_fn);
}

// The caller's transformer serves only the range done on the calling thread; the other ranges
// build theirs from s.src_epsg. It therefore has to convert from that same system to EPSG:4326, or
// the ranges would disagree.
SplitResult polygon_boundary_and_centers(const SplitSettings& s, Transformer& to_wgs84,
                                         const LogFn& log_fn) {
    return split_polygons(s, &to_wgs84, log_fn);
}

// If a record in a later wave fails, the error is thrown after the earlier waves have reached
// `take`, so the caller must be ready to discard what it has collected.
SplitResult split_in_ranges(const SplitSettings& s, const LogFn& log_fn, const SplitTake& take) {
    return split_polygons(s, nullptr, log_fn, &take);
}

}  // namespace tavro

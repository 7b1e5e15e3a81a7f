#include "support/test_support.hpp"

#include <shapefil.h>
#include <unicode/ucnv.h>

#include <sstream>
#include <stdexcept>


namespace tavro::test {

Ring square_cw(double x, double y, double s) {
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}, {x, y}};
}

Ring square_ccw(double x, double y, double s) {
    return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
}

void write_shapefile(const fs::path& shp_path, const ShapefileSpecimen& s) {
    SHPHandle shp = SHPCreate(shp_path.string().c_str(), s.shape_type);
    if (!shp) throw std::runtime_error("SHPCreate failed: " + shp_path.string());
    for (const auto& rec : s.records) {
        SHPObject* obj = nullptr;
        if (rec.empty()) {
            obj = SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr);
        } else {
            std::vector<int> starts;
            std::vector<double> xs, ys, zs;
            for (const auto& ring : rec) {
                starts.push_back(static_cast<int>(xs.size()));
                for (auto [x, y] : ring) {
                    xs.push_back(x);
                    ys.push_back(y);
                    zs.push_back(s.shape_type == 15 ? 10.0 : 0.0);
                }
            }
            obj = SHPCreateObject(s.shape_type, -1, static_cast<int>(starts.size()), starts.data(),
                                  nullptr, static_cast<int>(xs.size()), xs.data(), ys.data(),
                                  zs.data(), nullptr);
        }
        SHPWriteObject(shp, -1, obj);
        SHPDestroyObject(obj);
    }
    SHPClose(shp);
    if (!s.write_dbf) return;
    DBFHandle dbf = DBFCreate(shp_path.string().c_str());
    if (!dbf) throw std::runtime_error("DBFCreate failed");
    for (const auto& f : s.fields) {
        DBFFieldType t = FTString;
        switch (f.kind) {
            case FieldKind::Text:
                t = FTString;
                break;
            case FieldKind::Integer:
                t = FTInteger;
                break;
            case FieldKind::Decimal:
                t = FTDouble;
                break;
            case FieldKind::Date:
                t = FTDate;
                break;
            case FieldKind::Logical:
                t = FTLogical;
                break;
        }
        int width = f.kind == FieldKind::Date ? 8 : f.kind == FieldKind::Logical ? 1 : f.width;
        DBFAddField(dbf, f.name.c_str(), t, width, f.decimals);
    }
    for (size_t r = 0; r < s.records.size(); ++r) {
        for (size_t c = 0; c < s.fields.size(); ++c) {
            std::string v = r < s.rows.size() && c < s.rows[r].size() ? s.rows[r][c] : "";
            if (v.empty())
                DBFWriteNULLAttribute(dbf, int(r), int(c));
            else
                DBFWriteAttributeDirectly(dbf, int(r), int(c), const_cast<char*>(v.c_str()));
        }
    }
    DBFClose(dbf);
}

std::string to_cp949(const std::string& utf8) {
    UErrorCode st = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 8, '\0');
    int32_t n = ucnv_convert("windows-949", "UTF-8", out.data(), int32_t(out.size()), utf8.data(),
                             int32_t(utf8.size()), &st);
    if (U_FAILURE(st)) throw std::runtime_error("to_cp949 failed");
    out.resize(n);
    return out;
}

void RecordingSink::add(std::string m) {
    std::lock_guard<std::mutex> g(mu_);
    messages_.push_back(std::move(m));
}
void RecordingSink::emit_log(const std::string& t) { add("log:" + t); }
void RecordingSink::emit_status(const std::string& t) { add("status:" + t); }
void RecordingSink::emit_progress(long long c, long long t) {
    add("progress:" + std::to_string(c) + "/" + std::to_string(t));
}
void RecordingSink::emit_done(const std::string& t, const std::string& m) {
    add("done:" + t + "|" + m);
}
void RecordingSink::emit_error(const std::string& t, const std::string& m) {
    add("error:" + t + "|" + m);
}
void RecordingSink::emit_buttons(bool e) { add(std::string("buttons:") + (e ? "true" : "false")); }

std::vector<std::string> RecordingSink::messages() const {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
}

std::vector<std::string> RecordingSink::logs() const {
    std::vector<std::string> out;
    for (const auto& m : messages())
        if (m.rfind("log:", 0) == 0) out.push_back(m.substr(4));
    return out;
}

fs::path source_dir() { return TAVRO_SOURCE_DIR; }
fs::path binary_dir() { return TAVRO_BINARY_DIR; }
fs::path shared_data() { return TAVRO_SHARED_DATA; }

bool have_shared_data() {
    std::error_code ec;
    return fs::is_directory(shared_data(), ec);
}

RunEnvironment build_environment() { return make_run_environment(binary_dir()); }

}  // namespace tavro::test

#include "conversion/shapefile.hpp"

#include <shapefil.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace tavro {

namespace {

SHPHandle as_shp(void* h) { return static_cast<SHPHandle>(h); }
DBFHandle as_dbf(void* h) { return static_cast<DBFHandle>(h); }

// shapelib reports errors through a hook; keep the last text of this thread.
thread_local std::string g_last_reader_error;

void capture_error(const char* message) { g_last_reader_error = message ? message : ""; }

SAHooks reader_hooks() {
    SAHooks hooks;
#ifdef _WIN32
    SASetupUtf8Hooks(&hooks);
#else
    SASetupDefaultHooks(&hooks);
#endif
    hooks.Error = capture_error;
    return hooks;
}

std::string shapelib_path(const fs::path& p) { return path_text(p); }

std::string reader_error(const fs::path& p, const char* fallback) {
    std::string msg = g_last_reader_error;
    g_last_reader_error.clear();
    if (!msg.empty()) {
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
        return msg;
    }
    int err = errno;
    return std::string(fallback) + ": " + path_text(p) +
           (err ? std::string(" (") + std::strerror(err) + ")" : "");
}

std::string strip_ascii(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// Whole numbers keep their digits exactly, however long.
bool normalize_integer(std::string_view s, std::string& out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    size_t digits_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits_start || i != s.size()) return false;
    std::string_view d = s.substr(digits_start);
    size_t nz = d.find_first_not_of('0');
    if (nz == std::string_view::npos) {
        out = "0";
        return true;
    }
    out = (neg ? "-" : "") + std::string(d.substr(nz));
    return true;
}

}  // namespace

std::string safe_str(char type, int decimals, std::string_view raw, TextDecoder& decoder) {
    switch (type) {
        case 'N':
        case 'F': {
            // Numbers end at a NUL (some writers pad with NULs); '*' marks null.
            std::string v(raw.substr(0, raw.find('\0')));
            std::erase(v, '*');
            v = strip_ascii(v);
            if (v.empty()) return {};
            double d;
            if (decimals > 0) return parse_double(v, d) ? format_short(d) : std::string();
            std::string digits;
            if (normalize_integer(v, digits)) return digits;
            if (parse_double(v, d) && std::isfinite(d)) {
                char buf[400];
                auto r = std::to_chars(buf, buf + sizeof buf, std::trunc(d),
                                       std::chars_format::fixed, 0);
                std::string t(buf, r.ptr);
                return t == "-0" ? "0" : t;
            }
            return {};
        }
        case 'D': {
            std::string v = strip_ascii(raw);
            if (v.size() != 8) return {};
            int y = 0, m = 0, d = 0;
            for (char c : v)
                if (c < '0' || c > '9') return {};
            std::from_chars(v.data(), v.data() + 4, y);
            std::from_chars(v.data() + 4, v.data() + 6, m);
            std::from_chars(v.data() + 6, v.data() + 8, d);
            static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
            if (y < 1 || m < 1 || m > 12 || d < 1 || d > mdays[m - 1] ||
                (m == 2 && d == 29 && !leap))
                return {};
            return v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2);
        }
        case 'L': {
            std::string v = strip_ascii(raw);
            if (v.size() != 1) return {};
            if (std::strchr("YyTt", v[0])) return "true";
            if (std::strchr("NnFf", v[0])) return "false";
            return {};
        }
        default: {
            // Text: trailing NUL and blank padding is not part of the value.
            size_t e = raw.size();
            while (e > 0 && (raw[e - 1] == '\0' || raw[e - 1] == ' ')) --e;
            return decoder.decode(raw.substr(0, e));
        }
    }
}

ShapefileReader::ShapefileReader(const fs::path& shp_path, const std::string& dbf_encoding)
    : decoder_(dbf_encoding) {
    SAHooks hooks = reader_hooks();
    std::string p = shapelib_path(shp_path);
    g_last_reader_error.clear();
    errno = 0;
    shp_ = SHPOpenLL(p.c_str(), "rb", &hooks);
    if (!shp_) throw Error(reader_error(shp_path, "Unable to open shapefile"));
    double minb[4], maxb[4];
    SHPGetInfo(as_shp(shp_), &record_count_, &shape_type_, minb, maxb);

    // A missing table counts as a table without columns.
    g_last_reader_error.clear();
    fs::path dbf_path = shp_path;
    dbf_path.replace_extension(".dbf");
    std::error_code ec;
    bool has_dbf = fs::exists(dbf_path, ec);
    if (!has_dbf) {
        fs::path upper = shp_path;
        upper.replace_extension(".DBF");
        has_dbf = fs::exists(upper, ec);
    }
    if (!has_dbf) return;
    dbf_ = DBFOpenLL(p.c_str(), "rb", &hooks);
    if (!dbf_) {
        std::string msg = reader_error(dbf_path, "Unable to open .dbf");
        SHPClose(as_shp(shp_));
        shp_ = nullptr;
        throw Error(msg);
    }
    int n = DBFGetFieldCount(as_dbf(dbf_));
    int offset = 1;  // the deletion flag comes first
    for (int i = 0; i < n; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(as_dbf(dbf_), i, name, &width, &decimals);
        field_names_.push_back(decoder_.decode(strip_ascii(name)));
        field_offset_.push_back(offset);
        field_width_.push_back(width);
        field_decimals_.push_back(decimals);
        field_type_.push_back(DBFGetNativeFieldType(as_dbf(dbf_), i));
        offset += width;
    }
}

ShapefileReader::~ShapefileReader() {
    if (dbf_) DBFClose(as_dbf(dbf_));
    if (shp_) SHPClose(as_shp(shp_));
}

int ShapefileReader::dbf_record_count() const { return dbf_ ? DBFGetRecordCount(as_dbf(dbf_)) : 0; }

std::string ShapefileReader::value_text(int row, int field) {
    if (!dbf_ || row < 0 || row >= DBFGetRecordCount(as_dbf(dbf_)) || field < 0 ||
        field >= static_cast<int>(field_names_.size()))
        return {};
    const char* rec = DBFReadTuple(as_dbf(dbf_), row);
    if (!rec) return {};
    std::string_view raw(rec + field_offset_[field], size_t(field_width_[field]));
    return safe_str(field_type_[field], field_decimals_[field], raw, decoder_);
}

bool is_polygon_shape(const ShapefileReader& reader) {
    int t = reader.shape_type();
    return t == SHPT_POLYGON || t == SHPT_POLYGONZ || t == SHPT_POLYGONM;
}

std::vector<std::string> read_dbf_field_names(const fs::path& shp_path,
                                              const std::string& encoding) {
    ShapefileReader reader(shp_path, encoding);
    return reader.field_names();
}

}  // namespace tavro

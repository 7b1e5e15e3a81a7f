/*
 * Opens a shapefile through shapelib, from disk or from lent memory, and turns its dBASE values
 * into text. The reader's constructor picks a set of file hooks, lends the bytes or a rebuilt
 * index to them through thread-local pointers, opens the .shp and then the table, and records
 * where each column lies in a row. After that, value reads go through one range-checked lookup and
 * then a conversion by column type, while shapes are read straight from the .shp handle. Error
 * text travels the other way: a hook stores it per thread, and the constructor puts it in the
 * exception it throws. The remaining functions inspect headers, rebuild a lost index and help to
 * choose the column that holds names.
 */
#include "conversion/shapefile.hpp"

#include <shapefil.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/files.hpp"

namespace tavro {

// Defined here because the header only forward declares SHPObject, so users of ShapePtr need not
// include shapelib.
void ShapeDeleter::operator()(SHPObject* shape) const { SHPDestroyObject(shape); }

// Members are destroyed in reverse order, so the table closes before the .shp. A unique_ptr skips
// its deleter when it holds null, so a shapefile without a table never reaches DBFClose.
struct ShapefileReader::Handles {
    struct CloseShp {
        void operator()(SHPHandle h) const { SHPClose(h); }
    };
    struct CloseDbf {
        void operator()(DBFHandle h) const { DBFClose(h); }
    };
    std::unique_ptr<SHPInfo, CloseShp> shp;
    std::unique_ptr<DBFInfo, CloseDbf> dbf;
};

namespace {

// shapelib reports errors through a hook; keep the last text of this thread.
// A plain buffer: with MinGW-w64's runtime a thread_local's destructor runs
// after the thread's storage has been freed, so a std::string here freed its
// text a second time when a job's or the preview's thread ended, damaging the
// Windows heap.
struct ReaderError {
    // Not NUL-terminated: `size` alone says how much of it is valid.
    char text[1024];
    size_t size;

    void clear() { size = 0; }
    // Taking the text also empties it, so one failure's message cannot turn up again in the report
    // of a later one.
    std::string take() {
        std::string t(text, size);
        size = 0;
        return t;
    }
};
static_assert(std::is_trivially_destructible_v<ReaderError>);
thread_local ReaderError g_last_reader_error{};

void capture_error(const char* message) {
    size_t n = message ? std::strlen(message) : 0;
    // A 1500-byte message is cut to 1024 bytes. If byte 1024 continues a UTF-8 character, n steps
    // back to that character's first byte and the whole character is left out.
    if (n > sizeof g_last_reader_error.text) {
        n = sizeof g_last_reader_error.text;
        // Cut at the start of a character, never inside one.
        while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
    }
    if (n > 0) std::memcpy(g_last_reader_error.text, message, n);
    g_last_reader_error.size = n;
}

// ---- Reading from memory. shapelib's hooks carry no context of their own,
// so the bytes being opened are lent to this thread for the opening; each
// opened file then holds its own view.

thread_local const ShapefileBytes* g_opening_bytes = nullptr;

// One opened file over lent bytes. It does not own them, and `pos` may lie past the end, where
// reads return nothing.
struct MemoryFile {
    std::string_view data;
    SAOffset pos = 0;
};

MemoryFile* as_memory(SAFile f) { return reinterpret_cast<MemoryFile*>(f); }

// Chooses the bytes by the name's extension alone, in any letter case; the rest of the path is
// ignored. Null tells shapelib that the file cannot be opened, which is the answer for write
// modes, for other extensions and for a table that was not given.
SAFile memory_open(const char* filename, const char* access) {
    const ShapefileBytes* bytes = g_opening_bytes;
    if (!bytes || !filename || std::strchr(access, 'w') || std::strchr(access, '+')) return nullptr;
    const std::string_view name = filename;
    std::optional<std::string_view> data;
    if (ends_with_nocase(name, ".shp"))
        data = bytes->shp;
    else if (ends_with_nocase(name, ".shx"))
        data = bytes->shx;
    else if (ends_with_nocase(name, ".dbf"))
        data = bytes->dbf;
    if (!data) return nullptr;
    return reinterpret_cast<SAFile>(new MemoryFile{*data});
}

SAOffset memory_read(void* p, SAOffset size, SAOffset nmemb, SAFile f) {
    MemoryFile* m = as_memory(f);
    // Testing the position first keeps the subtraction below from wrapping, since offsets are
    // unsigned.
    if (size == 0 || m->pos >= m->data.size()) return 0;
    // Whole items only: with 10 bytes left and items of 4, two are copied and the position moves
    // by 8.
    const SAOffset items = std::min<SAOffset>(nmemb, (m->data.size() - m->pos) / size);
    std::memcpy(p, m->data.data() + m->pos, items * size);
    m->pos += items * size;
    return items;
}

SAOffset memory_write(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset memory_seek(SAFile f, SAOffset offset, int whence) {
    MemoryFile* m = as_memory(f);
    SAOffset base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    // A negative offset arrives as a huge unsigned number, and the addition wraps back to the
    // right place. Positions past the end are accepted here and dealt with by memory_read.
    m->pos = base + offset;
    return 0;
}

SAOffset memory_tell(SAFile f) { return as_memory(f)->pos; }
int memory_flush(SAFile) { return 0; }

int memory_close(SAFile f) {
    delete as_memory(f);
    return 0;
}

int memory_remove(const char*) { return -1; }

// ---- Reading from disk through a window of the file. shapelib seeks before
// every record of the .shp and the .dbf; on a plain stdio file each seek is
// a system call, which costs as much as the rest of the reading. Records
// are read in file order, so nearly every read falls in the window.

SAHooks system_hooks() {
    SAHooks hooks;
#ifdef _WIN32
    // These hooks take file names as UTF-8; the default ones on Windows would read them in the
    // ANSI code page.
    SASetupUtf8Hooks(&hooks);
#else
    SASetupDefaultHooks(&hooks);
#endif
    return hooks;
}

const SAHooks& base_hooks() {
    // Filled once, on first use, and only read afterwards, so threads can share it. The windowed
    // functions do their real file access through this table.
    static const SAHooks hooks = system_hooks();
    return hooks;
}

// Both the amount fetched on a miss and the size from which a read bypasses the window.
constexpr SAOffset READ_WINDOW = 256 * 1024;

// `pos` is the position shapelib sees; the real file's own position is independent of it, because
// each real read seeks first. `file` is null for a rebuilt index, whose window then holds
// everything. The valid bytes are exactly window.size(), which can be less than READ_WINDOW near
// the end of the file.
struct WindowedFile {
    SAFile file;
    std::vector<char> window;
    SAOffset window_start = 0;  // file offset of window[0]
    SAOffset pos = 0;           // where the next read starts
    std::optional<SAOffset> size;
};

WindowedFile* as_windowed(SAFile f) { return reinterpret_cast<WindowedFile*>(f); }

// An index rebuilt in memory for a shapefile sent without its .shx, lent to
// this thread while the shapefile is opened.
thread_local const std::string* g_rebuilt_shx = nullptr;

SAFile windowed_open(const char* filename, const char* access) {
    // Readers only: writing goes through the system's hooks.
    if (std::strchr(access, 'w') || std::strchr(access, '+') || std::strchr(access, 'a'))
        return nullptr;
    // The rebuilt index is one window that holds the whole file.
    if (g_rebuilt_shx && filename && ends_with_nocase(filename, ".shx")) {
        // The size is filled in at once so that a seek from the end never has to ask the null
        // file. The bytes are copied, so the lent string is needed only during the opening.
        auto* w = new WindowedFile{nullptr, {}, 0, 0, SAOffset(g_rebuilt_shx->size())};
        w->window.assign(g_rebuilt_shx->begin(), g_rebuilt_shx->end());
        return reinterpret_cast<SAFile>(w);
    }
    SAFile f = base_hooks().FOpen(filename, access);
    if (!f) return nullptr;
    return reinterpret_cast<SAFile>(new WindowedFile{f, {}, 0, 0, std::nullopt});
}

// Serves a read from the window, refilling it as often as needed. With a window over bytes 0 to
// 262143, a read of 400 bytes at 262000 copies 144 from it, refills at 262144 and copies the other
// 256.
SAOffset windowed_read(void* p, SAOffset size, SAOffset nmemb, SAFile f) {
    WindowedFile* w = as_windowed(f);
    if (size == 0 || nmemb == 0) return 0;
    // Keeps size * nmemb from overflowing; an impossible request reads nothing.
    if (nmemb > SAOffset(-1) / size) return 0;
    const SAOffset want = size * nmemb;
    char* out = static_cast<char*>(p);
    SAOffset done = 0;
    while (done < want) {
        const SAOffset at = w->pos + done;
        if (at >= w->window_start && at < w->window_start + w->window.size()) {
            const SAOffset n =
                std::min<SAOffset>(want - done, w->window_start + w->window.size() - at);
            std::memcpy(out + done, w->window.data() + (at - w->window_start), n);
            done += n;
            continue;
        }
        if (!w->file) break;  // held in memory: nothing beyond the window
        // A read larger than the window goes straight to the file.
        if (want - done >= READ_WINDOW) {
            // The window is not touched on this path, so it still matches its window_start and can
            // serve later reads.
            if (base_hooks().FSeek(w->file, at, SEEK_SET) != 0) break;
            const SAOffset n = base_hooks().FRead(out + done, 1, want - done, w->file);
            done += n;
            break;
        }
        w->window.resize(READ_WINDOW);
        // The start moves together with the contents. After a failed seek or read the window
        // shrinks to zero bytes, so no later read can mistake old bytes for those at the new
        // offset.
        w->window_start = at;
        SAOffset n = 0;
        if (base_hooks().FSeek(w->file, at, SEEK_SET) == 0)
            n = base_hooks().FRead(w->window.data(), 1, READ_WINDOW, w->file);
        w->window.resize(n);
        if (n == 0) break;
    }
    // The position moves by all bytes copied, even those of an incomplete last item, while the
    // result counts whole items: 10 bytes read as items of 4 return 2 and advance by 10.
    w->pos += done;
    return done / size;
}

SAOffset windowed_write(void*, SAOffset, SAOffset, SAFile) { return 0; }

// Only changes `pos`, which is what saves the system call per record. A position past the end is
// no error here; the next read simply finds nothing.
SAOffset windowed_seek(SAFile f, SAOffset offset, int whence) {
    WindowedFile* w = as_windowed(f);
    SAOffset base = 0;
    if (whence == SEEK_CUR) base = w->pos;
    if (whence == SEEK_END) {
        // The file's length is asked for once and kept. Moving the real file to its end does no
        // harm, as windowed_read seeks before it reads.
        if (!w->size) {
            if (base_hooks().FSeek(w->file, 0, SEEK_END) != 0) return SAOffset(-1);
            w->size = base_hooks().FTell(w->file);
        }
        base = *w->size;
    }
    w->pos = base + offset;
    return 0;
}

SAOffset windowed_tell(SAFile f) { return as_windowed(f)->pos; }
int windowed_flush(SAFile) { return 0; }

int windowed_close(SAFile f) {
    WindowedFile* w = as_windowed(f);
    const int rc = w->file ? base_hooks().FClose(w->file) : 0;
    delete w;
    return rc;
}

SAHooks reader_hooks(bool from_memory) {
    // Starting from the system's table keeps the entries not replaced below, such as Remove for
    // files on disk.
    SAHooks hooks = base_hooks();
    hooks.Error = capture_error;
    if (!from_memory) {
        hooks.FOpen = windowed_open;
        hooks.FRead = windowed_read;
        hooks.FWrite = windowed_write;
        hooks.FSeek = windowed_seek;
        hooks.FTell = windowed_tell;
        hooks.FFlush = windowed_flush;
        hooks.FClose = windowed_close;
    } else {
        hooks.FOpen = memory_open;
        hooks.FRead = memory_read;
        hooks.FWrite = memory_write;
        hooks.FSeek = memory_seek;
        hooks.FTell = memory_tell;
        hooks.FFlush = memory_flush;
        hooks.FClose = memory_close;
        hooks.Remove = memory_remove;
    }
    return hooks;
}

// Lends `bytes` to the memory hooks while a file is opened on this thread.
class LendBytes {
public:
    // The earlier pointer is put back on destruction, also when the opening throws, so the loan
    // never outlasts its scope and nested loans on one thread unwind correctly.
    explicit LendBytes(const ShapefileBytes* bytes) : prev_(g_opening_bytes) {
        g_opening_bytes = bytes;
    }
    ~LendBytes() { g_opening_bytes = prev_; }
    LendBytes(const LendBytes&) = delete;
    LendBytes& operator=(const LendBytes&) = delete;

private:
    const ShapefileBytes* prev_;
};

bool has_table(const fs::path& shp_path, const ShapefileBytes* bytes) {
    if (bytes) return bytes->dbf.has_value();
    return has_dbf(shp_path);
}

std::string shapelib_path(const fs::path& p) { return path_text(p); }

// Lends a rebuilt index to the hooks while a file is opened on this thread.
class LendShx {
public:
    explicit LendShx(const std::string* shx) : prev_(g_rebuilt_shx) { g_rebuilt_shx = shx; }
    ~LendShx() { g_rebuilt_shx = prev_; }
    LendShx(const LendShx&) = delete;
    LendShx& operator=(const LendShx&) = delete;

private:
    const std::string* prev_;
};

// Prefers the text caught by capture_error, without its line ends. Otherwise it builds a message
// from `fallback`, the path and errno, leaving out the bracketed part when errno is 0.
std::string reader_error(const fs::path& p, const char* fallback) {
    std::string msg = g_last_reader_error.take();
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

// Text: trailing NUL and blank padding is not part of the value.
std::string_view without_text_padding(std::string_view raw) {
    size_t e = raw.size();
    while (e > 0 && (raw[e - 1] == '\0' || raw[e - 1] == ' ')) --e;
    return raw.substr(0, e);
}

}  // namespace

std::string safe_str(char type, int decimals, std::string_view raw, TextDecoder& decoder) {
    bool dropped = false;
    return safe_str(type, decimals, raw, decoder, dropped);
}

// `dropped` is only handed on to the decoder for text, so for the other types it keeps the value
// the caller gave it.
std::string safe_str(char type, int decimals, std::string_view raw, TextDecoder& decoder,
                     bool& dropped) {
    switch (type) {
        case 'N':
        case 'F': {
            // Numbers end at a NUL (some writers pad with NULs); '*' marks null.
            std::string v(raw.substr(0, raw.find('\0')));
            // A field filled with asterisks becomes empty here and so comes out as a null value.
            std::erase(v, '*');
            v = strip_ascii(v);
            if (v.empty()) return {};
            double d;
            if (decimals > 0) return parse_double(v, d) ? format_short(d) : std::string();
            std::string digits;
            // Digits are tried as text first, because a double would round whole numbers beyond
            // about 15 to 17 digits. Only what fails that test, such as "12.7", goes through a
            // double and loses its fraction, giving "12".
            if (normalize_integer(v, digits)) return digits;
            if (parse_double(v, d) && std::isfinite(d)) {
                // Large enough for any finite double in fixed form: at most 309 digits and a sign.
                char buf[400];
                auto r = std::to_chars(buf, buf + sizeof buf, std::trunc(d),
                                       std::chars_format::fixed, 0);
                std::string t(buf, r.ptr);
                // Truncating -0.4 gives negative zero, which would print as "-0".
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
            // February is given 29 days here and the leap test below settles the rest: 20240229
            // becomes 2024-02-29, while 20230229 and 20240230 give an empty value. The month is
            // checked before it indexes this table.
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
            // strchr also matches the terminating NUL, so a NUL here would count as true;
            // strip_ascii has already removed any at the ends, and one character is left.
            if (std::strchr("YyTt", v[0])) return "true";
            if (std::strchr("NnFf", v[0])) return "false";
            return {};
        }
        default: {
            return decoder.decode(without_text_padding(raw), dropped);
        }
    }
}

ShapefileReader::ShapefileReader(const fs::path& shp_path, const std::string& dbf_encoding,
                                 const ShapefileBytes* bytes)
    : h_(std::make_unique<Handles>()), encoding_(dbf_encoding), decoder_(dbf_encoding) {
    SAHooks hooks = reader_hooks(bytes != nullptr);
    // Must live until the constructor ends, because the table is opened through the same hooks
    // after the .shp.
    LendBytes lend(bytes);
    std::string p = shapelib_path(shp_path);
    // A shapefile sent without its index gets one rebuilt from the .shp, in
    // memory only: nothing is written beside the user's files.
    std::optional<std::string> rebuilt;
    if (!bytes && !has_shx(shp_path)) {
        std::error_code ec;
        rebuilt = rebuild_shx(shp_path);
        // When the .shp itself is not there, no error is raised here; the opening below fails and
        // reports that instead.
        if (!rebuilt && fs::is_regular_file(shp_path, ec))
            throw Error(".shx 파일이 없고 .shp 파일이 손상되어 읽을 수 없습니다: " +
                        path_text(shp_path));
    }
    LendShx lend_shx(rebuilt ? &*rebuilt : nullptr);
    // Clears what earlier calls on this thread left behind, so that reader_error describes this
    // opening.
    g_last_reader_error.clear();
    errno = 0;
    h_->shp.reset(SHPOpenLL(p.c_str(), "rb", &hooks));
    if (!h_->shp) throw Error(reader_error(shp_path, "Unable to open shapefile"));
    double minb[4], maxb[4];
    SHPGetInfo(h_->shp.get(), &record_count_, &shape_type_, minb, maxb);
    if (bytes) {
        shp_size_ = bytes->shp.size();
    } else {
        std::error_code ec;
        shp_size_ = fs::file_size(shp_path, ec);
        // A size of 0 makes record_bytes return 0 for every range.
        if (ec) shp_size_ = 0;
    }

    // A missing table counts as a table without columns.
    g_last_reader_error.clear();
    if (!has_table(shp_path, bytes)) return;
    h_->dbf.reset(DBFOpenLL(p.c_str(), "rb", &hooks));
    // Throwing from here still closes the .shp, as h_ is already a complete member.
    if (!h_->dbf) {
        fs::path dbf_path = shp_path;
        dbf_path.replace_extension(".dbf");
        throw Error(reader_error(dbf_path, "Unable to open .dbf"));
    }
    DBFHandle dbf = h_->dbf.get();
    int n = DBFGetFieldCount(dbf);
    // Each column starts where the one before it ends: widths 10 and 8 give offsets 1 and 11, and
    // a third column would start at 19.
    int offset = 1;  // the deletion flag comes first
    for (int i = 0; i < n; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(dbf, i, name, &width, &decimals);
        field_names_.push_back(decoder_.decode(strip_ascii(name)));
        field_offset_.push_back(offset);
        field_width_.push_back(width);
        field_decimals_.push_back(decimals);
        field_type_.push_back(DBFGetNativeFieldType(dbf, i));
        offset += width;
    }
}

// Defaulted here, where Handles is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
ShapefileReader::~ShapefileReader() = default;

ShapePtr ShapefileReader::read_shape(int i) const {
    return ShapePtr(SHPReadObject(h_->shp.get(), i));
}

// The range is clamped to the existing records, so -5 counts as 0 and an empty or reversed range
// gives 0. The sizes come from the index, which may claim more than the file holds, hence the cap
// at the .shp's size.
uint64_t ShapefileReader::record_bytes(int begin, int end) const {
    const SHPInfo* info = h_->shp.get();
    uint64_t sum = 0;
    for (int i = std::max(0, begin); i < std::min(end, record_count_); ++i)
        sum += info->panRecSize[i];
    return std::min(sum, shp_size_);
}

int ShapefileReader::dbf_record_count() const {
    return h_->dbf ? DBFGetRecordCount(h_->dbf.get()) : 0;
}

std::string ShapefileReader::value_text(int row, int field) {
    bool dropped = false;
    return value_text(row, field, dropped);
}

// The view points into memory that shapelib owns and reuses, so it must be used before another row
// is read and while the reader exists. The null test on the table comes first, because the record
// count is asked of that handle.
std::optional<std::string_view> ShapefileReader::stored(int row, int field) {
    DBFHandle dbf = h_->dbf.get();
    if (!dbf || row < 0 || row >= DBFGetRecordCount(dbf) || field < 0 ||
        field >= static_cast<int>(field_names_.size()))
        return std::nullopt;
    const char* rec = DBFReadTuple(dbf, row);
    if (!rec) return std::nullopt;
    return std::string_view(rec + field_offset_[field], size_t(field_width_[field]));
}

std::string ShapefileReader::value_text(int row, int field, bool& dropped) {
    const std::optional<std::string_view> raw = stored(row, field);
    if (!raw) return {};
    return safe_str(field_type_[field], field_decimals_[field], *raw, decoder_, dropped);
}

// Returns a view with the same short life as that of stored(); copy it to keep it across reads.
std::string_view ShapefileReader::raw_value(int row, int field) {
    const std::optional<std::string_view> raw = stored(row, field);
    return raw ? without_text_padding(*raw) : std::string_view();
}

bool is_polygon_shape(const ShapefileReader& reader) {
    int t = reader.shape_type();
    return t == SHPT_POLYGON || t == SHPT_POLYGONZ || t == SHPT_POLYGONM;
}

std::string shape_type_name(int type) {
    switch (type) {
        case SHPT_NULL: return "Null";
        case SHPT_POINT: return "Point";
        case SHPT_ARC: return "PolyLine";
        case SHPT_POLYGON: return "Polygon";
        case SHPT_MULTIPOINT: return "MultiPoint";
        case SHPT_POINTZ: return "PointZ";
        case SHPT_ARCZ: return "PolyLineZ";
        case SHPT_POLYGONZ: return "PolygonZ";
        case SHPT_MULTIPOINTZ: return "MultiPointZ";
        case SHPT_POINTM: return "PointM";
        case SHPT_ARCM: return "PolyLineM";
        case SHPT_POLYGONM: return "PolygonM";
        case SHPT_MULTIPOINTM: return "MultiPointM";
        case SHPT_MULTIPATCH: return "MultiPatch";
        default: return "type " + std::to_string(type);
    }
}

std::string not_polygon_text(const fs::path& shp_path, int shape_type) {
    std::string text = NOT_POLYGON_MESSAGE;
    // Removes a single byte, so the message must go on ending in an ASCII character.
    text.pop_back();  // the sentence's full stop gives way to what it names
    return text + ": " + path_text(shp_path) + " (형식: " + shape_type_name(shape_type) + ")";
}

namespace {

// Each byte is widened before the shift; shifting a byte promoted to int by 24 could reach the
// sign bit.
uint32_t big_endian_u32(const unsigned char* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

double little_endian_double(const unsigned char* b) {
    uint64_t bits = 0;
    // Starts at the last byte, which ends up highest, so the result does not depend on the
    // machine's byte order.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

constexpr uint32_t SHP_FILE_CODE = 9994;
constexpr size_t SHP_HEADER_BYTES = 100;

// The first `n` bytes of a file; fewer when it is shorter, none when it
// cannot be opened.
std::optional<std::string> read_head(const fs::path& p, size_t n) {
    std::FILE* f = open_file(p, "rb");
    if (!f) return std::nullopt;
    std::string out(n, '\0');
    out.resize(std::fread(out.data(), 1, n, f));
    std::fclose(f);
    return out;
}

}  // namespace

bool has_dbf(const fs::path& shp_path) {
    std::error_code ec;
    // Both spellings are tried because file systems may tell them apart. The error_code overload
    // of exists keeps a failed lookup from throwing; it counts as not found.
    for (const char* ext : {".dbf", ".DBF"}) {
        fs::path p = shp_path;
        p.replace_extension(ext);
        if (fs::exists(p, ec)) return true;
    }
    return false;
}

bool has_shx(const fs::path& shp_path) {
    std::error_code ec;
    for (const char* ext : {".shx", ".SHX"}) {
        fs::path p = shp_path;
        p.replace_extension(ext);
        if (fs::exists(p, ec)) return true;
    }
    return false;
}

// Builds the index from a copy of the .shp's header, since both files share that layout, followed
// by 8 bytes per record. Only the length field in the header has to change.
std::optional<std::string> rebuild_shx(const fs::path& shp_path) {
    std::error_code ec;
    const uint64_t size = fs::file_size(shp_path, ec);
    if (ec) return std::nullopt;
    std::FILE* f = open_file(shp_path, "rb");
    if (!f) return std::nullopt;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    std::string shx(SHP_HEADER_BYTES, '\0');
    if (std::fread(shx.data(), 1, SHP_HEADER_BYTES, f) != SHP_HEADER_BYTES) return std::nullopt;
    const auto* head = reinterpret_cast<const unsigned char*>(shx.data());
    if (big_endian_u32(head) != SHP_FILE_CODE) return std::nullopt;
    auto put_be = [&shx](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) shx.push_back(char((v >> shift) & 0xFF));
    };
    // Each record: its number and content length (16-bit words), both big
    // endian, then the content; the index holds each record's offset and
    // length in words. The file is read straight through, without seeks; a
    // record cut short by the file's end is left out.
    std::vector<char> skip(64 * 1024);
    uint64_t offset = SHP_HEADER_BYTES;
    // Stops when no full record header is left, or when the offset in words would no longer fit
    // the index's 32-bit field.
    while (offset + 8 <= size && offset / 2 <= UINT32_MAX) {
        unsigned char rec[8];
        if (std::fread(rec, 1, 8, f) != 8) break;
        const uint32_t words = big_endian_u32(rec + 4);
        // For a first record with a length of 64 words, the content is 128 bytes, the entry is
        // offset 50 and length 64, and the next record starts at byte 236.
        const uint64_t content = 2 * uint64_t(words);
        if (offset + 8 + content > size) break;
        for (uint64_t left = content; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, skip.size()));
            // The size check above said these bytes exist, so a short read means the file failed
            // or changed, and no index is returned rather than a partial one.
            if (std::fread(skip.data(), 1, n, f) != n) return std::nullopt;
            left -= n;
        }
        put_be(uint32_t(offset / 2));
        put_be(words);
        offset += 8 + content;
    }
    // The index's own length, in words, in its header.
    const uint32_t length_words = uint32_t(shx.size() / 2);
    // Bytes 24 to 27, highest first. Three records make 100 + 24 = 124 bytes, stored as 62.
    for (int i = 0; i < 4; ++i) shx[size_t(24 + i)] = char((length_words >> (24 - 8 * i)) & 0xFF);
    return shx;
}

std::optional<ShpExtent> read_shp_extent(const fs::path& shp_path) {
    const std::optional<std::string> head = read_head(shp_path, SHP_HEADER_BYTES);
    if (!head || head->size() < SHP_HEADER_BYTES) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(head->data());
    if (big_endian_u32(b) != SHP_FILE_CODE) return std::nullopt;
    // The header stores the box as min x, min y, max x, max y, the same order as the fields of
    // ShpExtent.
    return ShpExtent{little_endian_double(b + 36), little_endian_double(b + 44),
                     little_endian_double(b + 52), little_endian_double(b + 60)};
}

std::vector<std::string> read_dbf_field_names(const fs::path& shp_path,
                                              const std::string& encoding) {
    // Opens the whole shapefile, so this throws Error when the .shp cannot be read, even though
    // only the table's names are wanted.
    ShapefileReader reader(shp_path, encoding);
    return reader.field_names();
}

}  // namespace tavro

namespace tavro {

std::string DbfColumn::label() const {
    if (!has_first_value) return name;
    // A long value is cut (at a character boundary) so the list stays readable.
    constexpr size_t MAX_BYTES = 40;
    std::string v = first_value;
    if (v.size() > MAX_BYTES) {
        size_t cut = MAX_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
        v = v.substr(0, cut) + "…";
    }
    return name + " (" + v + ")";
}

std::vector<DbfColumn> read_dbf_columns(const fs::path& shp_path, const std::string& encoding) {
    ShapefileReader reader(shp_path, encoding);
    std::vector<DbfColumn> out;
    const bool any = reader.dbf_record_count() > 0;
    for (size_t i = 0; i < reader.field_names().size(); ++i) {
        DbfColumn c;
        c.name = reader.field_names()[i];
        c.type = reader.field_type(int(i));
        if (any) {
            c.first_value = trim(reader.value_text(0, int(i)));
            // Says that a first record exists, not that its value is non-empty; label() then shows
            // empty brackets for a blank value.
            c.has_first_value = true;
        }
        c.sample = c.first_value;
        const int rows = std::min(reader.dbf_record_count(), SAMPLE_ROWS);
        // Starts at row 1 because row 0 is already in `sample`, and stops at the first non-empty
        // value. A column that is blank in all the rows looked at keeps an empty sample.
        for (int r = 1; r < rows && c.sample.empty(); ++r)
            c.sample = trim(reader.value_text(r, int(i)));
        out.push_back(std::move(c));
    }
    return out;
}

namespace {

// Changes ASCII letters only; the bytes of other UTF-8 characters are all above that range and
// pass through unchanged.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool suggests_name(const std::string& column) {
    const std::string n = lower_ascii(column);
    return n.find("name") != std::string::npos || ends_with_nocase(n, "nm") ||
           n.find("명") != std::string::npos || n.find("이름") != std::string::npos;
}

bool only_digits(const std::string& v) {
    return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool has_hangul(std::string_view utf8) {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    // Every Hangul code point takes three bytes in UTF-8.
    for (size_t i = 0; i + 2 < utf8.size(); ++i) {
        if ((b[i] & 0xF0) != 0xE0) continue;
        // Joins the payload bits of the three bytes: EA B0 80 gives 0xAC00, the first Hangul
        // syllable.
        const uint32_t cp = uint32_t(b[i] & 0x0F) << 12 | uint32_t(b[i + 1] & 0x3F) << 6 |
                            uint32_t(b[i + 2] & 0x3F);
        // Syllables, Jamo, compatibility Jamo.
        if ((cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x1100 && cp <= 0x11FF) ||
            (cp >= 0x3130 && cp <= 0x318F))
            return true;
    }
    return false;
}

std::string suggest_name_column(const std::vector<DbfColumn>& columns) {
    if (columns.empty()) return {};
    const DbfColumn* first_candidate = nullptr;
    for (const DbfColumn& c : columns) {
        // An empty first value is not "only digits", so a column whose first row is blank remains
        // a candidate and is judged by its sample.
        if (c.type != 'C' || !suggests_name(c.name) || only_digits(c.first_value)) continue;
        if (has_hangul(c.sample.empty() ? c.first_value : c.sample)) return c.name;
        if (!first_candidate) first_candidate = &c;
    }
    return first_candidate ? first_candidate->name : columns.front().name;
}

std::string column_matching_nocase(const std::vector<std::string>& columns,
                                   const std::string& asked) {
    const std::string want = lower_ascii(asked);
    for (const std::string& c : columns)
        if (lower_ascii(c) == want) return c;
    return {};
}

}  // namespace tavro

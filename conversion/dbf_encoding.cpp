/*
 * Works out whether a shapefile's table is cp949 or utf-8 and words the log lines about it.
 * Detection asks the .cpg, then the header byte, then the text, and stops at the first that
 * answers. The resulting hint goes to resolve_dbf_encoding(), and then, with the encoding that
 * gave, to dbf_encoding_notes(). A file that is missing, short or unreadable counts as no answer,
 * so the next source is tried or the default applies.
 */
#include "conversion/dbf_encoding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/text_encoding.hpp"

namespace tavro {

namespace {

constexpr unsigned char LDID_CP949 = 0x4E;
constexpr size_t LDID_OFFSET = 29;

// The first extension that names a regular file wins. The spellings are tried one by one because a
// case-sensitive file system tells .cpg from .CPG. The error_code overload makes a path that
// cannot be checked count as absent instead of throwing.
fs::path sibling(const fs::path& shp_path, std::initializer_list<const char*> exts) {
    std::error_code ec;
    for (const char* ext : exts) {
        fs::path p = shp_path;
        p.replace_extension(ext);
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

// Returns -1 for a file that cannot be opened or is shorter than 30 bytes; no byte value equals
// -1, so the comparison with LDID_CP949 then fails.
int language_driver(const fs::path& dbf) {
    std::FILE* f = open_file(dbf, "rb");
    if (!f) return -1;
    unsigned char head[LDID_OFFSET + 1];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head ? head[LDID_OFFSET] : -1;
}

// Little-endian number of up to 4 bytes, built from the last byte down: 21 01 (hex) gives 0x0121,
// which is 289.
uint32_t le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A field value that is valid UTF-8, allowing one character cut short by the
// field's width at its end.
bool utf8_value(std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
    if (is_valid_utf8(v)) return true;
    // The cut letter: a lead byte followed by fewer continuation bytes than
    // it announces.
    size_t end = v.size(), tail = 0;
    // Steps back over at most three continuation bytes, the most a UTF-8 letter has. In a 10-byte
    // field of three-byte letters, three letters fill 9 bytes and the tenth is a lone lead byte:
    // tail is 0, length 3, and the 9 bytes before it are checked.
    while (tail < 3 && end > 0 && (static_cast<unsigned char>(v[end - 1]) & 0xC0) == 0x80)
        --end, ++tail;
    if (end == 0) return false;
    const unsigned char lead = static_cast<unsigned char>(v[end - 1]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // A complete last letter means the fault lies earlier in the value, so cutting it off would
    // hide text that is not UTF-8.
    if (length == 0 || tail + 1 >= length) return false;
    return is_valid_utf8(v.substr(0, end - 1));
}

constexpr size_t CONTENT_SAMPLE_BYTES = 4u << 20;

// What the text fields of the table's first records say: "utf-8" when all
// their non-ASCII text is valid UTF-8, "cp949" when some is not, empty when
// there is none (or no table that can be read).
std::string encoding_of_content(const fs::path& dbf) {
    std::FILE* f = open_file(dbf, "rb");
    if (!f) return {};
    // Closes the file on every way out, including an exception from the allocations below.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    unsigned char head[32];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) return {};
    const uint32_t rows = le(head + 4, 4);
    const size_t header_len = le(head + 8, 2), record_len = le(head + 10, 2);
    // Below 33 the subtraction for the header string would leave nothing or wrap around, and a
    // record length of 0 would divide by zero further down.
    if (header_len < 33 || record_len < 1) return {};
    std::string header(header_len - 32, '\0');
    if (std::fread(header.data(), 1, header.size(), f) != header.size()) return {};
    struct Field {
        size_t offset, width;
    };
    std::vector<Field> text_fields;
    size_t offset = 1;  // the deletion flag
    // Descriptors are 32 bytes each and end at a carriage return; a header without one ends the
    // loop when fewer than 32 bytes remain.
    for (size_t d = 0; d + 32 <= header.size() && header[d] != '\r'; d += 32) {
        const auto* desc = reinterpret_cast<const unsigned char*>(header.data() + d);
        const size_t width = desc[16];
        // A column reaching past the record is left out, which keeps the views taken below inside
        // the buffer. The offset still advances for columns of other types, since they take up
        // room in the record too.
        if (desc[11] == 'C' && offset + width <= record_len) text_fields.push_back({offset, width});
        offset += width;
    }
    if (text_fields.empty()) return {};
    // With 200-byte records at most 20971 are read. A table without rows gives 0, and the result
    // is then empty.
    const size_t wanted = std::min<size_t>(rows, std::max<size_t>(1, CONTENT_SAMPLE_BYTES / record_len));
    std::string records(wanted * record_len, '\0');
    // Shrinks to the bytes really read, so a truncated table is judged by its whole records.
    records.resize(std::fread(records.data(), 1, records.size(), f));
    bool non_ascii = false;
    for (size_t r = 0; r + record_len <= records.size(); r += record_len) {
        for (const Field& field : text_fields) {
            const std::string_view v(records.data() + r + field.offset, field.width);
            bool high = false;
            for (unsigned char c : v)
                if (c >= 0x80) {
                    high = true;
                    break;
                }
            if (!high) continue;
            // One value that is not UTF-8 settles it, while "utf-8" needs the entire sample to
            // pass.
            if (!utf8_value(v)) return "cp949";
            non_ascii = true;
        }
    }
    return non_ascii ? "utf-8" : "";
}

bool is_auto(const std::string& setting) { return canonical_encoding(setting) == AUTO_ENCODING; }

}  // namespace

DbfEncodingHint detect_dbf_encoding(const fs::path& shp_path) {
    DbfEncodingHint hint;
    const fs::path cpg = sibling(shp_path, {".cpg", ".CPG", ".Cpg"});
    if (!cpg.empty()) {
        std::string text;
        try {
            text = read_file(cpg);
        } catch (const std::exception&) {
        }
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        text = trim(text.size() > 200 ? text.substr(0, 200) : text);
        const std::string enc = canonical_encoding(text);
        if (enc == "cp949" || enc == "utf-8") {
            hint.source = DbfEncodingHint::Source::Cpg;
            hint.encoding = enc;
            return hint;
        }
        // The search goes on after an unsupported name, so a hint can hold both this text and an
        // encoding found in the .dbf.
        if (!text.empty()) hint.unsupported = text;
    }
    const fs::path dbf = sibling(shp_path, {".dbf", ".DBF", ".Dbf"});
    if (dbf.empty()) return hint;
    if (language_driver(dbf) == LDID_CP949) {
        hint.source = DbfEncodingHint::Source::LanguageDriver;
        hint.encoding = "cp949";
        return hint;
    }
    hint.encoding = encoding_of_content(dbf);
    // An empty result, be it from ASCII text or a table that could not be read, is recorded as
    // Default, unlike None for a missing .dbf.
    hint.source = hint.encoding.empty() ? DbfEncodingHint::Source::Default
                                        : DbfEncodingHint::Source::Content;
    return hint;
}

std::string resolve_dbf_encoding(const std::string& setting, const DbfEncodingHint& hint) {
    if (!is_auto(setting)) return setting;
    return hint.encoding.empty() ? std::string(DEFAULT_DBF_ENCODING) : hint.encoding;
}

std::vector<LogLine> dbf_encoding_notes(const std::string& setting, const DbfEncodingHint& hint,
                                        const std::string& used, const std::string& file) {
    std::vector<LogLine> lines;
    using Source = DbfEncodingHint::Source;
    const char* source = hint.source == Source::Cpg              ? ".cpg"
                         : hint.source == Source::LanguageDriver ? "DBF 언어 드라이버"
                                                                 : "내용";
    if (!hint.unsupported.empty())
        lines.push_back({LogLevel::Warn, file + ": .cpg의 인코딩 '" + hint.unsupported +
                                             "'은(는) 지원하지 않습니다 → " + used + " 사용"});
    // Past this point the hint names an encoding, so the fallback label chosen above stands for
    // Content alone.
    if (hint.encoding.empty()) {
        if (hint.source == Source::Default && is_auto(setting))
            lines.push_back({LogLevel::Auto, "DBF 인코딩: " + used + " (기본값)"});
        return lines;
    }
    // An explicit setting that differs from the .cpg or the driver byte is warned about; one that
    // differs from what the text suggests passes without a line. Comparing canonical names keeps
    // another spelling of the same encoding from raising a warning.
    if (is_auto(setting))
        lines.push_back({LogLevel::Auto, "DBF 인코딩: " + used + " (" + source + ")"});
    else if (hint.source != Source::Content && canonical_encoding(used) != hint.encoding)
        lines.push_back({LogLevel::Warn, file + ": " + source + "는 " + hint.encoding +
                                             ", 사용한 인코딩: " + used});
    return lines;
}

}  // namespace tavro

#include "conversion/dbf_encoding.hpp"

#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/text_encoding.hpp"

namespace tavro {

namespace {

constexpr unsigned char LDID_CP949 = 0x4E;
constexpr size_t LDID_OFFSET = 29;

fs::path sibling(const fs::path& shp_path, std::initializer_list<const char*> exts) {
    std::error_code ec;
    for (const char* ext : exts) {
        fs::path p = shp_path;
        p.replace_extension(ext);
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

int language_driver(const fs::path& dbf) {
    std::FILE* f = open_file(dbf, "rb");
    if (!f) return -1;
    unsigned char head[LDID_OFFSET + 1];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head ? head[LDID_OFFSET] : -1;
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
        if (!text.empty()) hint.unsupported = text;
    }
    const fs::path dbf = sibling(shp_path, {".dbf", ".DBF", ".Dbf"});
    if (!dbf.empty() && language_driver(dbf) == LDID_CP949) {
        hint.source = DbfEncodingHint::Source::LanguageDriver;
        hint.encoding = "cp949";
    }
    return hint;
}

std::string resolve_dbf_encoding(const std::string& setting, const DbfEncodingHint& hint) {
    if (!is_auto(setting)) return setting;
    return hint.encoding.empty() ? std::string(DEFAULT_DBF_ENCODING) : hint.encoding;
}

std::vector<std::string> dbf_encoding_notes(const std::string& setting,
                                            const DbfEncodingHint& hint,
                                            const std::string& used, const std::string& file) {
    std::vector<std::string> lines;
    const char* source = hint.source == DbfEncodingHint::Source::Cpg ? ".cpg" : "DBF 언어 드라이버";
    if (!hint.unsupported.empty())
        lines.push_back("[WARN] " + file + ": .cpg의 인코딩 '" + hint.unsupported +
                        "'은(는) 지원하지 않습니다 → " + used + " 사용");
    if (hint.encoding.empty()) return lines;
    if (is_auto(setting))
        lines.push_back("[AUTO] DBF 인코딩: " + used + " (" + source + ")");
    else if (canonical_encoding(used) != hint.encoding)
        lines.push_back("[WARN] " + file + ": " + source + "는 " + hint.encoding +
                        ", 사용한 인코딩: " + used);
    return lines;
}

}  // namespace tavro

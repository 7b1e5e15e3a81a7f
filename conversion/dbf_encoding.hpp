// What a shapefile says about the encoding of its table: the .cpg beside it,
// else the language-driver byte of the .dbf header, else its text itself.
#pragma once

#include <string>

#include "conversion/common.hpp"

namespace tavro {

// The encoding setting that means "as each file says, else cp949".
inline constexpr const char* AUTO_ENCODING = "auto";

struct DbfEncodingHint {
    // Content: the table's text decided (valid UTF-8 with non-ASCII is
    // utf-8, other non-ASCII cp949). Default: a table whose text is all
    // ASCII, or that has no rows, read as cp949. None: no table at all.
    enum class Source { None, Cpg, LanguageDriver, Content, Default };
    Source source = Source::None;
    std::string encoding;     // "cp949" or "utf-8" when a source names one; empty for Default
    std::string unsupported;  // a .cpg value naming an encoding we do not read (e.g. 936)
};

// .cpg values 949, cp949, ms949, uhc, euc-kr, ks_c_5601-1987 mean cp949;
// utf-8, utf8, 65001 mean utf-8 (any letter case). Without a usable .cpg,
// a language-driver byte 0x4E in the .dbf header means cp949. When neither
// names one, the text fields of the first records (a few MiB) decide.
DbfEncodingHint detect_dbf_encoding(const fs::path& shp_path);

// The encoding to read a file with: `setting` itself unless it is
// AUTO_ENCODING, else the hint's, else DEFAULT_DBF_ENCODING.
std::string resolve_dbf_encoding(const std::string& setting, const DbfEncodingHint& hint);

// The log lines that tell how the setting and the file agree:
// "[AUTO] DBF 인코딩: ..." when the encoding was taken from the file
// ("(.cpg)", "(DBF 언어 드라이버)", "(내용)", or "cp949 (기본값)"),
// "[WARN] {file}: .cpg는 ..." when an explicit setting contradicts it, and a
// warning for a .cpg naming an encoding that is not read. `file` is the name
// shown in warnings.
std::vector<LogLine> dbf_encoding_notes(const std::string& setting, const DbfEncodingHint& hint,
                                        const std::string& used, const std::string& file);

}  // namespace tavro

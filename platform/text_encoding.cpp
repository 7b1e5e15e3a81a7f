#include "platform/text_encoding.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#endif

#include <algorithm>
#include <cstdint>

#include "platform/text_rules.hpp"

namespace tavro {

namespace {

// ICU's own "cp949" is IBM-949, which lacks the Unified Hangul Code
// syllables (똠, 햏, 뷁); users mean the Windows code page.
std::string icu_name(const std::string& encoding) {
    const std::string n = canonical_encoding(encoding);
    if (n == "cp949") return "windows-949";
    if (n == "utf-8") return "UTF-8";
    return n;
}

}  // namespace

std::string canonical_encoding(const std::string& name) {
    std::string n;
    for (char c : trim(name)) n += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (n == "cp949" || n == "ms949" || n == "uhc" || n == "windows-949" || n == "euc-kr" ||
        n == "euckr" || n == "ks_c_5601-1987" || n == "949")
        return "cp949";
    if (n == "utf8" || n == "utf-8" || n == "utf_8" || n == "65001") return "utf-8";
    return n;
}

struct TextDecoder::Impl {
#ifdef _WIN32
    unsigned codepage = 0;  // the Windows code page of other encodings
#else
    UConverter* conv = nullptr;
#endif
    bool utf8 = false;
    bool cp949 = false;
    bool dropped = false;  // set by the ICU callback while decoding
};

namespace {

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Code page 949 two-byte characters, looked up from a table built once from
// ICU's Windows mapping. Lead bytes 0x81-0xFE; 0 marks a pair that stands
// for no character (including the user-defined areas), whose lead byte is
// then dropped on its own so the next character survives.
class Cp949Table {
public:
    static const Cp949Table& get() {
        static const Cp949Table table;
        return table;
    }
    char16_t at(unsigned char lead, unsigned char trail) const {
        return map_[(lead - 0x81) * 256 + trail];
    }

private:
#ifdef _WIN32
    // Windows' own code page 949.
    Cp949Table() : map_(size_t(0x7E) * 256, u'\0') {
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x41; trail <= 0xFE; ++trail) {
                char in[2] = {char(lead), char(trail)};
                wchar_t out[4];
                int n = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, in, 2, out, 4);
                bool pua = n == 1 && out[0] >= 0xE000 && out[0] <= 0xF8FF;
                if (n == 1 && out[0] != 0xFFFD && out[0] != 0x1A && !pua)
                    map_[(lead - 0x81) * 256 + trail] = char16_t(out[0]);
            }
        }
    }
#else
    Cp949Table() : map_(size_t(0x7E) * 256, u'\0') {
        UErrorCode st = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("windows-949", &st);
        if (U_FAILURE(st)) return;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x41; trail <= 0xFE; ++trail) {
                char in[2] = {char(lead), char(trail)};
                UChar out[4];
                st = U_ZERO_ERROR;
                ucnv_reset(conv);
                int32_t n = ucnv_toUChars(conv, out, 4, in, 2, &st);
                bool pua = n == 1 && out[0] >= 0xE000 && out[0] <= 0xF8FF;
                if (U_SUCCESS(st) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A && !pua)
                    map_[(lead - 0x81) * 256 + trail] = char16_t(out[0]);
            }
        }
        ucnv_close(conv);
    }
#endif
    std::u16string map_;
};

std::string decode_cp949(std::string_view bytes, bool& dropped) {
    const Cp949Table& table = Cp949Table::get();
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        if (c >= 0x81 && c <= 0xFE && i + 1 < bytes.size()) {
            char16_t u = table.at(c, static_cast<unsigned char>(bytes[i + 1]));
            if (u) {
                append_utf8(out, u);
                i += 2;
                continue;
            }
        }
        ++i;  // not a character: drop this byte alone
        dropped = true;
    }
    return out;
}

#ifdef _WIN32
// The Windows code page of an encoding name: cpNNN, windows-NNN, ibmNNN,
// iso-8859-N, latin1, ascii; 0 when there is none.
unsigned windows_codepage(const std::string& n) {
    auto number = [](std::string_view digits) -> unsigned {
        if (digits.empty() || digits.size() > 5) return 0;
        unsigned v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
            v = v * 10 + unsigned(c - '0');
        }
        return v;
    };
    if (n == "latin1" || n == "latin-1") return 28591;
    if (n == "ascii" || n == "us-ascii") return 20127;
    for (std::string_view prefix : {"cp", "windows-", "ibm", "ms"})
        if (n.rfind(prefix, 0) == 0) return number(std::string_view(n).substr(prefix.size()));
    for (std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-"})
        if (n.rfind(prefix, 0) == 0) {
            unsigned part = number(std::string_view(n).substr(prefix.size()));
            return part >= 1 && part <= 15 ? 28590 + part : 0;
        }
    return number(n);
}

// Decodes one character at a time, so that a byte that is not a character is
// dropped on its own, as the other platforms do.
std::string decode_codepage(unsigned cp, std::string_view bytes, bool& dropped) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size();) {
        size_t len = (IsDBCSLeadByteEx(cp, BYTE(bytes[i])) && i + 1 < bytes.size()) ? 2 : 1;
        wchar_t w[4];
        int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + i, int(len), w, 4);
        if (n <= 0 && len == 2) {
            len = 1;
            n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + i, 1, w, 4);
        }
        i += len;
        if (n <= 0 || (n == 1 && w[0] == 0xFFFD)) {
            dropped = true;
            continue;
        }
        for (int k = 0; k < n; ++k) {
            uint32_t c = w[k];
            if (c >= 0xD800 && c <= 0xDBFF && k + 1 < n && w[k + 1] >= 0xDC00 && w[k + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (w[k + 1] - 0xDC00);
                ++k;
            }
            append_utf8(out, c);
        }
    }
    return out;
}
#else
// ICU's skip callback that also notes that something was skipped.
void skip_and_note(const void* context, UConverterToUnicodeArgs* args, const char* units,
                   int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
    if (reason <= UCNV_IRREGULAR) *static_cast<bool*>(const_cast<void*>(context)) = true;
    UCNV_TO_U_CALLBACK_SKIP(nullptr, args, units, length, reason, err);
}

#endif

}  // namespace

TextDecoder::TextDecoder(const std::string& encoding) : impl_(std::make_unique<Impl>()) {
    std::string name = icu_name(encoding);
    if (name == "UTF-8") {
        impl_->utf8 = true;
        return;
    }
    if (name == "windows-949") {
        impl_->cp949 = true;
        return;
    }
#ifdef _WIN32
    unsigned cp = windows_codepage(name);
    if (cp == 0 || cp == 65001 || !IsValidCodePage(cp))
        throw Error("알 수 없는 인코딩입니다: " + encoding);
    impl_->codepage = cp;
}
#else
    UErrorCode st = U_ZERO_ERROR;
    impl_->conv = name.empty() ? nullptr : ucnv_open(name.c_str(), &st);
    if (U_FAILURE(st) || !impl_->conv) throw Error("알 수 없는 인코딩입니다: " + encoding);
    st = U_ZERO_ERROR;
    ucnv_setToUCallBack(impl_->conv, skip_and_note, &impl_->dropped, nullptr, nullptr, &st);
}
#endif

TextDecoder::~TextDecoder() {
#ifndef _WIN32
    if (impl_->conv) ucnv_close(impl_->conv);
#endif
}

std::string TextDecoder::decode(std::string_view bytes) {
    bool dropped = false;
    return decode(bytes, dropped);
}

std::string TextDecoder::decode(std::string_view bytes, bool& dropped) {
    if (impl_->utf8) {
        if (is_valid_utf8(bytes)) return std::string(bytes);
        dropped = true;
        return decode_utf8_lossy(bytes);
    }
    if (impl_->cp949) return decode_cp949(bytes, dropped);
    bool ascii = std::all_of(bytes.begin(), bytes.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(bytes);
#ifdef _WIN32
    return decode_codepage(impl_->codepage, bytes, dropped);
#else
    UErrorCode st = U_ZERO_ERROR;
    ucnv_reset(impl_->conv);
    impl_->dropped = false;
    std::u16string u16(bytes.size() + 1, u'\0');
    int32_t n = ucnv_toUChars(impl_->conv, reinterpret_cast<UChar*>(u16.data()),
                              int32_t(u16.size()), bytes.data(), int32_t(bytes.size()), &st);
    if (impl_->dropped) dropped = true;
    if (U_FAILURE(st)) {
        dropped = true;
        return {};
    }
    std::string out;
    out.reserve(size_t(n) * 3);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = u16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u16[i + 1] >= 0xDC00 &&
            u16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u16[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
    return out;
#endif
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8_seq_len(const unsigned char* s, size_t i, size_t n) {
    unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t len;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, min = 0x10000;
    else
        return 0;
    if (i + len > n) return 0;
    uint32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        size_t len = utf8_seq_len(s, i, n);
        if (len == 0) {
            ++i;
            continue;
        }
        out.append(bytes.data() + i, len);
        i += len;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        size_t len = utf8_seq_len(s, i, bytes.size());
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace tavro

namespace tavro {

bool decodes_cleanly(std::string_view bytes, const std::string& encoding) {
    try {
        TextDecoder decoder(encoding);
        bool dropped = false;
        decoder.decode(bytes, dropped);
        return !dropped;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tavro

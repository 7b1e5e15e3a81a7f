/*
 * Turns doubles into text and back, trims and normalizes UTF-8 text, and compares or converts file
 * names. Both number writers pass through one helper that deals with nan and the infinities first,
 * so the digit code after it sees finite values only. Parsing trims only when an end of the text
 * may need it, checks the grammar by hand and leaves the conversion to the standard library. No
 * function keeps state between calls; the append forms add to the caller's string.
 */
#include "platform/text_rules.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavro {

namespace {

// Writes nan, inf or -inf and returns true for a value that is not finite.
bool append_nonfinite(std::string& out, double v) {
    // The sign of a nan is not written. A finite value leaves out untouched, and the caller goes
    // on to write it.
    if (std::isnan(v))
        out += "nan";
    else if (std::isinf(v))
        out += v < 0 ? "-inf" : "inf";
    else
        return false;
    return true;
}

}  // namespace

void append_short(std::string& out, double v) {
    if (append_nonfinite(out, v)) return;
    // Shortest round-trip digits in scientific form, then laid out with the
    // fixed form for exponents -4..15 and the exponent form otherwise.
    char sci[40];
    // The longest result, such as -1.7976931348623157e+308, has 24 characters, so the buffer
    // cannot run out.
    auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    std::string_view s(sci, r.ptr - sci);
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    size_t epos = s.find('e');
    std::string_view mant = s.substr(0, epos);
    int exp = 0;
    // from_chars accepts a leading minus but not a plus, so the plus of e+02 is stepped over.
    std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    char digits[24];
    size_t nd = 0;
    // Without the point the digits stand alone and exp says where it belongs: 127.0 arrives as
    // 1.27e+02 and gives 127 with exp 2.
    for (char c : mant)
        if (c != '.') digits[nd++] = c;
    if (neg) out += '-';
    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (nd > 1) {
            out += '.';
            out.append(digits + 1, nd - 1);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        int a = exp < 0 ? -exp : exp;
        if (a < 10) out += '0';
        out += std::to_string(a);
    } else if (exp < 0) {
        out += "0.";
        // 0.0001 has exp -4, so three zeros go before its 1.
        out.append(size_t(-exp - 1), '0');
        out.append(digits, nd);
    } else {
        size_t intlen = size_t(exp) + 1;
        // 1500000 has the digits 15 and exp 6, so intlen is 7 and five zeros fill the gap before
        // .0 is added.
        if (nd <= intlen) {
            out.append(digits, nd);
            out.append(intlen - nd, '0');
            out += ".0";
        } else {
            // 37.5 has the digits 375 and exp 1, so the point goes after the first two.
            out.append(digits, intlen);
            out += '.';
            out.append(digits + intlen, nd - intlen);
        }
    }
}

std::string format_short(double v) {
    std::string s;
    append_short(s, v);
    return s;
}

void append_fixed8(std::string& out, double v) {
    if (append_nonfinite(out, v)) return;
    // The largest double has 309 integer digits; sign, point and eight decimals bring that to 319
    // characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 8);
    out.append(buf, r.ptr);
}

std::string format_fixed8(double v) {
    std::string s;
    append_fixed8(s, v);
    return s;
}

namespace {

bool is_space_cp(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// The caller must keep i below s.size(). The result is at least 1, so a loop that adds it to i
// always moves on, even over stray bytes.
size_t utf8_code_point_at(std::string_view s, size_t i, uint32_t& cp) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (len == 1 || i + len > s.size()) {
        cp = c < 0x80 ? c : 0xFFFFFFFF;
        return 1;
    }
    // The mask keeps the lead byte's payload bits. For U+3000 (E3 80 80) that is 3, then 0xC0,
    // then 0x3000 as each further byte adds six bits.
    cp = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return len;
}

std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Works on code points because a byte such as 0x85 or 0xA0 may be part of a longer character. One
// forward pass fixes b at the first visible character and moves e past each later one, so inner
// spaces stay.
std::string trim(std::string_view s) {
    size_t b = 0, e = 0;
    bool seen = false;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t n = utf8_code_point_at(s, i, cp);
        if (!is_space_cp(cp)) {
            if (!seen) b = i;
            seen = true;
            e = i + n;
        }
        i += n;
    }
    return seen ? std::string(s.substr(b, e - b)) : std::string();
}

// Writes to out only when it returns true, so a caller's default survives a failed parse.
bool parse_double(std::string_view s, double& out) {
    // Text that starts and ends with a visible ASCII character has nothing
    // to trim (every space is ASCII up to 0x20 or starts and ends with bytes
    // of 0x80 and above), which is nearly every number: no copy then.
    auto visible = [](char c) { return (unsigned char)c > 0x20 && (unsigned char)c < 0x7f; };
    std::string trimmed;
    std::string_view v = s;
    if (v.empty() || !visible(v.front()) || !visible(v.back())) {
        trimmed = trim(s);
        v = trimmed;
    }
    if (v.empty()) return false;
    bool neg = false;
    std::string_view body = v;
    if (body[0] == '+' || body[0] == '-') {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    // Eight is the length of "infinity", the longest word accepted; longer text goes straight to
    // the digit check.
    if (!body.empty() && body.size() <= 8 && (body[0] | 0x20) >= 'a' && (body[0] | 0x20) <= 'z') {
        std::string lower;
        for (char c : body) lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower == "inf" || lower == "infinity") {
            out = neg ? -HUGE_VAL : HUGE_VAL;
            return true;
        }
        if (lower == "nan") {
            out = neg ? -NAN : NAN;
            return true;
        }
    }
    // digits [. digits] [e [sign] digits], with at least one digit in the mantissa.
    size_t i = 0, n = body.size(), md = 0;
    while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++md;
    if (i < n && body[i] == '.') {
        ++i;
        while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++md;
    }
    // Accepts "5." and ".5" but not a lone point, nor a second sign as in "+-5".
    if (md == 0) return false;
    if (i < n && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < n && (body[i] == '+' || body[i] == '-')) ++i;
        size_t ed = 0;
        while (i < n && body[i] >= '0' && body[i] <= '9') ++i, ++ed;
        if (ed == 0) return false;
    }
    // Anything left over, as in "1,5" or "0x10", makes the whole text fail, where from_chars alone
    // would stop early and report success.
    if (i != n) return false;
    double d = 0;
    auto r = std::from_chars(body.data(), body.data() + n, d, std::chars_format::general);
    // from_chars leaves d unchanged when out of range, so strtod supplies the limit value; it
    // needs the terminated copy.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small becomes zero.
        d = std::strtod(std::string(body).c_str(), nullptr);
    } else if (r.ec != std::errc() || r.ptr != body.data() + n) {
        return false;
    }
    // The sign was cut off before the conversion; negating here also turns "-0" into -0.0.
    out = neg ? -d : d;
    return true;
}

std::string path_text(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

fs::path path_from_text(std::string_view utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string file_name(const fs::path& p) { return path_text(p.filename()); }

std::string base_name(const fs::path& p) {
    std::string name = file_name(p);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    // A name made only of dots before its last dot keeps that dot.
    if (name.find_first_not_of('.') >= dot) return name;
    return name.substr(0, dot);
}

// Only A to Z are folded, so the bytes of non-ASCII characters must match exactly.
bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    // The length test comes first because the subtraction would wrap for a suffix longer than s.
    return s.size() >= suffix.size() && equals_nocase(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace tavro

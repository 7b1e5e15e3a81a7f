/*
 * Encodes numbers and texts into a byte string and decodes them again within fixed bounds, then
 * builds a map header from those reads and judges it. The put functions append to the caller's
 * string. MapBytes moves a cursor that the reads share, and its `bad` flag sticks, so
 * decode_map_header() reads field after field and looks at the flag mainly where a count drives a
 * loop. map_header_size() comes first, since its result is needed for decode_map_header(), whose
 * MapHeader then goes to map_header_problem().
 */
#include "mapfile/map_format.hpp"

namespace tavro {

// ---- encoding -------------------------------------------------------------

void put_u8(std::string& b, unsigned v) { b.push_back(char(v & 0xff)); }
// Bits above the low 16 are dropped, as put_u8() masks each byte.
void put_u16(std::string& b, unsigned v) {
    put_u8(b, v >> 8);
    put_u8(b, v);
}
void put_u32(std::string& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) put_u8(b, v >> s);
}
void put_u40(std::string& b, uint64_t v) {
    for (int s = 32; s >= 0; s -= 8) put_u8(b, unsigned(v >> s));
}
void put_u64(std::string& b, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) put_u8(b, unsigned(v >> s));
}
// 300 becomes AC 02: the low seven bits (0x2C) with the high bit set, then the remaining 2.
void put_vbe_u(std::string& b, uint64_t v) {
    while (v >= 0x80) {
        put_u8(b, unsigned(v & 0x7f) | 0x80);
        v >>= 7;
    }
    put_u8(b, unsigned(v));
}
void put_vbe_s(std::string& b, int64_t v) {
    const bool negative = v < 0;
    uint64_t m = negative ? uint64_t(-v) : uint64_t(v);
    // The last byte has room for six value bits beside the sign, so the loop stops below 0x40, not
    // 0x80. -100 becomes E4 40, and 64 already takes two bytes, C0 00.
    while (m >= 0x40) {
        put_u8(b, unsigned(m & 0x7f) | 0x80);
        m >>= 7;
    }
    put_u8(b, unsigned(m) | (negative ? 0x40 : 0));
}
void put_string(std::string& b, std::string_view s) {
    put_vbe_u(b, s.size());
    b.append(s);
}

// ---- decoding -------------------------------------------------------------

bool MapBytes::skip(uint64_t n) {
    // Comparing with left() before moving keeps a huge `n` from carrying the pointer past `end`.
    if (bad || left() < n) {
        bad = true;
        p = end;
        return false;
    }
    p += n;
    return true;
}

unsigned MapBytes::u8() {
    if (bad || p == end) {
        bad = true;
        return 0;
    }
    return uint8_t(*p++);
}

// Takes all `n` bytes or none; `n` is at most 8, or the first bytes would be shifted out of the
// result.
uint64_t MapBytes::num(int n) {
    if (bad || left() < size_t(n)) {
        bad = true;
        p = end;
        return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(*p++);
    return v;
}

int64_t MapBytes::vbe_u() {
    uint64_t v = 0;
    // Five bytes at most are read. Running out of bytes, a fifth byte that still announces
    // another, or a value above INT32_MAX all end in the failure below.
    for (int shift = 0; !bad && shift < 35 && p != end; shift += 7) {
        const unsigned c = uint8_t(*p++);
        v |= uint64_t(c & 0x7f) << shift;
        if (!(c & 0x80)) {
            if (v > uint64_t(INT32_MAX)) break;
            return int64_t(v);
        }
    }
    bad = true;
    return -1;
}

int64_t MapBytes::vbe_s() {
    uint64_t v = 0;
    for (int shift = 0; !bad && shift < 35 && p != end; shift += 7) {
        const unsigned c = uint8_t(*p++);
        if (!(c & 0x80)) {
            // At shift 28 only three more bits fit a 31-bit magnitude, so 0x38 must be clear; 0x40
            // is still the sign.
            if (shift == 28 && (c & 0x38)) break;  // wider than 32 bits
            v |= uint64_t(c & 0x3f) << shift;
            return c & 0x40 ? -int64_t(v) : int64_t(v);
        }
        v |= uint64_t(c & 0x7f) << shift;
    }
    bad = true;
    return 0;
}

std::string_view MapBytes::str() {
    const int64_t n = vbe_u();
    // `bad` is tested first because a failed length is -1, which would turn into a huge unsigned
    // number.
    if (bad || left() < uint64_t(n)) {
        bad = true;
        p = end;
        return {};
    }
    // The view points into the bytes being read and lasts only as long as they do.
    std::string_view s(p, size_t(n));
    p += n;
    return s;
}

// Absence leaves both the position and `bad` as they were, so the caller can go on reading from
// the same place. `start` may be no longer than MAP_SIGNATURE.
bool MapBytes::signature(std::string_view start) {
    if (bad || left() < MAP_SIGNATURE || std::string_view(p, start.size()) != start) return false;
    p += MAP_SIGNATURE;
    return true;
}

// Also gives nothing for fewer bytes than the magic and the size field take. The size is returned
// as stored, not held against MAP_MIN_HEADER or MAP_MAX_HEADER.
std::optional<uint32_t> map_header_size(std::string_view first) {
    if (first.size() < MAP_MAGIC.size() + 4 || first.substr(0, MAP_MAGIC.size()) != MAP_MAGIC)
        return std::nullopt;
    MapBytes b(first.substr(MAP_MAGIC.size()));
    return uint32_t(b.num(4));
}

MapHeader decode_map_header(std::string_view header, uint32_t header_size) {
    MapHeader h;
    h.header_size = header_size;
    MapBytes b(header);
    h.version = b.num(4);
    h.file_size = b.num(8);
    h.date = b.num(8);
    for (int32_t& v : h.box) v = b.i32();
    h.tile_size = b.num(2);
    h.projection = std::string(b.str());
    h.flags = b.u8();
    // An optional field takes up bytes only when its flag is set, so these reads must keep this
    // order or everything after them shifts.
    if (h.flags & MAP_HAS_START_POSITION) {
        const int32_t lat = b.i32(), lon = b.i32();
        h.start_position = std::pair{lat, lon};
    }
    if (h.flags & MAP_HAS_START_ZOOM) h.start_zoom = int(b.num(1));
    if (h.flags & MAP_HAS_LANGUAGES) h.languages = std::string(b.str());
    if (h.flags & MAP_HAS_COMMENT) h.comment = std::string(b.str());
    if (h.flags & MAP_HAS_CREATED_BY) h.created_by = std::string(b.str());
    // Point tags come before way tags, each list behind its own two-byte count; a failed read ends
    // the loop however large the count.
    for (auto* tags : {&h.poi_tags, &h.way_tags})
        for (uint64_t n = b.num(2); n > 0 && !b.bad; --n) tags->emplace_back(b.str());
    const uint64_t count = h.zoom_intervals = b.num(1);
    for (uint64_t i = 0; i < count && !b.bad; ++i) {
        MapSubFile s;
        s.base = int(b.num(1));
        s.min = int(b.num(1));
        s.max = int(b.num(1));
        s.start = b.num(8);
        s.size = b.num(8);
        h.sub_files.push_back(s);
    }
    h.truncated = b.bad;
    // The sub-file during which the bytes ran out was still appended, with zeros in its unread
    // fields, so it is taken off again.
    if (h.truncated && !h.sub_files.empty()) h.sub_files.pop_back();
    return h;
}

// Returns the first problem found. `meant`, when given, points to four values in the order of
// `box`.
std::string map_header_problem(const MapHeader& h, uint64_t file_size, const int32_t* meant) {
    if (h.version < 3 || h.version > 5) return "형식 버전이 잘못됨";
    if (h.file_size != file_size) return "머리글의 파일 크기가 실제와 다름";
    // Even indexes are latitudes, odd ones longitudes, hence the alternating limit of 90 or 180
    // degrees.
    for (int i = 0; i < 4; ++i) {
        const int32_t limit = i % 2 == 0 ? 90000000 : 180000000;
        if (h.box[i] < -limit || h.box[i] > limit) return "머리글의 범위가 위경도를 벗어남";
        if (meant && h.box[i] != meant[i]) return "머리글의 범위가 쓰려던 범위와 다름";
    }
    if (h.box[0] > h.box[2] || h.box[1] > h.box[3]) return "머리글의 범위가 뒤집힘";
    if (h.tile_size != MAP_TILE_PIXELS) return "타일 크기가 잘못됨";
    if (h.projection != "Mercator") return "투영법이 잘못됨";
    // A header cut before this count reads it as 0 and is reported here; the next check catches
    // one cut among its sub-files.
    if (h.zoom_intervals == 0) return "줌 구간이 없음";
    if (h.truncated) return "머리글이 잘림";
    for (const MapSubFile& s : h.sub_files) {
        if (s.min > s.base || s.base > s.max || s.max > 22)
            return "줌 구간이 잘못됨: " + std::to_string(s.base);
        // The size is compared first so that the subtraction can't wrap. In a file of 1000 bytes,
        // a sub-file of 300 may start no later than 700.
        if (s.start < h.data_start() || s.size > file_size || s.start > file_size - s.size)
            return "줌 구간의 위치가 파일 밖임: " + std::to_string(s.base);
    }
    return {};
}

// The result runs parallel to `tags`; before version 5 it is all zeros.
std::vector<char> map_value_kinds(const std::vector<std::string>& tags, uint64_t version) {
    std::vector<char> kinds(tags.size(), 0);
    if (version < 5) return kinds;
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t eq = tags[i].find('=');
        if (eq == std::string::npos) continue;
        const std::string_view v = std::string_view(tags[i]).substr(eq + 1);
        // The value must be exactly two characters: "height=%f" gives 'f', while "height=%20"
        // stays 0.
        if (v.size() == 2 && v[0] == '%' &&
            std::string_view("bhifs").find(v[1]) != std::string_view::npos)
            kinds[i] = v[1];
    }
    return kinds;
}

}  // namespace tavro

#include "platform/input_reader.hpp"

#include <cerrno>
#include <cstring>
#include <algorithm>

#include "platform/files.hpp"

namespace tavro {

InputReader::InputReader(const fs::path& path) : path_(path) {
    f_ = open_file(path, "rb");
    if (!f_) throw Error(io_error_text(path, errno));
    // The parser asks for a few kilobytes at a time: read the file in
    // larger pieces than one system call each.
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 18);
    start_inflater();
}

InputReader::InputReader(std::string_view bytes, const fs::path& name)
    : path_(name), memory_(true), bytes_(bytes) {
    start_inflater();
}

void InputReader::start_inflater() {
    gzip_ = ends_with_nocase(path_text(path_), ".gz");
    if (gzip_) {
        in_.resize(IN_CHUNK);
        // 16 + MAX_WBITS: a gzip header is required, raw or zlib data fails.
        if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
            if (f_) std::fclose(f_);
            throw Error(zs_.msg ? zs_.msg : "zlib initialisation failed");
        }
    }
}

InputReader::~InputReader() {
    if (gzip_) inflateEnd(&zs_);
    if (f_) std::fclose(f_);
}

long long InputReader::read_raw(void* buf, size_t n) {
    if (memory_) {
        n = std::min(n, bytes_.size());
        std::memcpy(buf, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return (long long)n;
    }
    size_t got = std::fread(buf, 1, n, f_);
    if (got == 0 && std::ferror(f_)) {
        if (errno == 0) errno = EIO;
        return -1;
    }
    return (long long)got;
}

int InputReader::read(char* buf, int len) {
    if (!error_.empty()) return -1;
    if (len <= 0) return 0;
    int n = gzip_ ? inflate_into(buf, len) : read_plain(buf, len);
    if (n > 0) delivered_ += uint64_t(n);
    return n;
}

int InputReader::read_plain(char* buf, int len) {
    long long n = read_raw(buf, size_t(len));
    if (n < 0) return fail(io_error_text(path_, errno));
    return int(n);
}

int InputReader::fail(std::string text) {
    error_ = std::move(text);
    return -1;
}

// Moves unread input to the front and tops the buffer up from the file.
// Returns false on a read error.
bool InputReader::refill() {
    if (file_ended_) return true;
    size_t keep = zs_.avail_in;
    if (keep > 0 && zs_.next_in != in_.data()) std::memmove(in_.data(), zs_.next_in, keep);
    long long n = read_raw(in_.data() + keep, in_.size() - keep);
    if (n < 0) {
        fail(io_error_text(path_, errno));
        return false;
    }
    if (n == 0) file_ended_ = true;
    zs_.next_in = in_.data();
    zs_.avail_in = uInt(keep + n);
    return true;
}

// After a member's end: another member follows when the next bytes are a
// gzip header; anything else ends the data.
bool InputReader::next_member_follows() {
    if (zs_.avail_in < 2 && !file_ended_ && !refill()) return false;
    if (zs_.avail_in >= 2 && zs_.next_in[0] == 0x1f && zs_.next_in[1] == 0x8b) {
        inflateReset(&zs_);
        in_member_ = true;
        return true;
    }
    finished_ = true;
    return true;
}

int InputReader::inflate_into(char* buf, int len) {
    zs_.next_out = reinterpret_cast<Bytef*>(buf);
    zs_.avail_out = uInt(len);
    while (zs_.avail_out == uInt(len) && !finished_) {
        if (!in_member_) {
            if (!next_member_follows()) return -1;
            continue;
        }
        if (zs_.avail_in == 0) {
            if (!refill()) return -1;
            if (zs_.avail_in == 0) {
                // An empty file is empty data; the reader's user says so itself.
                if (zs_.total_in == 0 && !any_member_) {
                    finished_ = true;
                    break;
                }
                return fail("gzip 파일이 중간에 끝났습니다 (unexpected end of file)");
            }
        }
        any_member_ = true;
        int rc = inflate(&zs_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            in_member_ = false;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return fail(std::string("gzip 압축을 풀 수 없습니다 (") +
                        (zs_.msg ? zs_.msg : zError(rc)) + ")");
        }
    }
    return len - int(zs_.avail_out);
}

}  // namespace tavro

// Reading an input file's bytes piece by piece: inflated as gzip when its
// name ends in ".gz" (any case), whatever its content, and as it is
// otherwise. Every gzip member is read; bytes after the last member that do
// not start another one are left unread, as gzip readers do.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_rules.hpp"

namespace tavro {

class InputReader {
public:
    // Opens the file; throws Error with the file system's text.
    explicit InputReader(const fs::path& path);
    // The same over bytes held in memory, which must outlive the reader;
    // `name` decides gzip as a file name would and names them in errors.
    InputReader(std::string_view bytes, const fs::path& name);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // Up to `len` bytes into `buf`: the count delivered, 0 at the end, -1 on
    // failure (error() then says why, and every later call fails too).
    int read(char* buf, int len);

    // Why reading failed (empty while it has not).
    const std::string& error() const { return error_; }
    // Bytes delivered so far.
    uint64_t delivered() const { return delivered_; }

private:
    static constexpr size_t IN_CHUNK = 1 << 17;

    void start_inflater();
    int read_plain(char* buf, int len);
    int fail(std::string text);
    bool refill();
    bool next_member_follows();
    int inflate_into(char* buf, int len);

    // Up to `n` raw bytes from the file or the memory; 0 at the end, and
    // -1 (errno set) on a read error.
    long long read_raw(void* buf, size_t n);

    fs::path path_;
    std::FILE* f_ = nullptr;
    bool memory_ = false;
    std::string_view bytes_;  // the memory not yet read
    bool gzip_ = false;
    z_stream zs_{};
    std::vector<Bytef> in_;
    bool in_member_ = true;
    bool any_member_ = false;
    bool file_ended_ = false;
    bool finished_ = false;
    uint64_t delivered_ = 0;
    std::string error_;
};

}  // namespace tavro

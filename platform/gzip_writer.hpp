// gzip output at level 9, compressed on every core: the stream is cut into
// 1 MiB blocks, each deflated with its predecessor's last 32 KiB as a preset
// dictionary and ended on a byte boundary, so the blocks join into one
// ordinary single-member gzip file.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>

#include "platform/text_rules.hpp"
#include "platform/files.hpp"

namespace tavro {

class GzipWriter {
public:
    // The header carries the current time and, when it can be written in
    // ISO 8859-1, the output's name less ".gz".
    explicit GzipWriter(const fs::path& out);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    void write(std::string_view data);

    // One compressed block with the CRC and length of its input.
    struct Packed {
        std::string bytes;
        uint32_t crc;
        size_t length;
    };
    // Compresses what is left, writes the trailer and renames into place.
    void close();

private:
    void dispatch(bool last);
    void drain_one();

    AtomicFile file_;
    size_t max_in_flight_;
    std::string block_;
    std::string dict_;
    std::vector<std::future<Packed>> in_flight_;  // oldest first
    uint32_t crc_ = 0;
    uint64_t total_ = 0;
};

// The name stored in a gzip header for `out`: Latin-1 bytes, or empty.
std::string gzip_header_name(const fs::path& out);

}  // namespace tavro

// gzip output, compressed on every core: the stream is cut into 1 MiB blocks
// and each is deflated on its own into a gzip member of its own (RFC 1952
// files may hold several members, read one after the other as one stream).
// The first member's header carries the time and the name, the others
// neither; every member carries the CRC and length of its own block.
//
// The compressor is libdeflate at its level 9: on OSM text it makes files
// about 13 % smaller than zlib's level 9 does, in about the same CPU time.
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
    std::string header_;  // the next member's header
    std::string block_;
    std::vector<std::future<Packed>> in_flight_;  // oldest first
    size_t dispatched_ = 0;
};

// The name stored in a gzip header for `out`: Latin-1 bytes, or empty.
std::string gzip_header_name(const fs::path& out);

}  // namespace tavro

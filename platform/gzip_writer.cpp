#include "platform/gzip_writer.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <thread>

namespace tavro {

namespace {

constexpr size_t BLOCK = 1 << 20;
constexpr int LEVEL = 9;  // gzip -9: the smallest file of the usual levels

// Deflate of one block (a complete raw deflate stream) and the block's CRC,
// both on the calling thread.
GzipWriter::Packed deflate_block(std::string data) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(LEVEL), libdeflate_free_compressor);
    if (!c) throw Error("gzip: out of memory");
    std::string out(libdeflate_deflate_compress_bound(c.get(), data.size()), '\0');
    const size_t n =
        libdeflate_deflate_compress(c.get(), data.data(), data.size(), out.data(), out.size());
    if (n == 0) throw Error("gzip: compression failed");
    out.resize(n);
    return {std::move(out), libdeflate_crc32(0, data.data(), data.size()), data.size()};
}

void put_le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// A member header: the given time and name (none when empty), the extra
// flag of the slowest setting, unknown operating system.
std::string member_header(uint32_t mtime, const std::string& name) {
    std::string head = "\x1f\x8b\x08";
    head += char(name.empty() ? 0 : 0x08);
    put_le32(head, mtime);
    head += '\x02';  // maximum compression
    head += '\xff';  // unknown operating system
    if (!name.empty()) head += name + '\0';
    return head;
}

}  // namespace

std::string gzip_header_name(const fs::path& out) {
    std::string name = file_name(out);
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
        name.resize(name.size() - 3);
    std::string latin1;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = name[i];
        if (c == 0) return {};
        if (c < 0x80) {
            latin1 += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < name.size()) {
            latin1 += char(((c & 0x03) << 6) | (static_cast<unsigned char>(name[++i]) & 0x3F));
        } else {
            return {};
        }
    }
    return latin1;
}

GzipWriter::GzipWriter(const fs::path& out)
    : file_(out),
      max_in_flight_(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8)) {
    header_ = member_header(static_cast<uint32_t>(std::time(nullptr)), gzip_header_name(out));
    block_.reserve(BLOCK);
}

GzipWriter::~GzipWriter() {
    for (auto& f : in_flight_)
        if (f.valid()) f.wait();
}

void GzipWriter::write(std::string_view data) {
    while (!data.empty()) {
        size_t take = std::min(BLOCK - block_.size(), data.size());
        block_.append(data.data(), take);
        data.remove_prefix(take);
        if (block_.size() == BLOCK) dispatch(false);
    }
}

void GzipWriter::dispatch(bool last) {
    // An empty stream still gets its one (empty) member.
    if (block_.empty() && !(last && dispatched_ == 0)) return;
    ++dispatched_;
    if (in_flight_.size() >= max_in_flight_) drain_one();
    in_flight_.push_back(std::async(std::launch::async, deflate_block, std::move(block_)));
    block_.clear();
    block_.reserve(BLOCK);
}

void GzipWriter::drain_one() {
    Packed packed = in_flight_.front().get();
    in_flight_.erase(in_flight_.begin());
    std::string trailer;
    put_le32(trailer, packed.crc);
    put_le32(trailer, static_cast<uint32_t>(packed.length & 0xFFFFFFFFu));
    file_.write(header_);
    file_.write(packed.bytes);
    file_.write(trailer);
    header_ = member_header(0, {});  // later members: no time, no name
}

void GzipWriter::close() {
    dispatch(true);
    while (!in_flight_.empty()) drain_one();
    file_.commit();
}

}  // namespace tavro

#include "platform/gzip_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <thread>

namespace tavro {

namespace {

constexpr size_t BLOCK = 1 << 20;
constexpr size_t WINDOW = 32768;

// Raw deflate of one block primed with `dict`; blocks before the last end
// with a sync flush so the next one starts on a byte boundary. The block's
// CRC is taken on the same thread.
GzipWriter::Packed deflate_block(std::string data, std::string dict, bool last) {
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("zlib: deflateInit2 failed");
    if (!dict.empty())
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict.data()), uInt(dict.size()));
    std::string out(deflateBound(&zs, uLong(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    if (!ok) throw Error("zlib: compression failed");
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    return {std::move(out), uint32_t(crc), data.size()};
}

void put_le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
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
    : file_(out), max_in_flight_(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8)) {
    std::string name = gzip_header_name(out);
    std::string head = "\x1f\x8b\x08";
    head += char(name.empty() ? 0 : 0x08);
    put_le32(head, static_cast<uint32_t>(std::time(nullptr)));
    head += '\x02';  // maximum compression
    head += '\xff';  // unknown operating system
    if (!name.empty()) head += name + '\0';
    file_.write(head);
    crc_ = uint32_t(crc32(0, nullptr, 0));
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
    std::string next_dict;
    if (block_.size() >= WINDOW) {
        next_dict.assign(block_, block_.size() - WINDOW, WINDOW);
    } else {
        next_dict = dict_ + block_;
        if (next_dict.size() > WINDOW) next_dict.erase(0, next_dict.size() - WINDOW);
    }
    if (in_flight_.size() >= max_in_flight_) drain_one();
    in_flight_.push_back(
        std::async(std::launch::async, deflate_block, std::move(block_), std::move(dict_), last));
    dict_ = std::move(next_dict);
    block_.clear();
    block_.reserve(BLOCK);
}

void GzipWriter::drain_one() {
    Packed packed = in_flight_.front().get();
    in_flight_.erase(in_flight_.begin());
    file_.write(packed.bytes);
    crc_ = uint32_t(crc32_combine(crc_, packed.crc, z_off_t(packed.length)));
    total_ += packed.length;
}

void GzipWriter::close() {
    dispatch(true);
    while (!in_flight_.empty()) drain_one();
    std::string trailer;
    put_le32(trailer, crc_);
    put_le32(trailer, static_cast<uint32_t>(total_ & 0xFFFFFFFFu));
    file_.write(trailer);
    file_.commit();
}

}  // namespace tavro

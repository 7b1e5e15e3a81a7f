/*
 * Writes an OSM XML document as a stream of nodes and ways, to a file with an optional gzip copy
 * or to a string in memory. Elements gather in buf_; once it is large, hand_over() passes it on,
 * for files through one background task at a time that reads writing_. flushed_ counts the bytes
 * handed over, which lets rollback() find a marked position in the buffer or the output. close()
 * comes last: it ends the root element, waits for the writer and commits.
 */
#include "conversion/osm_document.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tavro {

namespace {

// The length of the character XML 1.0 cannot hold at `i`, or 0.
size_t xml_incompatible_at(const unsigned char* p, size_t n, size_t i) {
    const unsigned char c = p[i];
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\r' ? 1 : 0;
    if (c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
        return 3;  // U+FFFE, U+FFFF
    // ED followed by A0 or more would encode U+D800 to U+DFFF: ED A0 80 is U+D800. At the end of
    // the text the length is cut to the bytes left, so a final ED A0 gives 2.
    if (c == 0xED && i + 1 < n && p[i + 1] >= 0xA0)
        return std::min<size_t>(3, n - i);  // encoded surrogate
    return 0;
}

}  // namespace

bool is_xml_compatible(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size(); ++i)
        if (xml_incompatible_at(p, s.size(), i)) return false;
    return true;
}

std::string xml_compatible_text(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t bad = xml_incompatible_at(p, s.size(), i);
        if (bad) {
            i += bad;
        } else {
            out.push_back(s[i]);
            ++i;
        }
    }
    return out;
}

void append_xml_attr_escaped(std::string& out, std::string_view s) {
    // Text is copied in runs: for "a<b" the run "a" goes out at i = 1, then the entity, start
    // moves to 2, and the last append adds "b".
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* rep = nullptr;
        switch (s[i]) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '"':
                rep = "&quot;";
                break;
            // Written as character references because an XML parser turns literal tabs and line
            // breaks in attribute values into spaces.
            case '\t':
                rep = "&#9;";
                break;
            case '\n':
                rep = "&#10;";
                break;
            case '\r':
                rep = "&#13;";
                break;
            default:
                continue;
        }
        out.append(s.data() + start, i - start);
        out += rep;
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
}

namespace {

void append_int(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void check_tags(const OsmTag* tags, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!is_xml_compatible(tags[i].k) || !is_xml_compatible(tags[i].v))
            throw Error(XML_INCOMPATIBLE_MESSAGE);
}

void append_tags(std::string& out, const OsmTag* tags, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out += "    <tag k=\"";
        append_xml_attr_escaped(out, tags[i].k);
        out += "\" v=\"";
        append_xml_attr_escaped(out, tags[i].v);
        out += "\"/>\n";
    }
}

constexpr size_t FLUSH_AT = 1 << 20;

}  // namespace

OsmDocumentWriter::OsmDocumentWriter(const fs::path& out_path, const fs::path* gzip_copy)
    : file_(std::in_place, out_path),
      gz_(gzip_copy ? std::make_unique<GzipWriter>(*gzip_copy) : nullptr) {
    start_document();
}

OsmDocumentWriter::OsmDocumentWriter(std::string* memory) : memory_(memory) { start_document(); }

// The buffer grows as the document does (up to FLUSH_AT and a last
// element), so a small document never asks for a large block.
void OsmDocumentWriter::start_document() {
    // The root tag is left open, without its ">", until the first element or close() decides how
    // it ends.
    buf_ += "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"";
    append_xml_attr_escaped(buf_, APP_TITLE);
    buf_ += "\"";
}

void OsmDocumentWriter::start_element_line(const char* name) {
    if (!any_child_) {
        buf_ += ">\n";
        any_child_ = true;
    }
    buf_ += "  <";
    buf_ += name;
}

void OsmDocumentWriter::append_meta() {
    // The same metadata on every node and way, built once.
    static const std::string meta = std::string(" version=\"") + OSM_VERSION + "\" visible=\"" +
                                    OSM_VISIBLE + "\" timestamp=\"" + OSM_TIMESTAMP +
                                    "\" changeset=\"" + OSM_CHANGESET + "\" uid=\"" + OSM_UID +
                                    "\" user=\"" + OSM_USER + "\"";
    buf_ += meta;
}

OsmDocumentWriter::~OsmDocumentWriter() = default;

void OsmDocumentWriter::wait_for_write() {
    // get() rethrows what the background write threw and leaves the future invalid, so a second
    // call returns at once.
    if (write_done_.valid()) write_done_.get();
}

void OsmDocumentWriter::hand_over() {
    flushed_ += buf_.size();
    if (memory_) {
        memory_->append(buf_);
        buf_.clear();
        return;
    }
    // The task reads writing_ without a lock, so the earlier one must have finished before the
    // swap; waiting also keeps the chunks in order.
    wait_for_write();
    std::swap(buf_, writing_);
    buf_.clear();
    write_done_ = std::async(std::launch::async, [this] {
        file_->write(writing_);
        if (gz_) gz_->write(writing_);
    });
}

void OsmDocumentWriter::flush_if_big() {
    if (buf_.size() >= FLUSH_AT) hand_over();
}

void OsmDocumentWriter::node(int64_t id, double lat, double lon, const OsmTag* tags, size_t ntags) {
    // Checked before anything is appended, so a throw leaves no half-written element in the
    // buffer.
    check_tags(tags, ntags);
    start_element_line("node id=\"");
    append_int(buf_, id);
    buf_ += "\" lat=\"";
    append_fixed8(buf_, lat);
    buf_ += "\" lon=\"";
    append_fixed8(buf_, lon);
    buf_ += "\"";
    append_meta();
    if (ntags == 0) {
        buf_ += "/>\n";
    } else {
        buf_ += ">\n";
        append_tags(buf_, tags, ntags);
        buf_ += "  </node>\n";
    }
    flush_if_big();
}

void OsmDocumentWriter::way(int64_t id, const int64_t* refs, size_t nrefs, const OsmTag* tags,
                            size_t ntags) {
    check_tags(tags, ntags);
    start_element_line("way id=\"");
    append_int(buf_, id);
    buf_ += "\"";
    append_meta();
    if (nrefs == 0 && ntags == 0) {
        buf_ += "/>\n";
    } else {
        buf_ += ">\n";
        for (size_t i = 0; i < nrefs; ++i) {
            buf_ += "    <nd ref=\"";
            append_int(buf_, refs[i]);
            buf_ += "\"/>\n";
        }
        append_tags(buf_, tags, ntags);
        buf_ += "  </way>\n";
    }
    flush_if_big();
}

// Cuts the document back to `m`, whose offset counts bytes from the document's start. With 1000
// bytes flushed, offset 1020 keeps 20 bytes of the buffer, while offset 900 empties it and cuts
// 100 from the output.
void OsmDocumentWriter::rollback(Mark m) {
    if (gz_) throw std::logic_error("rollback of a document that is compressed as it is written");
    if (m.offset >= flushed_) {
        buf_.resize(m.offset - flushed_);
    } else {
        buf_.clear();
        if (memory_) {
            memory_->resize(memory_->size() - (flushed_ - m.offset));
        } else {
            // A write still running could add bytes after the cut, so it has to end first.
            wait_for_write();
            file_->truncate(m.offset);
        }
        flushed_ = m.offset;
    }
    // Going back before the first element also removes the root's ">", so the next element has to
    // write it again.
    any_child_ = m.any_child;
}

void OsmDocumentWriter::close() {
    buf_ += any_child_ ? "</osm>\n" : "/>\n";
    hand_over();
    // A failed last write throws here, ahead of the commit.
    wait_for_write();
    if (file_) file_->commit();
    if (gz_) gz_->close();
}

}  // namespace tavro

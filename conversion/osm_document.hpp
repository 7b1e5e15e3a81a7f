// The one OSM XML form the system writes: negative ids, fixed metadata,
// pretty-printed UTF-8 with two-space indentation. Both the shapefile job and
// the merger write through OsmDocumentWriter, which streams to a temporary
// file that replaces the target only on close().
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/common.hpp"
#include "platform/files.hpp"
#include "platform/gzip_writer.hpp"

namespace tavro {

inline constexpr const char* OSM_VERSION = "1";
inline constexpr const char* OSM_VISIBLE = "true";
inline constexpr const char* OSM_TIMESTAMP = "2026-01-05T00:00:00Z";
inline constexpr const char* OSM_CHANGESET = "1";
inline constexpr const char* OSM_UID = "1";
inline constexpr const char* OSM_USER = "tavro";

// The error for text that XML 1.0 cannot hold.
inline constexpr const char* XML_INCOMPATIBLE_MESSAGE =
    "All strings must be XML compatible: Unicode or ASCII, no NULL bytes or control characters";

// True when the UTF-8 text holds only characters XML 1.0 allows.
bool is_xml_compatible(std::string_view s);
// The text without the characters XML 1.0 cannot hold (control characters
// other than tab, line feed and carriage return, U+FFFE, U+FFFF, encoded
// surrogates).
std::string xml_compatible_text(std::string_view s);

// Appends `s` as an attribute value: & < > " as entities, tab, line feed and
// carriage return as character references.
void append_xml_attr_escaped(std::string& out, std::string_view s);

struct OsmTag {
    std::string_view k;
    std::string_view v;
};

class OsmDocumentWriter {
public:
    // With `gzip_copy`, the same bytes are also compressed into that file as
    // they are written, exactly as gzip_file would compress the finished
    // document (rollback is then not available).
    explicit OsmDocumentWriter(const fs::path& out_path, const fs::path* gzip_copy = nullptr);
    // The same document appended to `memory` instead of a file (for callers
    // that keep the result in memory, such as the fuzzing harness).
    explicit OsmDocumentWriter(std::string* memory);
    ~OsmDocumentWriter();

    // Element writers. Throws Error(XML_INCOMPATIBLE_MESSAGE) for a key or
    // value that XML cannot hold; the target file is then left untouched.
    void node(int64_t id, double lat, double lon, const OsmTag* tags, size_t ntags);
    void way(int64_t id, const int64_t* refs, size_t nrefs, const OsmTag* tags, size_t ntags);

    // A point in the output, and rolling back to it (used to drop what a
    // partly merged input added). Text already on disk is cut off there, so
    // nothing is held in memory for it.
    struct Mark {
        uint64_t offset;
        bool any_child;
    };
    Mark mark() const { return {flushed_ + buf_.size(), any_child_}; }
    void rollback(Mark m);

    // Writes the closing tag, checks every write and renames into place.
    void close();

private:
    void start_document();
    void start_element_line(const char* name);
    void append_meta();
    void flush_if_big();

    void hand_over();

    // Waits for the piece being written behind, if any; rethrows its error.
    void wait_for_write();

    std::optional<AtomicFile> file_;
    std::string* memory_ = nullptr;  // instead of file_
    std::unique_ptr<GzipWriter> gz_;
    std::string buf_;
    // The piece handed over last, written (and compressed) on another
    // thread while the next one is built. Declared last: its destruction
    // waits for that write before the file goes.
    std::string writing_;
    std::future<void> write_done_;
    uint64_t flushed_ = 0;  // bytes already handed to the file
    bool any_child_ = false;
};

}  // namespace tavro

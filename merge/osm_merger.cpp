#include "merge/osm_merger.hpp"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.hpp"
#include "conversion/osm_document.hpp"

namespace tavro {

std::vector<fs::path> list_osm_any_files(const fs::path& folder, bool include_subfolders) {
    return list_files_with_suffixes(folder, include_subfolders, {".osm", ".osm.gz"});
}

namespace {

// ---------------------------------------------------------------------------
// Input bytes

// The bytes of one input file as libxml2 asks for them. A name ending in
// ".gz" (any case) is inflated as gzip here, whatever its content; any other
// name is read as it is. libxml2 never opens the file itself.
class InputBytes {
public:
    explicit InputBytes(const fs::path& path) : path_(path) {
        f_ = open_file(path, "rb");
        if (!f_) throw Error(io_error_text(path, errno));
        gzip_ = ends_with_nocase(path_text(path), ".gz");
        if (gzip_) {
            in_.resize(IN_CHUNK);
            // 16 + MAX_WBITS: a gzip header is required, raw or zlib data fails.
            if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
                std::fclose(f_);
                throw Error(zs_.msg ? zs_.msg : "zlib initialisation failed");
            }
        }
    }
    ~InputBytes() {
        if (gzip_) inflateEnd(&zs_);
        std::fclose(f_);
    }
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    // libxml2's read callback: bytes delivered, 0 at the end, -1 on failure.
    static int read_cb(void* self, char* buf, int len) {
        return static_cast<InputBytes*>(self)->read(buf, len);
    }

    // Why reading failed (empty while it has not).
    const std::string& error() const { return error_; }
    // Bytes handed to the parser so far.
    uint64_t delivered() const { return delivered_; }

private:
    static constexpr size_t IN_CHUNK = 1 << 17;

    int read(char* buf, int len) {
        if (!error_.empty()) return -1;
        if (len <= 0) return 0;
        int n = gzip_ ? inflate_into(buf, len) : read_plain(buf, len);
        if (n > 0) delivered_ += uint64_t(n);
        return n;
    }

    int read_plain(char* buf, int len) {
        size_t n = std::fread(buf, 1, size_t(len), f_);
        if (n == 0 && std::ferror(f_)) return fail(io_error_text(path_, errno ? errno : EIO));
        return int(n);
    }

    int fail(std::string text) {
        error_ = std::move(text);
        return -1;
    }

    // Moves unread input to the front and tops the buffer up from the file.
    // Returns false on a read error.
    bool refill() {
        if (file_ended_) return true;
        size_t keep = zs_.avail_in;
        if (keep > 0 && zs_.next_in != in_.data()) std::memmove(in_.data(), zs_.next_in, keep);
        size_t n = std::fread(in_.data() + keep, 1, in_.size() - keep, f_);
        if (n == 0) {
            if (std::ferror(f_)) {
                fail(io_error_text(path_, errno ? errno : EIO));
                return false;
            }
            file_ended_ = true;
        }
        zs_.next_in = in_.data();
        zs_.avail_in = uInt(keep + n);
        return true;
    }

    // After a member's end: another member follows when the next bytes are
    // a gzip header; anything else ends the data (trailing bytes are left
    // unread, as gzip readers do).
    bool next_member_follows() {
        if (zs_.avail_in < 2 && !file_ended_ && !refill()) return false;
        if (zs_.avail_in >= 2 && zs_.next_in[0] == 0x1f && zs_.next_in[1] == 0x8b) {
            inflateReset(&zs_);
            in_member_ = true;
            return true;
        }
        finished_ = true;
        return true;
    }

    int inflate_into(char* buf, int len) {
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
                    // An empty file is empty data; the parser says so itself.
                    if (zs_.total_in == 0 && !any_member_) {
                        finished_ = true;
                        break;
                    }
                    return fail("unexpected end of file");
                }
            }
            any_member_ = true;
            int rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                in_member_ = false;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return fail(zs_.msg ? zs_.msg : zError(rc));
            }
        }
        return len - int(zs_.avail_out);
    }

    fs::path path_;
    std::FILE* f_ = nullptr;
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

// ---------------------------------------------------------------------------
// Parser errors

std::string without_trailing_newlines(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Collects the first fatal error libxml2 reports while one file is read: the
// text is not well-formed XML, or could not be read. That error fails the
// file. Lesser errors (an entity an unread DTD would declare, an undeclared
// namespace prefix) leave a well-formed document and are passed over.
class ParseErrors {
public:
    explicit ParseErrors(const InputBytes& input) : input_(input) {}

    static void on_error(void* self, xmlErrorPtr e) { static_cast<ParseErrors*>(self)->record(e); }
    bool failed() const { return failed_; }
    const std::string& text() const { return text_; }

private:
    void record(const xmlError* e) {
        if (!e || e->level < XML_ERR_FATAL || failed_) return;
        failed_ = true;
        text_ = describe(e);
    }

    // The reader parses in push mode, which reports input that ends too
    // early as "Extra content at the end of the document". Give such an end
    // the text libxml2 uses for it when it reads a whole file.
    std::string describe(const xmlError* e) const {
        std::string text = without_trailing_newlines(e->message);
        if (e->code != XML_ERR_DOCUMENT_END || e->ctxt == nullptr) return text;
        const auto* ctxt = static_cast<const xmlParserCtxt*>(e->ctxt);
        if (ctxt->instate == XML_PARSER_EPILOG) return text;  // really something after the root
        if (ctxt->nameNr > 0 && ctxt->name != nullptr)
            return std::string("Premature end of data in tag ") +
                   reinterpret_cast<const char*>(ctxt->name);
        if (input_.delivered() == 0) return "Document is empty";
        return "Start tag expected, '<' not found";
    }

    const InputBytes& input_;
    bool failed_ = false;
    std::string text_;
};

// Some failures (an attribute value over libxml2's size limit, for one) are
// raised without a parser at hand and go to the thread's handler, which by
// default prints them. While a file is read they go to `errors` instead.
class ThreadErrorRoute {
public:
    explicit ThreadErrorRoute(ParseErrors* errors)
        : prev_(xmlStructuredError), prev_ctx_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(errors, &ParseErrors::on_error);
    }
    ~ThreadErrorRoute() { xmlSetStructuredErrorFunc(prev_ctx_, prev_); }
    ThreadErrorRoute(const ThreadErrorRoute&) = delete;
    ThreadErrorRoute& operator=(const ThreadErrorRoute&) = delete;

private:
    xmlStructuredErrorFunc prev_;
    void* prev_ctx_;
};

void init_libxml_once() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// ---------------------------------------------------------------------------
// Small helpers

// Decimal text that reads back as the same int64 ("12", "-7", "0"; not "+1",
// "007", "-0", " 1"). Such ids are kept as numbers, all others as text.
bool canonical_int(std::string_view s, int64_t& out) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, out);
    if (r.ec != std::errc() || r.ptr != end) return false;
    size_t digits = s[0] == '-' ? 1 : 0;
    if (s[digits] == '0' && s.size() > digits + 1) return false;  // leading zero
    if (digits == 1 && out == 0) return false;                    // "-0"
    return true;
}

// True when `v` keeps any character after trimming. Most values start with
// a visible ASCII character, which no trimming removes.
bool has_text_after_trim(std::string_view v) {
    if (v.empty()) return false;
    unsigned char c = v[0];
    if (c > 0x20 && c < 0x7f) return true;
    return !trim(v).empty();
}

void put_varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += char(v | 0x80);
        v >>= 7;
    }
    out += char(v);
}

uint64_t get_varint(const char*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        unsigned char b = *p++;
        v |= uint64_t(b & 0x7f) << shift;
        if (b < 0x80) return v;
    }
}

void put_text(std::string& out, std::string_view s) {
    put_varint(out, s.size());
    out.append(s);
}

std::string_view get_text(const char*& p) {
    size_t n = get_varint(p);
    std::string_view s(p, n);
    p += n;
    return s;
}

uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

// ---------------------------------------------------------------------------
// Per-file state

// The tags of one element that pass the copy rule, in order. Buffers are
// reused from element to element.
class TagList {
public:
    void clear() { n_ = 0; }
    void add(std::string_view k, std::string_view v) {
        if (n_ == k_.size()) {
            k_.emplace_back();
            v_.emplace_back();
        }
        k_[n_].assign(k);
        v_[n_].assign(v);
        ++n_;
    }
    size_t size() const { return n_; }
    std::string_view key(size_t i) const { return k_[i]; }
    std::string_view value(size_t i) const { return v_[i]; }
    const OsmTag* views() {
        views_.resize(n_);
        for (size_t i = 0; i < n_; ++i) views_[i] = {k_[i], v_[i]};
        return views_.data();
    }

private:
    std::vector<std::string> k_, v_;
    std::vector<OsmTag> views_;
    size_t n_ = 0;
};

// Old node id text -> number of the node in its file (0 for the first node
// taken). Decimal ids, the usual case, are held as numbers: 8 bytes a node
// while they ascend, as files written in id order do, 12 bytes otherwise.
// Other id texts go to a hash map. When an id occurs twice, the later node
// wins.
class NodeIdMap {
public:
    void add(std::string_view text) {
        if (count_ >= UINT32_MAX) throw Error("한 파일의 노드가 너무 많습니다(최대 4294967295개).");
        uint32_t seq = uint32_t(count_++);
        int64_t id;
        if (!canonical_int(text, id)) {
            if (texts_.empty()) {
                // From here on, entries and node numbers no longer coincide.
                positions_.resize(ints_.size());
                for (size_t i = 0; i < positions_.size(); ++i) positions_[i] = uint32_t(i);
            }
            texts_.insert_or_assign(std::string(text), seq);
            return;
        }
        if (!ints_.empty() && id <= ints_.back()) ascending_ = false;
        ints_.push_back(id);
        if (!texts_.empty()) positions_.push_back(seq);
    }

    // Builds the lookup; called once the file's last node is known.
    void finish() {
        if (ascending_) return;
        order_.resize(ints_.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = uint32_t(i);
        std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
            return ints_[a] != ints_[b] ? ints_[a] < ints_[b] : a < b;
        });
    }

    // The node number an nd ref names, or -1 when the file has no such node.
    int64_t find(std::string_view ref) const {
        int64_t id;
        if (canonical_int(ref, id)) return find_int(id);
        auto it = texts_.find(std::string(ref));
        return it == texts_.end() ? -1 : int64_t(it->second);
    }

    int64_t find_int(int64_t id) const {
        size_t entry;
        if (ascending_) {
            auto it = std::lower_bound(ints_.begin(), ints_.end(), id);
            if (it == ints_.end() || *it != id) return -1;
            entry = size_t(it - ints_.begin());
        } else {
            // The last of equal ids in the sorted order is the latest node.
            auto it = std::upper_bound(order_.begin(), order_.end(), id,
                                       [this](int64_t v, uint32_t e) { return v < ints_[e]; });
            if (it == order_.begin() || ints_[*(it - 1)] != id) return -1;
            entry = *(it - 1);
        }
        return positions_.empty() ? int64_t(entry) : int64_t(positions_[entry]);
    }

private:
    std::vector<int64_t> ints_;        // decimal ids, in node order
    std::vector<uint32_t> positions_;  // node number per entry of ints_, once texts_ is used
    std::vector<uint32_t> order_;      // entries of ints_ by (id, entry), when not ascending
    std::unordered_map<std::string, uint32_t> texts_;
    uint64_t count_ = 0;
    bool ascending_ = true;
};

// The ways of the current file, held until its last node is known, packed as
// bytes: the nd refs (as zigzag deltas when all are decimal ids, else as
// text) and the tags that pass the copy rule. Blocks of 1 MiB, so growing
// never copies what is held.
class PendingWays {
public:
    void add(const std::vector<std::string>& refs, size_t nrefs, const TagList& tags) {
        rec_.clear();
        put_varint(rec_, nrefs);
        bool decimal = true;
        for (size_t i = 0; i < nrefs && decimal; ++i) {
            int64_t id;
            decimal = canonical_int(refs[i], id);
        }
        rec_ += char(decimal ? 0 : 1);
        int64_t prev = 0;
        for (size_t i = 0; i < nrefs; ++i) {
            if (decimal) {
                int64_t id;
                canonical_int(refs[i], id);
                put_varint(rec_, zigzag(int64_t(uint64_t(id) - uint64_t(prev))));
                prev = id;
            } else {
                put_text(rec_, refs[i]);
            }
        }
        put_varint(rec_, tags.size());
        for (size_t i = 0; i < tags.size(); ++i) {
            put_text(rec_, tags.key(i));
            put_text(rec_, tags.value(i));
        }
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < rec_.size()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max(BLOCK, rec_.size()));
        }
        blocks_.back() += rec_;
    }

    // Calls fn(refs as node numbers, tags) for every way in order. A ref
    // that names no node of the file is left out.
    template <class Fn>
    void for_each(const NodeIdMap& ids, Fn&& fn) const {
        std::vector<int64_t> nodes;
        std::vector<OsmTag> tags;
        for (const auto& block : blocks_) {
            const char* p = block.data();
            const char* end = p + block.size();
            while (p < end) {
                nodes.clear();
                tags.clear();
                size_t nrefs = get_varint(p);
                bool decimal = *p++ == 0;
                int64_t prev = 0;
                for (size_t i = 0; i < nrefs; ++i) {
                    int64_t node;
                    if (decimal) {
                        prev = int64_t(uint64_t(prev) + uint64_t(unzigzag(get_varint(p))));
                        node = ids.find_int(prev);
                    } else {
                        node = ids.find(get_text(p));
                    }
                    if (node >= 0) nodes.push_back(node);
                }
                size_t ntags = get_varint(p);
                for (size_t i = 0; i < ntags; ++i) {
                    std::string_view k = get_text(p);
                    std::string_view v = get_text(p);
                    tags.push_back({k, v});
                }
                fn(nodes, tags);
            }
        }
    }

private:
    static constexpr size_t BLOCK = 1 << 20;
    std::vector<std::string> blocks_;
    std::string rec_;
};

// ---------------------------------------------------------------------------
// The merge

// The box of every node taken so far. Widening keeps the current bound
// unless the new value is beyond it.
struct RunningBox {
    bool any = false;
    double min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;

    void add(double lat, double lon) {
        if (!any) {
            any = true;
            min_lat = max_lat = lat;
            min_lon = max_lon = lon;
            return;
        }
        if (lat < min_lat) min_lat = lat;
        if (lat > max_lat) max_lat = lat;
        if (lon < min_lon) min_lon = lon;
        if (lon > max_lon) max_lon = lon;
    }
    BBox bbox() const { return {min_lat, min_lon, max_lat, max_lon}; }
};

// What the merge has written so far, across files.
struct MergeOutput {
    explicit MergeOutput(const fs::path& out_path) : writer(out_path) {}

    OsmDocumentWriter writer;
    int64_t next_node = -1;
    int64_t next_way = -1;
    RunningBox box;
};

// Where the output stood before a file, to drop what a failed file added.
struct Checkpoint {
    OsmDocumentWriter::Mark mark;
    int64_t next_node;
    int64_t next_way;
    RunningBox box;
};

Checkpoint checkpoint(const MergeOutput& out) {
    return {out.writer.mark(), out.next_node, out.next_way, out.box};
}

void restore(MergeOutput& out, const Checkpoint& c) {
    out.writer.rollback(c.mark);
    out.next_node = c.next_node;
    out.next_way = c.next_way;
    out.box = c.box;
}

bool is_plain(xmlTextReaderPtr r, const char* local_name) {
    return xmlTextReaderConstNamespaceUri(r) == nullptr &&
           std::strcmp(reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r)), local_name) ==
               0;
}

// Calls fn(name, value) for each attribute of the current element that is
// in no namespace (namespace declarations carry one and are passed over).
template <class Fn>
void for_each_plain_attribute(xmlTextReaderPtr r, Fn&& fn) {
    if (xmlTextReaderMoveToFirstAttribute(r) != 1) return;
    do {
        if (xmlTextReaderConstNamespaceUri(r) != nullptr) continue;
        const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
        const xmlChar* value = xmlTextReaderConstValue(r);
        fn(std::string_view(name),
           value ? std::string_view(reinterpret_cast<const char*>(value)) : std::string_view());
    } while (xmlTextReaderMoveToNextAttribute(r) == 1);
    xmlTextReaderMoveToElement(r);
}

enum class FileResult { Merged, NotOsm };

// Reads one input file into the output: its nodes as they come, then its
// ways. Throws on any read or parse failure; the caller rolls back.
class FileMerger {
public:
    FileMerger(const fs::path& path, MergeOutput& out)
        : input_(path), errors_(input_), out_(out), first_node_id_(out.next_node) {}

    FileResult run() {
        ThreadErrorRoute route(&errors_);
        // No DTD loading, no entity substitution, no network. libxml2's own
        // limits stop entity expansion bombs (no XML_PARSE_HUGE).
        xmlTextReaderPtr raw = xmlReaderForIO(&InputBytes::read_cb, nullptr, &input_, nullptr,
                                              nullptr, XML_PARSE_NONET);
        if (raw == nullptr) fail();
        std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(raw, xmlFreeTextReader);
        xmlTextReaderSetStructuredErrorHandler(raw, &ParseErrors::on_error, &errors_);

        int rc;
        while ((rc = xmlTextReaderRead(raw)) == 1) {
            if (errors_.failed()) fail();
            if (root_state_ == Root::Other) continue;  // read on only to find errors
            int type = xmlTextReaderNodeType(raw);
            if (type == XML_READER_TYPE_ELEMENT) {
                on_element(raw);
            } else if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(raw) == 1) {
                finish_child();
            }
        }
        if (rc != 0 || errors_.failed() || !input_.error().empty()) fail();
        if (root_state_ != Root::Osm) return FileResult::NotOsm;
        write_ways();
        return FileResult::Merged;
    }

    // Relations among the root's children: read past, not carried over.
    long long relations() const { return relations_; }

private:
    enum class Root { NotSeen, Osm, Other };
    enum class Child { None, Node, Way };

    [[noreturn]] void fail() const {
        if (!input_.error().empty()) throw Error(input_.error());
        if (errors_.failed()) throw Error(errors_.text());
        const xmlError* last = xmlGetLastError();
        if (last && last->message) throw Error(without_trailing_newlines(last->message));
        throw Error("XML parse error");
    }

    void on_element(xmlTextReaderPtr r) {
        int depth = xmlTextReaderDepth(r);
        if (depth == 0) {
            root_state_ = is_plain(r, "osm") ? Root::Osm : Root::Other;
        } else if (depth == 1) {
            bool empty = xmlTextReaderIsEmptyElement(r) == 1;
            if (is_plain(r, "node"))
                start_node(r);
            else if (is_plain(r, "way"))
                start_way(r);
            else {
                child_ = Child::None;
                if (is_plain(r, "relation")) ++relations_;
            }
            if (empty) finish_child();
        } else if (depth == 2 && child_ != Child::None) {
            if (is_plain(r, "tag"))
                read_tag(r);
            else if (child_ == Child::Way && is_plain(r, "nd"))
                read_nd(r);
        }
    }

    void start_node(xmlTextReaderPtr r) {
        child_ = Child::Node;
        tags_.clear();
        bool has_id = false, has_lat = false, has_lon = false;
        bool lat_ok = false, lon_ok = false;
        for_each_plain_attribute(r, [&](std::string_view name, std::string_view value) {
            if (name == "id") {
                has_id = true;
                id_text_.assign(value);
            } else if (name == "lat") {
                has_lat = true;
                lat_ok = parse_double(value, lat_);
            } else if (name == "lon") {
                has_lon = true;
                lon_ok = parse_double(value, lon_);
            }
        });
        node_taken_ = has_id && has_lat && has_lon && lat_ok && lon_ok;
        if (!node_taken_) return;
        ids_.add(id_text_);
        out_.box.add(lat_, lon_);
        node_id_ = out_.next_node--;
    }

    void start_way(xmlTextReaderPtr r) {
        child_ = Child::Way;
        tags_.clear();
        nrefs_ = 0;
        way_taken_ = false;
        for_each_plain_attribute(r, [&](std::string_view name, std::string_view) {
            if (name == "id") way_taken_ = true;
        });
    }

    void read_tag(xmlTextReaderPtr r) {
        bool has_k = false, has_v = false;
        for_each_plain_attribute(r, [&](std::string_view name, std::string_view value) {
            if (name == "k") {
                has_k = true;
                k_.assign(value);
            } else if (name == "v") {
                has_v = true;
                v_.assign(value);
            }
        });
        if (has_k && !k_.empty() && has_v && has_text_after_trim(v_)) tags_.add(k_, v_);
    }

    void read_nd(xmlTextReaderPtr r) {
        for_each_plain_attribute(r, [&](std::string_view name, std::string_view value) {
            if (name != "ref") return;
            if (nrefs_ == refs_.size()) refs_.emplace_back();
            refs_[nrefs_++].assign(value);
        });
    }

    // The end of a node or way element that is a child of the root.
    void finish_child() {
        // A value libxml2 could not build reports without failing the read.
        if (errors_.failed()) fail();
        if (child_ == Child::Node && node_taken_) {
            out_.writer.node(node_id_, lat_, lon_, tags_.views(), tags_.size());
        } else if (child_ == Child::Way && way_taken_) {
            ways_.add(refs_, nrefs_, tags_);
        }
        child_ = Child::None;
    }

    void write_ways() {
        ids_.finish();
        std::vector<int64_t> new_refs;
        ways_.for_each(ids_,
                       [&](const std::vector<int64_t>& nodes, const std::vector<OsmTag>& tags) {
                           new_refs.clear();
                           for (int64_t n : nodes) new_refs.push_back(first_node_id_ - n);
                           out_.writer.way(out_.next_way--, new_refs.data(), new_refs.size(),
                                           tags.data(), tags.size());
                       });
    }

    InputBytes input_;
    ParseErrors errors_;
    MergeOutput& out_;
    const int64_t first_node_id_;  // the new id of the file's first node
    Root root_state_ = Root::NotSeen;
    Child child_ = Child::None;

    NodeIdMap ids_;
    PendingWays ways_;

    // The node or way being read, and buffers reused between them.
    TagList tags_;
    std::string id_text_, k_, v_;
    double lat_ = 0, lon_ = 0;
    bool node_taken_ = false;
    int64_t node_id_ = 0;
    bool way_taken_ = false;
    long long relations_ = 0;
    std::vector<std::string> refs_;
    size_t nrefs_ = 0;
};

// Merges one file as one unit: either all it holds is added, or nothing.
// Returns true when the file was merged.
bool merge_one_file(const fs::path& path, MergeOutput& out, const LogFn& log_fn) {
    const Checkpoint before = checkpoint(out);
    try {
        FileMerger file(path, out);
        if (file.run() == FileResult::NotOsm) {
            log_fn("[SKIP] OSM 아님: " + path_text(path));
            return false;
        }
        log_fn("[OK] 병합 추가: " + file_name(path));
        if (file.relations() > 0)
            log_fn("[INFO] 관계 " + std::to_string(file.relations()) +
                   "개는 병합하지 않음: " + file_name(path));
        return true;
    } catch (const std::exception& e) {
        restore(out, before);
        log_fn("[ERROR] OSM 병합 실패(스킵): " + path_text(path) + " / " + e.what());
        return false;
    }
}

}  // namespace

BBox merge_osm_files_return_bbox(const std::vector<fs::path>& osm_paths,
                                 const fs::path& out_osm_path, const LogFn& log_fn,
                                 const ProgressFn& progress_cb) {
    init_libxml_once();
    // The output goes to a temporary file beside the target; it replaces the
    // target only at close(), and disappears if the merge ends without it.
    MergeOutput out(out_osm_path);
    const long long total = static_cast<long long>(osm_paths.size());
    long long idx = 0;
    for (const auto& path : osm_paths) {
        ++idx;
        const std::string name = file_name(path);
        if (progress_cb) progress_cb(idx - 1, total, name);
        if (merge_one_file(path, out, log_fn) && progress_cb) progress_cb(idx, total, name);
    }
    if (!out.box.any) throw Error(NO_VALID_NODE_MESSAGE);
    out.writer.close();
    log_fn("[DONE] OSM 병합 완료: " + path_text(out_osm_path));
    return out.box.bbox();
}

}  // namespace tavro

#include "merge/osm_merger.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "conversion/osm_document.hpp"
#include "merge/node_ids.hpp"
#include "merge/pending_ways.hpp"
#include "merge/xml_errors.hpp"
#include "platform/files.hpp"
#include "platform/input_reader.hpp"

namespace tavro {

std::vector<fs::path> list_osm_any_files(const fs::path& folder, bool include_subfolders) {
    return list_files_with_suffixes(folder, include_subfolders, {".osm", ".osm.gz"});
}

namespace {

// ---------------------------------------------------------------------------
// The copy rule for tags

// True when `v` keeps any character after trimming. Most values start with
// a visible ASCII character, which no trimming removes.
bool has_text_after_trim(std::string_view v) {
    if (v.empty()) return false;
    unsigned char c = v[0];
    if (c > 0x20 && c < 0x7f) return true;
    return !trim(v).empty();
}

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

// ---------------------------------------------------------------------------
// The merge

// What the merge has written so far, across files.
struct MergeOutput {
    explicit MergeOutput(const fs::path& out_path) : writer(out_path) {}
    explicit MergeOutput(std::string* memory) : writer(memory) {}

    OsmDocumentWriter writer;
    int64_t next_node = -1;
    int64_t next_way = -1;
    BBoxBuilder box;  // every node taken so far
};

// Where the output stood before a file, to drop what a failed file added.
struct Checkpoint {
    OsmDocumentWriter::Mark mark;
    int64_t next_node;
    int64_t next_way;
    BBoxBuilder box;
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

// A name in no namespace: no namespace URI and no prefix (an undeclared
// prefix leaves the URI empty but keeps the name "prefix:local").
bool is_plain(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
              const char* local_name) {
    return uri == nullptr && prefix == nullptr &&
           std::strcmp(reinterpret_cast<const char*>(local), local_name) == 0;
}

enum class FileResult { Merged, NotOsm };

// Reads one input file into the output: its nodes as they come, then its
// ways. Throws on any read or parse failure; the caller rolls back.
//
// libxml2 parses in push mode with its SAX2 interface: elements arrive as
// callbacks with their attributes in place, and no tree is built. Entity
// declarations and the document itself go through libxml2's own handlers,
// so what is read is exactly what a tree of the document would hold; the
// content of an entity, parsed on its first reference in a context of its
// own, is not part of the document's elements and is passed over.
class FileMerger {
public:
    FileMerger(const fs::path& path, MergeOutput& out)
        : input_(path), errors_(input_), out_(out), first_node_id_(out.next_node) {}
    FileMerger(const OsmBuffer& buffer, MergeOutput& out)
        : input_(buffer.bytes, buffer.name), errors_(input_), out_(out),
          first_node_id_(out.next_node) {}
    ~FileMerger() {
        if (ctxt_) {
            if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
            xmlFreeParserCtxt(ctxt_);
        }
    }
    FileMerger(const FileMerger&) = delete;
    FileMerger& operator=(const FileMerger&) = delete;

    FileResult run() {
        ThreadErrorRoute route(&errors_);
        xmlSAXHandler sax;
        xmlSAXVersion(&sax, 2);
        sax.startElementNs = &FileMerger::on_start;
        sax.endElementNs = &FileMerger::on_end;
        sax.characters = &FileMerger::on_text;
        sax.ignorableWhitespace = &FileMerger::on_text;
        sax.cdataBlock = &FileMerger::on_text;
        sax.reference = &FileMerger::on_name;
        sax.comment = &FileMerger::on_name;
        sax.processingInstruction = &FileMerger::on_pi;
        sax.serror = &FileMerger::on_error;

        // The first bytes decide the encoding, as for any reader of the file.
        std::vector<char> chunk(CHUNK);
        int n = input_.read(chunk.data(), 4);
        if (n < 0) fail();
        ctxt_ = xmlCreatePushParserCtxt(&sax, nullptr, chunk.data(), n, nullptr);
        if (ctxt_ == nullptr) fail();
        ctxt_->_private = this;
        // No DTD loading, no entity substitution, no network. libxml2's own
        // limits stop entity expansion bombs (no XML_PARSE_HUGE).
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET);

        bool end = n == 0;
        while (true) {
            if (!end) {
                n = input_.read(chunk.data(), int(chunk.size()));
                if (n < 0) fail();
                end = n == 0;
            }
            xmlParseChunk(ctxt_, chunk.data(), end ? 0 : n, end ? 1 : 0);
            if (failure_) std::rethrow_exception(failure_);
            if (errors_.failed() || !input_.error().empty()) fail();
            if (end) break;
        }
        if (!ctxt_->wellFormed) fail();
        if (root_state_ != Root::Osm) return FileResult::NotOsm;
        write_ways();
        return FileResult::Merged;
    }

    // Relations among the root's children: read past, not carried over.
    long long relations() const { return relations_; }
    // Nodes left out for coordinates that are not numbers, and nodes taken
    // with coordinates outside -90..90 / -180..180.
    long long not_numbers() const { return not_numbers_; }
    long long out_of_range() const { return out_of_range_; }

private:
    static constexpr size_t CHUNK = 1 << 16;
    enum class Root { NotSeen, Osm, Other };
    enum class Child { None, Node, Way };

    [[noreturn]] void fail() const { errors_.throw_failure(); }

    // The merger of a callback's context; none for the context in which
    // libxml2 parses an entity's content.
    static FileMerger* of(void* ctx) {
        auto* c = static_cast<xmlParserCtxtPtr>(ctx);
        auto* self = static_cast<FileMerger*>(c->_private);
        return self && self->ctxt_ == c ? self : nullptr;
    }

    static void on_error(void* ctx, xmlErrorPtr e) {
        auto* c = static_cast<xmlParserCtxtPtr>(ctx);
        if (auto* self = static_cast<FileMerger*>(c ? c->_private : nullptr))
            ParseErrors::on_error(&self->errors_, e);
    }
    static void on_text(void*, const xmlChar*, int) {}
    static void on_name(void*, const xmlChar*) {}
    static void on_pi(void*, const xmlChar*, const xmlChar*) {}

    static void on_start(void* ctx, const xmlChar* local, const xmlChar* prefix,
                         const xmlChar* uri, int, const xmlChar**, int nb_attributes, int,
                         const xmlChar** attributes) {
        FileMerger* self = of(ctx);
        if (!self || self->failure_) return;
        try {
            self->on_element(local, prefix, uri, nb_attributes, attributes);
        } catch (...) {
            self->stop(std::current_exception());
        }
    }

    static void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        FileMerger* self = of(ctx);
        if (!self || self->failure_) return;
        try {
            if (--self->depth_ == 1 && self->root_state_ == Root::Osm) self->finish_child();
        } catch (...) {
            self->stop(std::current_exception());
        }
    }

    // Nothing may be thrown through libxml2: the exception waits until the
    // parse call returns.
    void stop(std::exception_ptr e) {
        failure_ = e;
        xmlStopParser(ctxt_);
    }

    // Calls fn(name, value) for each attribute in no namespace, its value
    // as the document means it (references decoded).
    template <class Fn>
    void for_each_plain_attribute(int n, const xmlChar** attrs, Fn&& fn) {
        for (int i = 0; i < n; ++i, attrs += 5) {
            if (attrs[1] != nullptr || attrs[2] != nullptr) continue;
            const char* name = reinterpret_cast<const char*>(attrs[0]);
            const char* begin = reinterpret_cast<const char*>(attrs[3]);
            const size_t len = size_t(attrs[4] - attrs[3]);
            if (std::memchr(begin, '&', len) == nullptr) {
                fn(std::string_view(name), std::string_view(begin, len));
                continue;
            }
            xmlChar* decoded = xmlStringLenDecodeEntities(ctxt_, attrs[3], int(len),
                                                          XML_SUBSTITUTE_REF, 0, 0, 0);
            if (decoded == nullptr) continue;
            decoded_.assign(reinterpret_cast<const char*>(decoded));
            xmlFree(decoded);
            fn(std::string_view(name), std::string_view(decoded_));
        }
    }

    void on_element(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int nattrs,
                    const xmlChar** attrs) {
        const int depth = depth_++;
        if (depth == 0) {
            root_state_ = is_plain(local, prefix, uri, "osm") ? Root::Osm : Root::Other;
            return;
        }
        if (root_state_ != Root::Osm) return;  // read on only to find errors
        if (depth == 1) {
            if (is_plain(local, prefix, uri, "node"))
                start_node(nattrs, attrs);
            else if (is_plain(local, prefix, uri, "way"))
                start_way(nattrs, attrs);
            else {
                child_ = Child::None;
                if (is_plain(local, prefix, uri, "relation")) ++relations_;
            }
        } else if (depth == 2 && child_ != Child::None) {
            if (is_plain(local, prefix, uri, "tag"))
                read_tag(nattrs, attrs);
            else if (child_ == Child::Way && is_plain(local, prefix, uri, "nd"))
                read_nd(nattrs, attrs);
        }
    }

    void start_node(int nattrs, const xmlChar** attrs) {
        child_ = Child::Node;
        tags_.clear();
        bool has_id = false, has_lat = false, has_lon = false;
        bool lat_ok = false, lon_ok = false;
        for_each_plain_attribute(nattrs, attrs, [&](std::string_view name, std::string_view value) {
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
        // A coordinate that is not a finite number (nan, inf, 1e999, empty
        // text) is no coordinate: the node is left out like one without.
        const bool finite = lat_ok && lon_ok && std::isfinite(lat_) && std::isfinite(lon_);
        if (has_id && has_lat && has_lon && !finite) ++not_numbers_;
        node_taken_ = has_id && has_lat && has_lon && finite;
        if (!node_taken_) return;
        if (std::fabs(lat_) > 90 || std::fabs(lon_) > 180) ++out_of_range_;
        ids_.add(id_text_);
        out_.box.add(lat_, lon_);
        node_id_ = out_.next_node--;
    }

    void start_way(int nattrs, const xmlChar** attrs) {
        child_ = Child::Way;
        tags_.clear();
        nrefs_ = 0;
        way_taken_ = false;
        for_each_plain_attribute(nattrs, attrs, [&](std::string_view name, std::string_view) {
            if (name == "id") way_taken_ = true;
        });
    }

    void read_tag(int nattrs, const xmlChar** attrs) {
        bool has_k = false, has_v = false;
        for_each_plain_attribute(nattrs, attrs, [&](std::string_view name, std::string_view value) {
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

    void read_nd(int nattrs, const xmlChar** attrs) {
        for_each_plain_attribute(nattrs, attrs, [&](std::string_view name, std::string_view value) {
            if (name != "ref") return;
            if (nrefs_ == refs_.size()) refs_.emplace_back();
            refs_[nrefs_++].assign(value);
        });
    }

    // The end of a node or way element that is a child of the root.
    void finish_child() {
        if (child_ == Child::Node && node_taken_) {
            out_.writer.node(node_id_, lat_, lon_, tags_.views(), tags_.size());
        } else if (child_ == Child::Way && way_taken_) {
            ways_.add(refs_, nrefs_, tags_.views(), tags_.size());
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

    InputReader input_;
    ParseErrors errors_;
    MergeOutput& out_;
    const int64_t first_node_id_;  // the new id of the file's first node
    xmlParserCtxtPtr ctxt_ = nullptr;
    std::exception_ptr failure_;
    int depth_ = 0;
    Root root_state_ = Root::NotSeen;
    Child child_ = Child::None;

    NodeIdMap ids_;
    PendingWays ways_;

    // The node or way being read, and buffers reused between them.
    TagList tags_;
    std::string id_text_, k_, v_, decoded_;
    double lat_ = 0, lon_ = 0;
    bool node_taken_ = false;
    int64_t node_id_ = 0;
    bool way_taken_ = false;
    long long relations_ = 0;
    long long not_numbers_ = 0, out_of_range_ = 0;
    std::vector<std::string> refs_;
    size_t nrefs_ = 0;
};

// Merges one file as one unit: either all it holds is added, or nothing.
// Returns true when the file was merged.
const fs::path& input_path(const fs::path& p) { return p; }
const fs::path& input_path(const OsmBuffer& b) { return b.name; }

template <class Input>
bool merge_one_file(const Input& input, MergeOutput& out, const LogFn& log_fn) {
    const fs::path& path = input_path(input);
    const Checkpoint before = checkpoint(out);
    try {
        FileMerger file(input, out);
        if (file.run() == FileResult::NotOsm) {
            log_fn(LogLevel::Skip, "OSM 아님: " + path_text(path));
            return false;
        }
        log_fn(LogLevel::Ok, "병합 추가: " + file_name(path));
        if (file.not_numbers() > 0)
            log_fn(LogLevel::Warn, "좌표가 숫자가 아닌 노드 " + std::to_string(file.not_numbers()) +
                                       "개를 건너뜀: " + file_name(path));
        if (file.out_of_range() > 0)
            log_fn(LogLevel::Warn, "위경도 범위를 벗어난 노드 " +
                                       std::to_string(file.out_of_range()) +
                                       "개: " + file_name(path));
        if (file.relations() > 0)
            log_fn(LogLevel::Info, "관계 " + std::to_string(file.relations()) +
                                       "개는 병합하지 않음: " + file_name(path));
        return true;
    } catch (const std::exception& e) {
        restore(out, before);
        log_fn(LogLevel::Error, "OSM 병합 실패(스킵): " + path_text(path) + " / " + e.what());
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
    if (!out.box.any()) throw Error(NO_VALID_NODE_MESSAGE);
    out.writer.close();
    log_fn(LogLevel::Done, "OSM 병합 완료: " + path_text(out_osm_path));
    return out.box.box();
}

BBox merge_osm_buffers_return_bbox(const std::vector<OsmBuffer>& inputs, std::string& out_doc,
                                   const LogFn& log_fn) {
    init_libxml_once();
    std::string doc;
    MergeOutput out(&doc);
    for (const auto& input : inputs) merge_one_file(input, out, log_fn);
    if (!out.box.any()) throw Error(NO_VALID_NODE_MESSAGE);
    out.writer.close();
    out_doc += doc;
    return out.box.box();
}

}  // namespace tavro

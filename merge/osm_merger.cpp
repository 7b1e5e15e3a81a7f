#include "merge/osm_merger.hpp"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstdint>
#include <cstring>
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
    FileMerger(const OsmBuffer& buffer, MergeOutput& out)
        : input_(buffer.bytes, buffer.name), errors_(input_), out_(out),
          first_node_id_(out.next_node) {}

    // libxml2's read callback over the input.
    static int read_cb(void* input, char* buf, int len) {
        return static_cast<InputReader*>(input)->read(buf, len);
    }

    FileResult run() {
        ThreadErrorRoute route(&errors_);
        // No DTD loading, no entity substitution, no network. libxml2's own
        // limits stop entity expansion bombs (no XML_PARSE_HUGE).
        // Text nodes are never read here, so they may be kept compact.
        xmlTextReaderPtr raw = xmlReaderForIO(&FileMerger::read_cb, nullptr, &input_, nullptr,
                                              nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT);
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

    [[noreturn]] void fail() const { errors_.throw_failure(); }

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
const fs::path& input_path(const fs::path& p) { return p; }
const fs::path& input_path(const OsmBuffer& b) { return b.name; }

template <class Input>
bool merge_one_file(const Input& input, MergeOutput& out, const LogFn& log_fn) {
    const fs::path& path = input_path(input);
    const Checkpoint before = checkpoint(out);
    try {
        FileMerger file(input, out);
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
    if (!out.box.any()) throw Error(NO_VALID_NODE_MESSAGE);
    out.writer.close();
    log_fn("[DONE] OSM 병합 완료: " + path_text(out_osm_path));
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

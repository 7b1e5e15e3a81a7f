/*
 * Turns tag-mapping XML into two lookup tables, one for points and one for ways, and works out
 * from the rules an element matched the zoom it first shows at. The XML is streamed once, so what
 * an osm-tag means depends on the elements read before it: the enclosing section picks the table
 * and the root gives the default zoom. The built-in and per-level variants differ only in the text
 * they hand to the same parser.
 */
#include "mapfile/tag_rules.hpp"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "conversion/display_zoom.hpp"
#include "platform/files.hpp"

namespace tavro {

// The map-writer's default tag mapping, embedded at build time.
extern const unsigned char MAPWRITER_TAG_MAPPING[];
extern const size_t MAPWRITER_TAG_MAPPING_SIZE;

namespace {

// A missing attribute and an empty one both come back as "". libxml2 hands over its own copy,
// which has to be released with xmlFree.
std::string attribute(xmlTextReaderPtr r, const char* name) {
    xmlChar* v = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// The whole text must be a number that fits an int: "12" gives 12, while "", "12a" and " 12" give
// the fallback.
int zoom_of(const std::string& text, int fallback) {
    int z = fallback;
    if (text.empty()) return fallback;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), z);
    if (ec != std::errc() || p != text.data() + text.size()) return fallback;
    return z;
}

}  // namespace

TagRules parse_tag_rules(std::string_view xml) {
    xmlTextReaderPtr r =
        xmlReaderForMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!r) throw Error("태그 매핑을 읽을 수 없습니다");
    // Frees the reader on every way out, the throw after the loop included.
    struct Closer {
        xmlTextReaderPtr r;
        ~Closer() { xmlFreeTextReader(r); }
    } closer{r};
    TagRules rules;
    int default_zoom = 16;
    // The table entries of the osm-tag being read, for its zoom-override children.
    std::vector<TagRule*> current;
    enum class Section { None, Pois, Ways } section = Section::None;
    int status;
    while ((status = xmlTextReaderRead(r)) == 1) {
        const int type = xmlTextReaderNodeType(r);
        const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
        if (type == XML_READER_TYPE_END_ELEMENT) {
            if (std::strcmp(name, "pois") == 0 || std::strcmp(name, "ways") == 0)
                section = Section::None;
            if (std::strcmp(name, "osm-tag") == 0) current.clear();
            continue;
        }
        if (type != XML_READER_TYPE_ELEMENT) continue;
        if (std::strcmp(name, "tag-mapping") == 0) {
            default_zoom = zoom_of(attribute(r, "default-zoom-appear"), 16);
        } else if (std::strcmp(name, "pois") == 0) {
            // An empty element gets no end event, so entering the section here would leave it open
            // for whatever follows.
            if (!xmlTextReaderIsEmptyElement(r)) section = Section::Pois;
        } else if (std::strcmp(name, "ways") == 0) {
            if (!xmlTextReaderIsEmptyElement(r)) section = Section::Ways;
        } else if (std::strcmp(name, "osm-tag") == 0 && section != Section::None) {
            // Cleared before the enabled test, so that the zoom-overrides inside a disabled tag
            // attach to no rule.
            current.clear();
            if (attribute(r, "enabled") == "false") continue;
            const std::string key = attribute(r, "key"), value = attribute(r, "value");
            TagRule rule{key + "=" + value, zoom_of(attribute(r, "zoom-appear"), default_zoom),
                         attribute(r, "renderable") != "false",
                         attribute(r, "force-polygon-line") == "true",
                         {}};
            auto& table = section == Section::Pois ? rules.poi : rules.way;
            std::stringstream alts(attribute(r, "equivalent-values"));
            const bool leaf = xmlTextReaderIsEmptyElement(r);
            auto add = [&](const std::string& tag) {
                // The first entry for a tag wins; a later duplicate changes nothing, and its
                // overrides are dropped too.
                auto [it, added] = table.emplace(tag, rule);
                if (added && !leaf) current.push_back(&it->second);
            };
            // With key "a", value "b" and equivalent-values "c,d", the entries a=c, a=d and a=b
            // all carry the tag "a=b".
            for (std::string alt; std::getline(alts, alt, ',');)
                if (!alt.empty()) add(key + "=" + trim(alt));
            add(rule.tag);
        } else if (std::strcmp(name, "zoom-override") == 0) {
            const std::string tag = attribute(r, "key") + "=" + attribute(r, "value");
            for (TagRule* rule : current) rule->overrides.push_back(tag);
        }
    }
    // The reader ends with 0 at the end of the text and a negative status on malformed XML, so
    // rules read before an error are never returned.
    if (status != 0) throw Error("태그 매핑을 읽을 수 없습니다");
    return rules;
}

// Overrides are compared with the folded tag, and a rule that isn't renderable can still override
// another. With a at zoom 12 and b at 14 overriding a, the result is 14; two rules that override
// each other leave 127.
int element_zoom(const std::vector<const TagRule*>& matched) {
    int zoom = 127;
    for (const TagRule* rule : matched) {
        if (!rule->renderable) continue;
        bool overridden = false;
        for (const TagRule* other : matched)
            if (other != rule && std::find(other->overrides.begin(), other->overrides.end(),
                                           rule->tag) != other->overrides.end())
                overridden = true;
        if (!overridden) zoom = std::min(zoom, rule->zoom);
    }
    return zoom;
}

TagRules builtin_tag_rules(std::optional<int> display_zoom) {
    if (display_zoom) return parse_tag_rules(tag_mapping_text(*display_zoom));
    return parse_tag_rules(
        {reinterpret_cast<const char*>(MAPWRITER_TAG_MAPPING), MAPWRITER_TAG_MAPPING_SIZE});
}

TagRules level_tag_rules(const std::vector<int>& levels) {
    return parse_tag_rules(tag_mapping_text(levels));
}

}  // namespace tavro

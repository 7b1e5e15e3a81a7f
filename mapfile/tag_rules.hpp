// The tag mapping a map is written with: which OSM tags a map keeps for
// points and for ways, and the zoom level from which each one shows. Read
// from a tag-mapping XML text, the same file Osmosis's map-writer takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavro {

struct TagRule {
    std::string tag;  // "key=value" as it is stored, equivalent values folded
    int zoom = 16;
    bool renderable = true;  // false: kept, but it does not make an element appear
    bool force_line = false;  // a closed way with this tag stays a line
    // Tags ("key=value") whose zoom this one's replaces when an element has both.
    std::vector<std::string> overrides;
};

struct TagRules {
    // Keyed by "key=value" of the input, equivalent values included.
    std::unordered_map<std::string, TagRule> poi, way;
};

// The zoom from which an element with these matched rules shows: the lowest
// of its renderable rules that no other of them overrides; 127 when none.
int element_zoom(const std::vector<const TagRule*>& matched);

// Parses a tag-mapping XML text (a tag with enabled="false" is left out). Throws Error when it is not one.
TagRules parse_tag_rules(std::string_view xml);

// The built-in mapping, with highway=path and place=locality shown from
// `display_zoom` when one is given.
TagRules builtin_tag_rules(std::optional<int> display_zoom);
// The built-in mapping for a map of `levels` (ascending, not empty), as
// tag_mapping_text(levels) writes it.
TagRules level_tag_rules(const std::vector<int>& levels);

}  // namespace tavro

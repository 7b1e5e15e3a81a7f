// A render theme read from its XML: nested rules that match elements by
// kind, tags, closedness and zoom, and the drawing instructions a map view
// draws with (line, area, caption, pathText, circle). Instructions of other
// kinds (symbols, line symbols, area patterns, hill shading) are read past
// and named in `left_out`; nothing is drawn for them.
#pragma once

#include <QColor>
#include <QVector>
#include <string>
#include <vector>

#include "conversion/common.hpp"
#include "mapfile/map_reader.hpp"

namespace tavro {

struct ThemeInstruction {
    enum Kind { Line, Area, Caption, PathText, Circle };
    Kind kind = Line;
    int level = 0;  // order in the theme: ways and circles are drawn by layer, then level
    // line, area and circle
    QColor fill = Qt::transparent, stroke = Qt::transparent;
    double stroke_width = 0;  // pixels at zoom 12 and below
    bool scale_stroke = true;  // false (scale="none"): as wide at every zoom
    QVector<qreal> dash;      // pixels
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    double radius = 0;  // circle
    bool scale_radius = false;
    // caption and pathText
    std::string key;
    double font_size = 10;
    bool bold = false, italic = false;
    double dy = 0;
    int priority = 0;
    enum Display { Always, IfSpace, Never } display = IfSpace;
};

struct ThemeRule {
    enum Element { Node, Way, Any } element = Any;
    enum Closed { Either, Yes, No } closed = Either;
    std::vector<std::string> keys, values;  // "*" any, "~" (value) the key is absent
    int zoom_min = 0, zoom_max = 127;
    std::vector<ThemeInstruction> instructions;
    std::vector<ThemeRule> rules;
};

struct MapTheme {
    std::string name;  // the file, or the built-in style's description
    QColor background = QColor(255, 255, 255), outside = QColor(255, 255, 255);
    std::vector<ThemeRule> rules;
    std::vector<std::string> left_out;  // instruction kinds read past, each once
};

// Throws Error "테마 파일을 읽을 수 없습니다: {name} ({line}행: {problem})".
MapTheme parse_map_theme(const std::string& xml, const std::string& name);
MapTheme load_map_theme(const fs::path& path);
// The theme the program writes beside its maps, for every zoom: outlines
// (highway=path) and names (place=locality).
MapTheme builtin_map_theme();
// The theme a map is drawn with: `chosen` when given, else the one written
// beside the map ("X_theme.xml"), else the built-in one.
MapTheme theme_for_map(const fs::path& map, const fs::path& chosen = {});

// The instructions of `theme` that an element with these tags matches at
// `zoom`, in the theme's order.
void match_instructions(const MapTheme& theme, bool way, bool closed, const MapTags& tags, int zoom,
                        std::vector<const ThemeInstruction*>& out);

}  // namespace tavro

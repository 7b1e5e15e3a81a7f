/*
 * Turns render theme XML into a tree of rules and finds the drawing instructions an element
 * matches. A chosen file, the one beside a map and the built-in text all go through one parser,
 * which passes over the stream once: reading children and reading a rule call each other, so the
 * tree mirrors the nesting of the XML. Attributes belong to the element the reader stands on and
 * must be taken before it moves on. Matching walks the tree from the top and gives pointers into
 * the theme, which must outlive them unchanged.
 */
#include "app/preview/map_theme.hpp"

#include <QXmlStreamReader>
#include <algorithm>
#include <system_error>

#include "conversion/display_zoom.hpp"
#include "conversion/render_theme.hpp"
#include "platform/files.hpp"

namespace tavro {

namespace {

// Empty parts are kept, so "a||b" gives three strings and an empty text gives one empty string.
std::vector<std::string> split_bar(const QString& s) {
    std::vector<std::string> out;
    for (const QString& part : s.split(u'|')) out.push_back(part.toStdString());
    return out;
}

struct Parser {
    QXmlStreamReader xml;
    std::string name;
    MapTheme theme;
    int level = 0;

    [[noreturn]] void fail(const std::string& problem) {
        throw Error("테마 파일을 읽을 수 없습니다: " + name + " (" +
                    std::to_string(xml.lineNumber()) + "행: " + problem + ")");
    }
    QString attr(const char* a) const {
        return xml.attributes().value(QLatin1String(a)).toString();
    }
    bool has(const char* a) const { return xml.attributes().hasAttribute(QLatin1String(a)); }
    // The fallback stands in for a missing attribute only: one that is present but empty or
    // unreadable fails the whole theme. number() keeps the same rule.
    QColor color(const char* a, QColor fallback) {
        if (!has(a)) return fallback;
        const QColor c = QColor::fromString(attr(a));
        if (!c.isValid()) fail(std::string(a) + " 색이 잘못됨: " + attr(a).toStdString());
        return c;
    }
    double number(const char* a, double fallback) {
        if (!has(a)) return fallback;
        bool ok = false;
        const double v = attr(a).toDouble(&ok);
        if (!ok) fail(std::string(a) + " 값이 잘못됨: " + attr(a).toStdString());
        return v;
    }

    ThemeInstruction instruction(ThemeInstruction::Kind kind) {
        ThemeInstruction in;
        in.kind = kind;
        // One counter runs through the whole parse, so levels follow the file's order across
        // nested rules: the first instruction read gets 0, the next 1.
        in.level = level++;
        in.fill =
            color("fill", kind == ThemeInstruction::Caption || kind == ThemeInstruction::PathText
                              ? QColor(Qt::black)
                              : QColor(Qt::transparent));
        in.stroke = color(
            "stroke", kind == ThemeInstruction::Line ? QColor(Qt::black) : QColor(Qt::transparent));
        in.stroke_width = number("stroke-width", kind == ThemeInstruction::Line ? 1 : 0);
        if (has("stroke-dasharray"))
            for (const QString& part : attr("stroke-dasharray").split(u',')) {
                bool ok = false;
                const double v = part.trimmed().toDouble(&ok);
                if (!ok || v < 0) fail("stroke-dasharray 값이 잘못됨");
                in.dash.push_back(v);
            }
        const QString cap = attr("stroke-linecap");
        in.cap = cap == "butt" ? Qt::FlatCap : cap == "square" ? Qt::SquareCap : Qt::RoundCap;
        const QString join = attr("stroke-linejoin");
        in.join = join == "miter" ? Qt::MiterJoin : join == "bevel" ? Qt::BevelJoin : Qt::RoundJoin;
        in.scale_stroke = attr("scale") != "none";
        // radius wins over r, but the inner call runs first, so a malformed r fails even when
        // radius is present.
        in.radius = number("radius", number("r", 0));
        in.scale_radius = attr("scale-radius") == "true";
        in.key = attr("k").toStdString();
        in.font_size = number("font-size", 10);
        const QString style = attr("font-style");
        in.bold = style == "bold" || style == "bold_italic";
        in.italic = style == "italic" || style == "bold_italic";
        in.dy = number("dy", 0);
        in.priority = int(number("priority", 0));
        const QString display = attr("display");
        in.display = display == "always"  ? ThemeInstruction::Always
                     : display == "never" ? ThemeInstruction::Never
                                          : ThemeInstruction::IfSpace;
        return in;
    }

    // Takes the rule's own attributes first, because children() moves the reader on to the rule's
    // end tag.
    ThemeRule rule() {
        ThemeRule r;
        const QString e = attr("e");
        r.element = e == "node" ? ThemeRule::Node : e == "way" ? ThemeRule::Way : ThemeRule::Any;
        const QString closed = attr("closed");
        r.closed = closed == "yes"  ? ThemeRule::Yes
                   : closed == "no" ? ThemeRule::No
                                    : ThemeRule::Either;
        r.keys = split_bar(has("k") ? attr("k") : QStringLiteral("*"));
        r.values = split_bar(has("v") ? attr("v") : QStringLiteral("*"));
        r.zoom_min = int(number("zoom-min", 0));
        r.zoom_max = int(number("zoom-max", 127));
        children(&r);
        return r;
    }

    // The children of the current element up to its end: rules and
    // instructions into `r` (the root's rules when null).
    void children(ThemeRule* r) {
        // The loop ends at the current element's end tag, and also on malformed XML, which unwinds
        // the nested calls. Each branch must consume its element to its end, or the next read
        // would descend into it.
        while (xml.readNextStartElement()) {
            const QStringView tag = xml.name();
            auto add = [&](ThemeInstruction::Kind k) {
                // An instruction directly under the root has no rule to hold it and is skipped
                // without using up a level.
                if (r) r->instructions.push_back(instruction(k));
                xml.skipCurrentElement();
            };
            if (tag == u"rule") {
                ThemeRule child = rule();
                (r ? r->rules : theme.rules).push_back(std::move(child));
            } else if (tag == u"line") {
                add(ThemeInstruction::Line);
            } else if (tag == u"area") {
                if (has("src")) note_left_out("area src");
                add(ThemeInstruction::Area);
            } else if (tag == u"caption") {
                add(ThemeInstruction::Caption);
            } else if (tag == u"pathText") {
                add(ThemeInstruction::PathText);
            } else if (tag == u"circle") {
                add(ThemeInstruction::Circle);
            } else {
                if (tag != u"stylemenu") note_left_out(tag.toString().toStdString());
                xml.skipCurrentElement();
            }
        }
    }
    void note_left_out(const std::string& what) {
        if (std::find(theme.left_out.begin(), theme.left_out.end(), what) == theme.left_out.end())
            theme.left_out.push_back(what);
    }
};

bool key_matches(const ThemeRule& r, const std::string& key) {
    for (const std::string& k : r.keys)
        if (k == "*" || k == key) return true;
    return false;
}

// One tag must fit both a key and a value. "~" holds only when none of the keys is present: with
// k="tunnel" v="~|no", an element without tunnel matches, tunnel=no matches and tunnel=yes does
// not. An element without tags matches only through "~", not through "*".
bool tags_match(const ThemeRule& r, const MapTags& tags) {
    bool absent_allowed = false, any_key_present = false;
    for (const std::string& v : r.values) absent_allowed |= v == "~";
    for (const MapTag& t : tags) {
        if (!key_matches(r, t.key)) continue;
        any_key_present = true;
        for (const std::string& v : r.values)
            if (v == "*" || v == t.value) return true;
    }
    return absent_allowed && !any_key_present;
}

// Nested rules are reached only when each rule around them matches, so a failed test cuts off the
// whole branch. Both zoom bounds are inclusive, and closedness is tested for ways alone: a node
// passes closed="yes".
void match(const ThemeRule& r, bool way, bool closed, const MapTags& tags, int zoom,
           std::vector<const ThemeInstruction*>& out) {
    if (zoom < r.zoom_min || zoom > r.zoom_max) return;
    if ((r.element == ThemeRule::Node && way) || (r.element == ThemeRule::Way && !way)) return;
    if (way && ((r.closed == ThemeRule::Yes && !closed) || (r.closed == ThemeRule::No && closed)))
        return;
    if (!tags_match(r, tags)) return;
    for (const ThemeInstruction& in : r.instructions) out.push_back(&in);
    for (const ThemeRule& child : r.rules) match(child, way, closed, tags, zoom, out);
}

}  // namespace

MapTheme parse_map_theme(const std::string& text, const std::string& name) {
    Parser p;
    p.name = name;
    p.theme.name = name;
    p.xml.addData(QByteArray::fromStdString(text));
    if (!p.xml.readNextStartElement() || p.xml.name() != u"rendertheme")
        p.fail("rendertheme 요소가 없음");
    p.theme.background = p.color("map-background", QColor(255, 255, 255));
    p.theme.outside = p.color("map-background-outside", p.theme.background);
    p.children(nullptr);
    // Malformed XML only ends the loops in children(), so without this check a truncated file
    // would pass as a shorter theme.
    if (p.xml.hasError()) p.fail(p.xml.errorString().toStdString());
    // A member of a local is not moved from by itself; a plain return would copy the rule tree.
    return std::move(p.theme);
}

MapTheme load_map_theme(const fs::path& path) {
    std::string text;
    // Parsing stays outside the try: its errors already carry this prefix and the file name and
    // would be wrapped twice.
    try {
        text = read_file(path);
    } catch (const std::exception& e) {
        throw Error("테마 파일을 읽을 수 없습니다: " + path_text(path) + " (" + e.what() + ")");
    }
    return parse_map_theme(text, path_text(path));
}

MapTheme builtin_map_theme() {
    return parse_map_theme(render_theme_text(MIN_ZOOM_LEVEL), "기본 스타일");
}

MapTheme theme_for_map(const fs::path& map, const fs::path& chosen) {
    if (!chosen.empty()) return load_map_theme(chosen);
    const fs::path beside = render_theme_path(map);
    std::error_code ec;
    // With the error_code a path that cannot be examined counts as absent instead of throwing. A
    // file that is there but malformed still throws.
    if (fs::is_regular_file(beside, ec)) return load_map_theme(beside);
    return builtin_map_theme();
}

void match_instructions(const MapTheme& theme, bool way, bool closed, const MapTags& tags, int zoom,
                        std::vector<const ThemeInstruction*>& out) {
    out.clear();
    for (const ThemeRule& r : theme.rules) match(r, way, closed, tags, zoom, out);
}

}  // namespace tavro

#include "conversion/render_theme.hpp"

#include <algorithm>

#include "conversion/display_zoom.hpp"

namespace tavro {

namespace {

// Zoom bands with their line width (in tenths of a pixel) and caption size:
// the lines a little wider and the names a little larger as the map comes
// closer.
struct Band {
    int from, to;  // `to` of the last band is open
    int line_tenths;
    int font_size;
};
constexpr Band BANDS[] = {
    {MIN_ZOOM_LEVEL, 9, 8, 13},
    {10, 13, 11, 14},
    {14, MAX_ZOOM_LEVEL, 14, 15},
};

// How much stronger a level is drawn for each finer level below it (up to
// MAX_STEPS of them): a heavier line, a larger caption, and a caption that
// goes ahead of finer ones where they collide.
constexpr int STEP_LINE_TENTHS = 6;
constexpr int STEP_FONT_SIZE = 3;
constexpr int MAX_STEPS = 3;
constexpr int BASE_PRIORITY = 10;

bool last(const Band& b) { return &b == &BANDS[std::size(BANDS) - 1]; }

std::string zoom_attributes(const Band& b, int zoom) {
    std::string a = " zoom-min=\"" + std::to_string(std::max(b.from, zoom)) + "\"";
    if (!last(b)) a += " zoom-max=\"" + std::to_string(b.to) + "\"";
    return a;
}

std::string tenths(int t) { return std::to_string(t / 10) + "." + std::to_string(t % 10); }

// What the rules of one level match and how strongly they draw: `step` is
// the number of finer levels.
struct Level {
    std::string key, value;
    int zoom;
    int step;
};

void add_outline_rules(std::string& t, const Level& l) {
    const int steps = std::min(l.step, MAX_STEPS);
    for (const Band& b : BANDS) {
        if (b.to < l.zoom && !last(b)) continue;
        t += "    <rule e=\"way\" k=\"" + l.key + "\" v=\"" + l.value + "\"" +
             zoom_attributes(b, l.zoom) + ">\n";
        t += "        <line stroke=\"#4A4A6A\" stroke-width=\"" +
             tenths(b.line_tenths + STEP_LINE_TENTHS * steps) +
             "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" />\n";
        t += "    </rule>\n";
    }
}

void add_name_rules(std::string& t, const Level& l) {
    const int steps = std::min(l.step, MAX_STEPS);
    for (const Band& b : BANDS) {
        if (b.to < l.zoom && !last(b)) continue;
        t += "    <rule e=\"node\" k=\"" + l.key + "\" v=\"" + l.value + "\"" +
             zoom_attributes(b, l.zoom) + ">\n";
        t += "        <caption k=\"name\" font-style=\"bold\" font-size=\"" +
             std::to_string(b.font_size + STEP_FONT_SIZE * steps) +
             "\" fill=\"#202020\" stroke=\"#FFFFFF\" stroke-width=\"3.0\" priority=\"" +
             std::to_string(BASE_PRIORITY * (1 + l.step)) + "\" />\n";
        t += "    </rule>\n";
    }
}

// The theme drawing `outlines` and `names`, each list from the finest level
// to the coarsest: lines are drawn in the order of their rules, so a
// coarser outline lies over a finer one where they meet.
std::string theme_text(const std::string& what, const std::vector<Level>& outlines,
                       const std::vector<Level>& names) {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- " + std::string(APP_TITLE) + ": " + what + " -->\n"
        "<rendertheme xmlns=\"http://mapsforge.org/renderTheme\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        "    xsi:schemaLocation=\"http://mapsforge.org/renderTheme "
        "https://raw.githubusercontent.com/mapsforge/mapsforge/master/resources/renderTheme.xsd\"\n"
        "    version=\"5\" map-background=\"#F8F8F8\" map-background-outside=\"#DDDDDD\">\n";
    t += "\n    <!-- outlines -->\n";
    for (const Level& l : outlines) add_outline_rules(t, l);
    t += "\n    <!-- names -->\n";
    for (const Level& l : names) add_name_rules(t, l);
    t += "</rendertheme>\n";
    return t;
}

void write_theme(const fs::path& map_path, const std::string& text, const LogFn& log_fn) {
    const fs::path path = render_theme_path(map_path);
    AtomicFile file(path);
    file.write(text);
    file.commit();
    log_fn(LogLevel::Ok, "테마 저장: " + path_text(path));
}

}  // namespace

std::string render_theme_text(int zoom) {
    return theme_text("outlines (highway=path) and names (place=locality) from zoom " +
                          std::to_string(zoom),
                      {{"highway", "path", zoom, 0}}, {{"place", "locality", zoom, 0}});
}

std::string render_theme_text(const std::vector<int>& levels) {
    std::vector<Level> drawn;
    std::string list;
    for (size_t i = levels.size(); i-- > 0;) {
        drawn.push_back(
            {LEVEL_KEY, std::to_string(levels[i]), levels[i], int(levels.size() - 1 - i)});
        list = std::to_string(levels[i]) + (list.empty() ? "" : ", ") + list;
    }
    return theme_text("outlines (highway=path) and names (place=locality) of " +
                          std::to_string(levels.size()) + " levels (" + LEVEL_KEY + " " + list +
                          "), each from its zoom, coarser ones drawn stronger",
                      drawn, drawn);
}

fs::path render_theme_path(const fs::path& map_path) {
    return map_path.parent_path() / path_from_text(base_name(map_path) + "_theme.xml");
}

void write_render_theme(const fs::path& map_path, int zoom, const LogFn& log_fn) {
    write_theme(map_path, render_theme_text(zoom), log_fn);
}

void write_render_theme(const fs::path& map_path, const std::vector<int>& levels,
                        const LogFn& log_fn) {
    write_theme(map_path, render_theme_text(levels), log_fn);
}

}  // namespace tavro

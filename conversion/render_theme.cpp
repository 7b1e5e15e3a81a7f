#include "conversion/render_theme.hpp"

#include <algorithm>

#include "conversion/display_zoom.hpp"

namespace tavro {

namespace {

// Zoom bands with their line width and caption size: the lines a little
// wider and the names a little larger as the map comes closer.
struct Band {
    int from, to;  // `to` of the last band is open
    const char* line_width;
    const char* font_size;
};
constexpr Band BANDS[] = {
    {MIN_ZOOM_LEVEL, 9, "0.8", "13"},
    {10, 13, "1.1", "14"},
    {14, MAX_ZOOM_LEVEL, "1.4", "15"},
};

std::string zoom_attributes(const Band& b, int zoom) {
    std::string a = " zoom-min=\"" + std::to_string(std::max(b.from, zoom)) + "\"";
    if (&b != &BANDS[std::size(BANDS) - 1]) a += " zoom-max=\"" + std::to_string(b.to) + "\"";
    return a;
}

}  // namespace

std::string render_theme_text(int zoom) {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- " + std::string(APP_TITLE) + ": outlines (highway=path) and names "
        "(place=locality) from zoom " + std::to_string(zoom) + " -->\n"
        "<rendertheme xmlns=\"http://mapsforge.org/renderTheme\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        "    xsi:schemaLocation=\"http://mapsforge.org/renderTheme "
        "https://raw.githubusercontent.com/mapsforge/mapsforge/master/resources/renderTheme.xsd\"\n"
        "    version=\"5\" map-background=\"#F8F8F8\" map-background-outside=\"#DDDDDD\">\n";
    t += "\n    <!-- outlines -->\n";
    for (const Band& b : BANDS) {
        if (b.to < zoom && &b != &BANDS[std::size(BANDS) - 1]) continue;
        t += "    <rule e=\"way\" k=\"highway\" v=\"path\"" + zoom_attributes(b, zoom) + ">\n";
        t += "        <line stroke=\"#4A4A6A\" stroke-width=\"" + std::string(b.line_width) +
             "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" />\n";
        t += "    </rule>\n";
    }
    t += "\n    <!-- names -->\n";
    for (const Band& b : BANDS) {
        if (b.to < zoom && &b != &BANDS[std::size(BANDS) - 1]) continue;
        t += "    <rule e=\"node\" k=\"place\" v=\"locality\"" + zoom_attributes(b, zoom) + ">\n";
        t += "        <caption k=\"name\" font-style=\"bold\" font-size=\"" +
             std::string(b.font_size) +
             "\" fill=\"#202020\" stroke=\"#FFFFFF\" stroke-width=\"3.0\" priority=\"10\" />\n";
        t += "    </rule>\n";
    }
    t += "</rendertheme>\n";
    return t;
}

fs::path render_theme_path(const fs::path& map_path) {
    return map_path.parent_path() / path_from_text(base_name(map_path) + "_theme.xml");
}

void write_render_theme(const fs::path& map_path, int zoom, const LogFn& log_fn) {
    const fs::path path = render_theme_path(map_path);
    AtomicFile file(path);
    file.write(render_theme_text(zoom));
    file.commit();
    log_fn("[OK] 테마 저장: " + path_text(path));
}

}  // namespace tavro

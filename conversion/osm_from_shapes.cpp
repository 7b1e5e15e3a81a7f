/*
 * Numbers and writes label points and boundary lines as one OSM document. Nodes and ways count
 * down from -1 separately: the points take the first node ids and the line positions carry on from
 * there. The target file is replaced only by close(), so an exception before it leaves the old one
 * standing.
 */
#include "conversion/osm_from_shapes.hpp"
#include "conversion/splitting.hpp"

namespace tavro {

void write_lines_and_centers(OsmDocumentWriter& doc, const LineCollection& lines,
                             const std::vector<CenterPoint>& centers) {
    int64_t next_node = -1, next_way = -1;

    for (const auto& c : centers) {
        // OsmTag only views its text, so `name` must stay alive until node() returns.
        std::string name = trim(c.name);
        if (name.empty()) name = NO_NAME;
        // Tags are written only when their trimmed value is non-empty.
        OsmTag tags[] = {{"place", "locality"}, {"name", name}, {"source", "polygon_center"}};
        doc.node(next_node--, c.lat, c.lon, tags, 3);
    }

    std::vector<int64_t> refs;
    const OsmTag path_tag[] = {{"highway", "path"}};
    for (size_t line = 0; line < lines.line_count(); ++line) {
        size_t n = lines.position_count(line);
        // A line with fewer than two positions uses up no id.
        if (n < 2) continue;
        refs.clear();
        for (uint64_t p = lines.line_start[line]; p < lines.line_start[line + 1]; ++p) {
            // Positions are x, y, while node() takes latitude first.
            const double* pos = lines.position(p);
            refs.push_back(next_node);
            doc.node(next_node--, pos[1], pos[0], nullptr, 0);
        }
        doc.way(next_way--, refs.data(), refs.size(), path_tag, 1);
    }
}

void build_osm_from_lines_and_centers(const LineCollection& lines,
                                      const std::vector<CenterPoint>& centers,
                                      const fs::path& out_osm_path, const LogFn& log_fn,
                                      const fs::path* gzip_copy) {
    OsmDocumentWriter doc(out_osm_path, gzip_copy);
    write_lines_and_centers(doc, lines, centers);
    doc.close();
    log_fn(LogLevel::Ok, "OSM 생성: " + path_text(out_osm_path));
}

}  // namespace tavro

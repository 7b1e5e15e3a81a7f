// tavro-shp fields: the DBF columns of a .shp (or a folder's first .shp),
// each with its first record's value.
#include <memory>

#include "cli/commands.hpp"
#include "cli/console_sink.hpp"
#include "conversion/dbf_encoding.hpp"
#include "conversion/shapefile.hpp"
#include "conversion/file_settings.hpp"

namespace tavro {

namespace {

// Prints each column with the first record's value beside it; what was
// taken from the files, and any disagreement, goes to standard error so
// that standard output stays the list.
int fields(const std::string& path, const std::string& encoding) {
    try {
        const fs::path p = path_from_text(cleaned_path(path));
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            say(stderr, "경로가 없습니다: " + path);
            return 1;
        }
        const DbfFields f = dbf_fields_for(p, false, encoding);
        if (f.shp.empty()) {
            say(stderr, LogLevel::Warn, "폴더에 SHP가 없습니다.");
            return 1;
        }
        std::vector<LogLine> notes = file_notes(
            f.shp, true,
            detected_epsg_lines(f.shp, f.crs, f.crs.match ? f.crs.match->epsg : DEFAULT_EPSG),
            cleaned_encoding(encoding), f.encoding_hint, f.encoding);
        if (!f.suggested.empty()) notes.push_back(auto_name_field_line(f.suggested));
        for (const auto& line : notes) say(stderr, line.level, line.text);
        for (const auto& label : f.labels()) say(stdout, label);
        return 0;
    } catch (const std::exception& e) {
        say(stderr, std::string("DBF 컬럼 읽기 실패:\n") + e.what());
        return 1;
    }
}

struct FieldsOptions {
    std::string path, encoding = AUTO_ENCODING;
};

}  // namespace

Command add_fields_command(CLI::App& app) {
    auto o = std::make_shared<FieldsOptions>();
    auto* command = app.add_subcommand(
        "fields",
        "Print the DBF columns of a .shp (or a folder's first .shp), each with its first value");
    command->add_option("PATH", o->path, ".shp file or folder")->required();
    command
        ->add_option("--encoding", o->encoding,
                     "DBF text encoding; auto: the file's .cpg or .dbf header, else cp949")
        ->capture_default_str();
    return {command, [o](int, char**) { return fields(o->path, o->encoding); }};
}

}  // namespace tavro

/*
 * Builds shapefile fixtures, records what jobs and logs report, and runs the command-line program
 * and Java map tools for tests. The fixture writers fill a ShapefileSpecimen with matching records
 * and rows and pass it to write_shapefile, which stores text bytes as given. Writers of CP949
 * layers therefore convert names first, while write_admin_levels keeps UTF-8 and declares it in a
 * .cpg. Both Java checks build a shell command, collect its lines, parse those of the expected
 * form and add the others to the caller's problems text.
 */
#include "support/test_support.hpp"

#include <shapefil.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/ucnv.h>
#endif

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace tavro::test {

Ring square_cw(double x, double y, double s) {
    // The direction matters because shapefiles tell an outer ring from a hole by it. From (0, 0)
    // with side 30 the ring runs (0, 0), (0, 30), (30, 30), (30, 0) and back to the start.
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}, {x, y}};
}

Ring square_ccw(double x, double y, double s) {
    return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
}

namespace {

// A repeatable number in [-1, 1] from two integers.
double jitter(long a, long b) {
    unsigned long h = (unsigned long)(a * 73856093L) ^ (unsigned long)(b * 19349663L);
    h = (h ^ (h >> 13)) * 0x5bd1e995UL;
    // The remainder is 0 to 2000, so the result moves in steps of 0.001: a remainder of 1500 gives
    // 0.5.
    return double((h ^ (h >> 15)) % 2001) / 1000.0 - 1.0;
}

}  // namespace

// Writes three layers of one square each. The folder must exist already, since nothing here
// creates it. The squares are 0.008 degrees wide and start 0.01 apart, so the layers neither
// overlap nor touch.
void write_mixed_district_folder(const fs::path& folder) {
    struct Layer {
        const char* file;
        std::vector<Field> fields;
        std::vector<std::string> row;  // UTF-8
        double x;
    };
    const Layer layers[] = {
        {"LARD_ADM_SECT_SGG_11.shp",
         {{"ADM_SECT_C", FieldKind::Text, 5},
          {"SGG_NM", FieldKind::Text, 40},
          {"SGG_OID", FieldKind::Integer, 10},
          {"COL_ADM_SE", FieldKind::Text, 5}},
         {"11110", "종로구", "1", "11110"},
         126.97},
        {"TL_SCCO_EMD.shp",
         {{"EMD_CD", FieldKind::Text, 8},
          {"EMD_ENG_NM", FieldKind::Text, 40},
          {"EMD_KOR_NM", FieldKind::Text, 40}},
         {"11110101", "Cheongun-dong", "청운동"},
         126.98},
        {"TL_SCCO_SIG.shp",
         {{"SIG_CD", FieldKind::Text, 5},
          {"SIG_ENG_NM", FieldKind::Text, 40},
          {"SIG_KOR_NM", FieldKind::Text, 40}},
         {"11110", "Jongno-gu", "종로구"},
         126.99},
    };
    for (const Layer& l : layers) {
        ShapefileSpecimen s;
        s.fields = l.fields;
        s.records = {{square_cw(l.x, 37.57, 0.008)}};
        std::vector<std::string> row;
        for (const auto& v : l.row) row.push_back(to_cp949(v));
        s.rows = {row};
        write_shapefile(folder / l.file, s);
    }
}

void write_seoul_districts(const fs::path& shp_path, double cell_m) {
    // In the order of the cells below: row by row from the north, each row from west to east.
    static const char* names[25] = {"도봉구",   "노원구", "강북구",   "중랑구", "성북구",
                                    "은평구",   "종로구", "동대문구", "광진구", "강동구",
                                    "서대문구", "중구",   "성동구",   "송파구", "마포구",
                                    "용산구",   "강서구", "영등포구", "동작구", "서초구",
                                    "양천구",   "구로구", "금천구",   "관악구", "강남구"};
    constexpr int n = 5, sub = 6;  // cells per side, points per cell edge
    // Centres the grid on (198000, 551000). With cells of 6000 m it spans 30000 m each way and
    // starts at (183000, 536000).
    const double x0 = 198000 - n * cell_m / 2, y0 = 551000 - n * cell_m / 2;
    // Grid points on the fine lattice; corners and edge points are shared by
    // neighbours because they depend only on their lattice position.
    auto point = [&](int i, int j) {
        const double step = cell_m / sub;
        const bool border = i == 0 || j == 0 || i == n * sub || j == n * sub;
        // A point moves by at most 0.3 of a step on each axis, under half the spacing, so
        // neighbouring points cannot change places. With 6000 m cells the step is 1000 m: up to
        // 300 m inside the grid and 100 m on its rim, which keeps the outline nearly square.
        const double k = border ? 0.1 : 0.3;
        // The second call takes other arguments so that a point's shift in y does not simply
        // follow its shift in x.
        return std::pair<double, double>{x0 + i * step + k * step * jitter(i, j),
                                         y0 + j * step + k * step * jitter(j + 7, i + 3)};
    };
    ShapefileSpecimen s;
    s.fields = {{"SGG_CD", FieldKind::Text, 5}, {"SGG_NM", FieldKind::Text, 30}};
    for (int cell = 0; cell < n * n; ++cell) {
        // Cell 0 is column 0 of row 4, the top one, and cell 24 is column 4 of row 0.
        const int cx = cell % n, cy = n - 1 - cell / n;  // north-west first
        Ring r;
        // Clockwise in x/y: up the west edge, east along the north edge,
        // down the east edge, west along the south edge.
        for (int t = 0; t < sub; ++t) r.push_back(point(cx * sub, cy * sub + t));
        for (int t = 0; t < sub; ++t) r.push_back(point(cx * sub + t, (cy + 1) * sub));
        for (int t = 0; t < sub; ++t) r.push_back(point((cx + 1) * sub, (cy + 1) * sub - t));
        for (int t = 0; t < sub; ++t) r.push_back(point((cx + 1) * sub - t, cy * sub));
        // Each loop above leaves out the corner that the next one starts with, so the ring has 24
        // points so far and this 25th closes it.
        r.push_back(r.front());
        s.records.push_back({r});
        // Codes run from 11010 to 11250, which fits the five characters of SGG_CD.
        s.rows.push_back({std::to_string(11010 + 10 * cell), to_cp949(names[cell])});
    }
    write_shapefile(shp_path, s);
}

void write_parcel_block(const fs::path& shp, double x0, double y0, int cols, int rows,
                        const std::string& prefix) {
    ShapefileSpecimen s;
    s.fields = {{"NAME", FieldKind::Text, 40}};
    for (int i = 0; i < cols * rows; ++i) {
        // The pitch of 31 m leaves a 1 m gap between the 30 m parcels, so no two share an edge.
        // With 5 columns, parcel 7 starts at x0 + 62, y0 + 31.
        const double x = x0 + 31.0 * (i % cols), y = y0 + 31.0 * (i / cols);
        Record r = {square_cw(x, y, 30)};
        // The hole is a second ring of the same record and lies 10 to 18 m in from the lower-left
        // corner, well inside the parcel.
        if (i % 5 == 0) r.push_back(square_ccw(x + 10, y + 10, 8));
        s.records.push_back(r);
        s.rows.push_back({to_cp949(prefix + std::to_string(i))});
    }
    write_shapefile(shp, s);
}

AdminLevelNames write_admin_levels(const fs::path& folder) {
    constexpr double LON0 = 126.5, LAT0 = 35.5, PROVINCE_W = 0.6, PROVINCE_H = 0.5;
    constexpr int SPLIT = 8;  // a level's cells across one of the level above
    static const char* const PROVINCES[] = {"강원도", "충청도", "경상도", "전라도"};
    const std::string wgs84 =
        "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
        "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
    auto rect = [](double x, double y, double w, double h) {
        return Ring{{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}, {x, y}};
    };
    struct Layer {
        const char* file;
        const char* code_column;
        const char* name_column;
        ShapefileSpecimen shp;
    };
    Layer layers[] = {{"ctprvn", "CTPRVN_CD", "CTP_KOR_NM", {}},
                      {"sig", "SIG_CD", "SIG_KOR_NM", {}},
                      {"emd", "EMD_CD", "EMD_KOR_NM", {}}};
    AdminLevelNames names;
    // Codes as the levels nest them: 2, 5 and 8 digits.
    auto add = [&](Layer& l, const Ring& ring, const std::string& code, const std::string& name,
                   std::vector<std::string>& list) {
        // The first cell added to a layer defines its two columns. Records and rows then grow
        // together, since write_shapefile pairs them by index.
        if (l.shp.fields.empty())
            l.shp.fields = {{l.code_column, FieldKind::Text, 10}, {l.name_column, FieldKind::Text, 40}};
        l.shp.records.push_back({ring});
        l.shp.rows.push_back({code, name});
        list.push_back(name);
    };
    // Pads to three digits, 7 to "007". The number must stay below 1000, because 3 - n.size() is
    // unsigned and would wrap; the largest used here is 64.
    auto code3 = [](int i) {
        const std::string n = std::to_string(i);
        return std::string(3 - n.size(), '0') + n;
    };
    const double dw = PROVINCE_W / SPLIT, dh = PROVINCE_H / SPLIT;
    for (int p = 0; p < 4; ++p) {
        // Provinces fill the lower row first: number 3 is column 1 of row 1, with its corner at
        // 127.1, 36.0.
        const double px = LON0 + PROVINCE_W * (p % 2), py = LAT0 + PROVINCE_H * (p / 2);
        const std::string province = PROVINCES[p];
        // Cuts the last syllable by its length in bytes, three in UTF-8, so the districts of "강원도"
        // are named "강원1군" and so on.
        const std::string stem = province.substr(0, province.size() - std::string("도").size());
        const std::string province_code = std::to_string(11 + p);
        add(layers[0], rect(px, py, PROVINCE_W, PROVINCE_H), province_code, province,
            names.provinces);
        for (int d = 0; d < SPLIT * SPLIT; ++d) {
            const int col = d % SPLIT, row = d / SPLIT;
            const double dx = px + dw * col, dy = py + dh * row;
            const std::string district = stem + std::to_string(d + 1) + "군";
            const std::string district_code = province_code + code3(d + 1);
            add(layers[1], rect(dx, dy, dw, dh), district_code, district, names.districts);
            // Only the districts that meet at the province's middle.
            if ((col != SPLIT / 2 - 1 && col != SPLIT / 2) || (row != SPLIT / 2 - 1 && row != SPLIT / 2))
                continue;
            // Columns and rows 3 and 4 get here, that is d = 27, 28, 35 and 36. For the first
            // province, d = 27 and n = 2 give the code 11028003 and the name "강원28-3동".
            for (int n = 0; n < SPLIT * SPLIT; ++n)
                add(layers[2],
                    rect(dx + dw / SPLIT * (n % SPLIT), dy + dh / SPLIT * (n / SPLIT), dw / SPLIT,
                         dh / SPLIT),
                    district_code + code3(n + 1),
                    stem + std::to_string(d + 1) + "-" + std::to_string(n + 1) + "동",
                    names.neighbourhoods);
        }
    }
    // Has to come before the first write, since creating a shapefile does not create its folder.
    fs::create_directories(folder);
    for (const Layer& l : layers) {
        write_shapefile(folder / (std::string(l.file) + ".shp"), l.shp);
        spit(folder / (std::string(l.file) + ".prj"), wgs84);
        spit(folder / (std::string(l.file) + ".cpg"), "UTF-8");
    }
    return names;
}

// Writes the shapes first and then, if asked, the attribute table. Throws when either file cannot
// be created.
void write_shapefile(const fs::path& shp_path, const ShapefileSpecimen& s) {
    SHPHandle shp = SHPCreate(shp_path.string().c_str(), s.shape_type);
    if (!shp) throw std::runtime_error("SHPCreate failed: " + shp_path.string());
    for (const auto& rec : s.records) {
        SHPObject* obj = nullptr;
        if (rec.empty()) {
            obj = SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr);
        } else {
            // Shapelib takes all rings in flat coordinate arrays, with the index where each ring
            // begins. A square with a square hole gives the starts 0 and 5 and ten points.
            std::vector<int> starts;
            std::vector<double> xs, ys, zs;
            for (const auto& ring : rec) {
                starts.push_back(static_cast<int>(xs.size()));
                for (auto [x, y] : ring) {
                    xs.push_back(x);
                    ys.push_back(y);
                    zs.push_back(s.shape_type == 15 ? 10.0 : 0.0);
                }
            }
            obj = SHPCreateObject(s.shape_type, -1, static_cast<int>(starts.size()), starts.data(),
                                  nullptr, static_cast<int>(xs.size()), xs.data(), ys.data(),
                                  zs.data(), nullptr);
        }
        // The index -1 appends the shape. The object still belongs to the caller after writing, so
        // it is destroyed here for each record.
        SHPWriteObject(shp, -1, obj);
        SHPDestroyObject(obj);
    }
    SHPClose(shp);
    if (!s.write_dbf) return;
    // Shapelib replaces the extension itself, so the .shp path yields the .dbf beside it.
    DBFHandle dbf = DBFCreate(shp_path.string().c_str());
    if (!dbf) throw std::runtime_error("DBFCreate failed");
    for (const auto& f : s.fields) {
        DBFFieldType t = FTString;
        switch (f.kind) {
            case FieldKind::Text:
                t = FTString;
                break;
            case FieldKind::Integer:
                t = FTInteger;
                break;
            case FieldKind::Decimal:
                t = FTDouble;
                break;
            case FieldKind::Date:
                t = FTDate;
                break;
            case FieldKind::Logical:
                t = FTLogical;
                break;
        }
        // Dates take eight characters and logical values one, whatever width the field asks for.
        int width = f.kind == FieldKind::Date ? 8 : f.kind == FieldKind::Logical ? 1 : f.width;
        DBFAddField(dbf, f.name.c_str(), t, width, f.decimals);
    }
    // The shapes set the number of table records. A row or value that is absent becomes null, and
    // rows beyond the last shape are ignored.
    for (size_t r = 0; r < s.records.size(); ++r) {
        for (size_t c = 0; c < s.fields.size(); ++c) {
            std::string v = r < s.rows.size() && c < s.rows[r].size() ? s.rows[r][c] : "";
            // An empty string is stored as null too. Other values go in as raw bytes, numbers and
            // dates included, so the caller must give them in the form the table should hold.
            if (v.empty())
                DBFWriteNULLAttribute(dbf, int(r), int(c));
            else
                DBFWriteAttributeDirectly(dbf, int(r), int(c), const_cast<char*>(v.c_str()));
        }
    }
    DBFClose(dbf);
}

// Throws on malformed UTF-8 under Windows and on any conversion failure that ICU reports
// elsewhere. Empty input gives an empty string.
std::string to_cp949(const std::string& utf8) {
#ifdef _WIN32
    // UTF-16 never needs more units than UTF-8 needs bytes. The extra one keeps the buffer from
    // being empty, as a size of 0 would only ask for the needed length.
    std::wstring w(utf8.size() + 1, L'\0');
    int nw = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                                 w.data(), int(w.size()));
    // The call also returns 0 for empty input, which is not a failure here.
    if (nw <= 0 && !utf8.empty()) throw std::runtime_error("to_cp949 failed");
    std::string out(size_t(nw) * 2 + 8, '\0');
    int n = WideCharToMultiByte(949, 0, w.data(), nw, out.data(), int(out.size()), nullptr, nullptr);
    if (n <= 0 && nw > 0) throw std::runtime_error("to_cp949 failed");
    out.resize(size_t(n));
    return out;
#else
    UErrorCode st = U_ZERO_ERROR;
    // The buffer is larger than the result can be, so one call does, and the returned length trims
    // it.
    std::string out(utf8.size() * 2 + 8, '\0');
    int32_t n = ucnv_convert("windows-949", "UTF-8", out.data(), int32_t(out.size()), utf8.data(),
                             int32_t(utf8.size()), &st);
    if (U_FAILURE(st)) throw std::runtime_error("to_cp949 failed");
    out.resize(n);
    return out;
#endif
}

std::vector<std::string> texts(const std::vector<LogLine>& lines) {
    std::vector<std::string> out;
    for (const LogLine& l : lines) out.push_back(log_text(l));
    return out;
}

LogFn log_into(std::vector<std::string>& lines) {
    // The vector is held by reference and must outlive the returned function.
    return [&lines](LogLevel level, const std::string& text) {
        lines.push_back(log_text(level, text));
    };
}

void RecordingSink::take(JobMessage m) {
    using Kind = JobMessage::Kind;
    std::string line;
    switch (m.kind) {
        case Kind::Log:
            line = "log:" + log_text(m.level, m.text);
            break;
        case Kind::Status: line = "status:" + m.text; break;
        case Kind::Progress:
            line = "progress:" + std::to_string(m.cur) + "/" + std::to_string(m.total);
            break;
        case Kind::Done: line = (m.warning ? "done-warning:" : "done:") + m.title + "|" + m.text; break;
        case Kind::Error: line = "error:" + m.title + "|" + m.text; break;
        case Kind::Buttons: line = std::string("buttons:") + (m.enabled ? "true" : "false"); break;
    }
    // The line is made before locking, so the lock covers only the append.
    std::lock_guard<std::mutex> g(mu_);
    messages_.push_back(std::move(line));
}

std::vector<std::string> RecordingSink::messages() const {
    std::lock_guard<std::mutex> g(mu_);
    // Returns a copy made under the lock, so a test can look through it while a job goes on
    // sending.
    return messages_;
}

std::vector<std::string> RecordingSink::logs() const {
    std::vector<std::string> out;
    // Works on the copy from messages(). Locking mu_ here as well would deadlock, as messages()
    // takes it and the mutex is not recursive.
    for (const auto& m : messages())
        if (m.rfind("log:", 0) == 0) out.push_back(m.substr(4));
    return out;
}

fs::path source_dir() { return TAVRO_SOURCE_DIR; }
fs::path binary_dir() { return TAVRO_BINARY_DIR; }

fs::path tavro_shp_exe() {
#ifdef _WIN32
    return binary_dir() / "tavro-shp.exe";
#else
    return binary_dir() / "tavro-shp";
#endif
}

std::vector<std::string> shell_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty() so that a pair of quotes with nothing between them still counts
    // as a word, an empty one.
    bool in_word = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            word.clear();
            in_word = false;
            continue;
        }
        // Quoted and bare pieces without a blank between them join into one word: --name='a b'c
        // gives --name=a bc.
        in_word = true;
        if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) throw std::runtime_error("unclosed quote: " + text);
            word += text.substr(i + 1, end - i - 1);
            // Stops on the closing quote, and the loop's own step moves past it.
            i = end;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Between double quotes a backslash is dropped only before a quote, another
                // backslash or a dollar sign. Elsewhere it stays, so "C:\dir" keeps its backslash.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$'))
                    ++i;
                word += text[i];
            }
            if (i >= text.size()) throw std::runtime_error("unclosed quote: " + text);
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

namespace {

// A console program's text streams end their lines with CR LF on Windows;
// the tests compare lines.
void drop_carriage_returns(std::string& text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size());
    // Only a CR directly before an LF goes; one standing alone is kept.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') out += text[i];
    text = std::move(out);
#else
    (void)text;
#endif
}

}  // namespace

ProcessResult run_tavro_shp(const std::string& args) {
    std::vector<std::string> argv = shell_words(args);
    // Added after the splitting, so blanks or backslashes in the program's own path are left
    // alone.
    argv.insert(argv.begin(), path_text(tavro_shp_exe()));
    ProcessResult r = run_process(argv);
    drop_carriage_returns(r.out);
    drop_carriage_returns(r.err);
    return r;
}

MapEngine test_engine() {
    return osmosis_missing_on_windows(build_environment()) ? MapEngine::Native : MapEngine::Osmosis;
}

bool osmosis_missing_on_windows(const RunEnvironment& env) {
#ifdef _WIN32
    return env.OSMOSIS_BAT.empty();
#else
    (void)env;
    return false;
#endif
}
fs::path shared_data() { return TAVRO_SHARED_DATA; }

bool have_shared_data() {
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    return fs::is_directory(shared_data(), ec);
}

RunEnvironment build_environment() { return make_run_environment(binary_dir()); }

namespace {

std::string classpath_of(std::initializer_list<const char*> jars) {
#ifdef _WIN32
    // The Java harness runs on the build machine through its shell; a test
    // program under Wine has neither.
    (void)jars;
    return {};
#endif
    std::string cp;
    for (const char* jar : jars) {
        const fs::path p = fs::path("/usr/share/java") / jar;
        // One absent jar empties the whole class path, which gives callers a single value to test
        // for.
        if (!fs::exists(p)) return {};
        cp += (cp.empty() ? "" : ":") + p.string();
    }
    return cp;
}

}  // namespace

std::string mapsforge_reader_classpath() {
    return classpath_of({"mapsforge-map-reader.jar", "mapsforge-map.jar", "mapsforge-core.jar"});
}

std::string mapsforge_renderer_classpath() {
    return classpath_of({"mapsforge-map-awt.jar", "mapsforge-map.jar", "mapsforge-map-reader.jar",
                         "mapsforge-core.jar", "mapsforge-themes.jar", "kxml2.jar",
                         "svgSalamander.jar"});
}

namespace {

// The lines a command wrote to its standard output and error.
std::vector<std::string> command_lines(const std::string& cmd) {
    std::vector<std::string> lines;
    // The command goes through the shell, which is why callers put paths in quotes. Standard error
    // is merged in, so Java's error messages reach the caller's problems text.
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return lines;
    std::string line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        // A line longer than the buffer arrives in pieces, which are gathered until the newline
        // comes.
        if (line.back() != '\n') continue;
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
    }
    // Keeps a last line that has no newline.
    if (!line.empty()) lines.push_back(line);
    pclose(p);
    return lines;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

std::map<int, std::set<std::string>> map_names_by_zoom(const fs::path& map, int zmin, int zmax,
                                                       std::string& problems) {
    std::map<int, std::set<std::string>> out;
    // Java is handed the source file itself, which it compiles and runs in one go.
    const std::string cmd = "java -cp '" + mapsforge_reader_classpath() + "' " +
                            quoted(source_dir() / "tests/tools/MapZoomCheck.java") + " " +
                            quoted(map) + " " + std::to_string(zmin) + " " + std::to_string(zmax);
    for (const std::string& line : command_lines(cmd)) {
        const size_t names = line.find(" names=");
        if (line.rfind("zoom=", 0) != 0 || names == std::string::npos) {
            problems += line + "\n";
            continue;
        }
        // For "zoom=8 names=A|B", stoi reads 8 and stops at the blank. Indexing creates the entry
        // even when no names follow, so a zoom reported without names differs from one not
        // reported.
        std::set<std::string>& set = out[std::stoi(line.substr(5))];
        std::stringstream list(line.substr(names + 7));
        for (std::string name; std::getline(list, name, '|');) set.insert(name);
    }
    return out;
}

std::vector<DrawnLabel> drawn_labels(const fs::path& map, const fs::path& theme, int zoom,
                                     std::string& problems, const fs::path& png) {
    std::vector<DrawnLabel> out;
    const std::string cmd = "java -Djava.awt.headless=true -cp '" +
                            mapsforge_renderer_classpath() + "' " +
                            quoted(source_dir() / "tests/tools/MapLabelCheck.java") + " " +
                            quoted(map) + " " + quoted(theme) + " " + std::to_string(zoom) +
                            (png.empty() ? "" : " " + quoted(png));
    for (const std::string& line : command_lines(cmd)) {
        DrawnLabel l;
        std::stringstream in(line);
        std::string word, state;
        in >> word >> state >> l.priority;
        // Accepts lines such as "label kept 5 Name". The stream test catches a priority that is
        // absent or not a number.
        if (word != "label" || (state != "kept" && state != "hidden") || !in) {
            problems += line + "\n";
            continue;
        }
        l.shown = state == "kept";
        // Names may hold blanks, so the rest of the line is taken whole, after the blank that
        // follows the priority.
        std::getline(in >> std::ws, l.text);
        const size_t tab = l.text.find('\t');
        if (tab != std::string::npos) {
            // What follows the tab is the name that hides this one. It is copied before the text
            // is cut at the tab.
            l.hidden_by = l.text.substr(tab + 1);
            l.text.resize(tab);
        }
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace tavro::test

// Writes the made-up Seoul district layer the tests use (EPSG:5186, CP949
// names), or the three made-up administrative levels (WGS 84, UTF-8), for
// trying the programs by hand and for the README's pictures.
//   make_districts OUT.shp [CELL_METRES]
//   make_districts --levels FOLDER
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/text_rules.hpp"
#include "support/test_support.hpp"

int main(int argc, char** argv) {
    // The arguments as UTF-8 (on Windows from the wide command line, so a
    // Hangul file name arrives whole).
    const std::vector<std::string> args = tavro::utf8_arguments(argc, argv);
    if (args.size() < 2 || (args[1] == "--levels" && args.size() != 3)) {
        std::fprintf(stderr, "usage: make_districts OUT.shp [CELL_METRES]\n"
                             "       make_districts --levels FOLDER\n");
        return 2;
    }
    if (args[1] == "--levels") {
        tavro::test::write_admin_levels(tavro::path_from_text(args[2]));
        return 0;
    }
    tavro::test::write_seoul_districts(tavro::path_from_text(args[1]),
                                       args.size() > 2 ? std::atof(args[2].c_str()) : 6000);
    return 0;
}

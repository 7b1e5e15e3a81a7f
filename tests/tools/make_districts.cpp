// Writes the made-up Seoul district layer the tests use (EPSG:5186, CP949
// names), for trying the programs by hand and for the README's pictures.
//   make_districts OUT.shp [CELL_METRES]
#include <cstdio>
#include <cstdlib>

#include "support/test_support.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_districts OUT.shp [CELL_METRES]\n");
        return 2;
    }
    tavro::test::write_seoul_districts(argv[1], argc > 2 ? std::atof(argv[2]) : 6000);
    return 0;
}

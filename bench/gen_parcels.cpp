// Writes a synthetic parcel layer for benchmarks: N polygons in EPSG:5186
// around Seoul with CP949 names, some with holes and some multi-part.
//   gen_parcels OUT.shp N [X0 Y0]   (the block's south-west corner in metres)
#include <shapefil.h>
#include <unicode/ucnv.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The buffer has room for two bytes per input byte plus eight, and CP949 needs at most two bytes a
// letter, so the text fits. A failed conversion gives an empty string.
static std::string to_cp949(const std::string& utf8) {
    UErrorCode st = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 8, '\0');
    int32_t n = ucnv_convert("windows-949", "UTF-8", out.data(), int32_t(out.size()), utf8.data(),
                             int32_t(utf8.size()), &st);
    out.resize(U_SUCCESS(st) ? size_t(n) : 0);
    return out;
}

// A closed ring of `n` vertices around (cx, cy), clockwise when `cw`.
static void ring(std::vector<double>& xs, std::vector<double>& ys, double cx, double cy, double r,
                 int n, bool cw, unsigned seed) {
    size_t first = xs.size();
    for (int i = 0; i < n; ++i) {
        double a = 2 * std::numbers::pi * i / n * (cw ? -1 : 1);
        // The unsigned product wraps, so a seed gives the same shape on each run, with radii from
        // 0.8 r up to just under r. Seed 0 and i = 1 give 40503 % 1000 = 503, hence 0.9006 r.
        double rr = r * (0.8 + 0.2 * ((seed * 2654435761u + unsigned(i) * 40503u) % 1000) / 1000.0);
        xs.push_back(cx + rr * std::cos(a));
        ys.push_back(cy + rr * std::sin(a));
    }
    // Closing repeats the ring's own first vertex, found through `first` because the vectors may
    // already hold earlier rings; a ring adds n + 1 points.
    xs.push_back(xs[first]);
    ys.push_back(ys[first]);
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: gen_parcels OUT.shp N [X0 Y0]\n");
        return 2;
    }
    const int n = std::atoi(argv[2]);
    const double x0 = argc == 5 ? std::atof(argv[3]) : 190000, y0 = argc == 5 ? std::atof(argv[4]) : 540000;
    SHPHandle shp = SHPCreate(argv[1], SHPT_POLYGON);
    DBFHandle dbf = DBFCreateEx(argv[1], "CP949");
    if (!shp || !dbf) return 1;
    DBFAddField(dbf, "NAME", FTString, 60, 0);
    DBFAddField(dbf, "PNU", FTString, 19, 0);
    DBFAddField(dbf, "AREA", FTDouble, 12, 2);
    const char* gu[] = {"강남구", "서초구", "송파구", "마포구",
                        "종로구", "중구",   "용산구", "성동구"};
    const char* dong[] = {"역삼동", "삼성동", "대치동", "방배동",
                          "잠실동", "합정동", "똠방동", "햏동"};
    // Rows of `side` parcels make a near square: 10 parcels give side 4 and three rows. With N = 0
    // the side is 0, but the loop that divides by it never runs.
    const int side = int(std::ceil(std::sqrt(double(n))));
    const double cell = 40.0;  // metres
    for (int i = 0; i < n; ++i) {
        double cx = x0 + (i % side) * cell, cy = y0 + (i / side) * cell;
        std::vector<double> xs, ys;
        std::vector<int> starts{0};
        // The radius stays within 16 m, so neighbours 40 m apart never touch.
        ring(xs, ys, cx, cy, cell * 0.4, 12 + i % 9, true, unsigned(i));
        // Shapefiles tell a hole from an outer ring by its direction, hence counterclockwise here.
        // No parcel gets both extras: i % 5 is 3 here and 2 for the second part.
        if (i % 10 == 3) {  // a courtyard
            starts.push_back(int(xs.size()));
            ring(xs, ys, cx, cy, cell * 0.1, 6, false, unsigned(i) + 7);
        }
        if (i % 15 == 7) {  // a detached second part
            starts.push_back(int(xs.size()));
            ring(xs, ys, cx + cell * 0.42, cy + cell * 0.42, cell * 0.05, 5, true, unsigned(i) + 3);
        }
        SHPObject* o = SHPCreateObject(SHPT_POLYGON, -1, int(starts.size()), starts.data(), nullptr,
                                       int(xs.size()), xs.data(), ys.data(), nullptr, nullptr);
        // The -1 appends, which keeps shape i in step with attribute record i.
        SHPWriteObject(shp, -1, o);
        SHPDestroyObject(o);
        std::string name = std::string("서울특별시 ") + gu[i % 8] + " " + dong[(i / 8) % 8] + " " +
                           std::to_string(i % 997 + 1) + "-" + std::to_string(i % 53);
        DBFWriteStringAttribute(dbf, i, 0, to_cp949(name).c_str());
        char pnu[20];
        // Two digits and 17 padded ones fill the field's 19 characters, and the terminator takes
        // the buffer's last byte.
        std::snprintf(pnu, sizeof pnu, "11%017d", i);
        DBFWriteStringAttribute(dbf, i, 1, pnu);
        // A made-up value from 1000.00 to 1361.12, not measured from the rings.
        DBFWriteDoubleAttribute(dbf, i, 2, 1000.0 + (i % 977) * 0.37);
    }
    SHPClose(shp);
    DBFClose(dbf);
    return 0;
}

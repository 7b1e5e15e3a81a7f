/*
 * Pins down the text rules for numbers, white space, file names and folder listings. Each test
 * runs a table of inputs through one function and compares exact results, with the input or
 * expected text printed on failure. Numbers are compared as text where they are formatted, so the
 * sign of zero and trailing zeros count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text_rules.hpp"
#include "platform/files.hpp"

using namespace tavro;

TEST(ShortNumber, MatchesTheRoundTripForm) {
    // The decimal form holds from 0.0001 up to just below 1e16, and a whole number keeps its ".0"
    // there. Outside that range the exponent has a sign and at least two digits, as in 1.5e-07.
    const std::pair<double, const char*> cases[] = {
        {127.0, "127.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {37.499, "37.499"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1.5e-7, "1.5e-07"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.5e300, "1.5e+300"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {-126.999, "-126.999"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(format_short(v), text) << text;
}

TEST(FixedEight, RoundsCorrectlyAndKeepsTheSignOfZero) {
    const std::pair<double, const char*> cases[] = {
        {37.5, "37.50000000"},
        {37.123456789, "37.12345679"},
        {-1e-10, "-0.00000000"},
        {1e20, "100000000000000000000.00000000"},
        {0.125000005, "0.12500000"},  // the double is just below the half
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {-std::nan(""), "nan"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(format_fixed8(v), text) << text;
}

TEST(Trim, UsesTheSystemsWhiteSpaceSet) {
    const std::pair<const char*, const char*> cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r x \x1c\x1d\x1e\x1f", "x"},
        {"\u3000이름\u3000", "이름"},
        {"\u00a0\u2000\u200a\u2028\u2029\u202f\u205f\u1680\u0085x", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
        {"\ufeffx", "\ufeffx"},
        {"   ", ""},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(ParseDouble, AcceptsDecimalsAndSpecialWordsOnly) {
    const std::pair<const char*, double> good[] = {
        {"37.5", 37.5},
        {" -1e3 ", -1000},
        {"+.5", 0.5},
        {"5.", 5},
        {"\u3000 12 ", 12},
        {"1e400", HUGE_VAL},
        {"-Infinity", -HUGE_VAL},
        {"INF", HUGE_VAL},
    };
    for (auto [text, v] : good) {
        double d = 0;
        ASSERT_TRUE(parse_double(text, d)) << text;
        // An overflowing number is accepted as infinity, so 1e400 must equal HUGE_VAL exactly.
        EXPECT_EQ(d, v) << text;
    }
    double d;
    // NaN is unequal even to itself, so it cannot go through the table's EXPECT_EQ.
    EXPECT_TRUE(parse_double("nAn", d) && std::isnan(d));
    for (const char* bad : {"", "  ", "0x10", "1,5", "1e", ".", "abc", "1.2.3", "e5", "--1"})
        EXPECT_FALSE(parse_double(bad, d)) << bad;
}

TEST(BaseName, DropsOnlyTheLastExtension) {
    // Leading dots do not start an extension, so ".shp" and "..shp" stay whole, and a dot in a
    // folder's name is not looked at.
    const std::pair<const char*, const char*> cases[] = {
        {"/data/roads.east.shp", "roads.east"},
        {"x.SHP", "x"},
        {"dir/.shp", ".shp"},
        {"..shp", "..shp"},
        {"noext", "noext"},
        {"/a.b/c", "c"},
        {"지적도.shp", "지적도"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(base_name(path_from_text(in)), out) << in;
}

TEST(Listing, WindowsSeparatorSortsBetweenCapitalsAndUnderscore) {
    auto sorted =
        join_and_sort("C:\\data", {"a.shp", "aB.shp", "a_b.shp", "ac.shp", "a/x.shp"}, '\\');
    // The separator takes part in the byte order: B is 0x42, the backslash 0x5C, the underscore
    // 0x5F and c 0x63. With a slash (0x2F), a/x.shp would come before aB.shp instead.
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"C:\\data\\a.shp", "C:\\data\\aB.shp", "C:\\data\\a\\x.shp",
                                        "C:\\data\\a_b.shp", "C:\\data\\ac.shp"}));
}

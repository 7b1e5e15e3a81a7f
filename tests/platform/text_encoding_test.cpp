#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/text_encoding.hpp"

using namespace tavro;

// Code page 949 as Windows reads it: the Unified Hangul Code syllables
// included, a byte that is no character dropped on its own (and noted),
// the user-defined area not taken for a character.
TEST(TextDecoder, Cp949AsWindowsReadsIt) {
    struct Case {
        std::string bytes, utf8;
        bool dropped;
    };
    const Case cases[] = {
        {"\xBC\xAD\xBF\xEF", "서울", false},
        {"\x8C\x63\xC1\x64\x94\xEE", "똠햏뷁", false},
        {"A\xBC\xAD-12", "A서-12", false},
        {"\xBC\xAD\xFF\xBF\xEF", "서울", true},   // a stray byte
        {"\xBC\xAD\xBF", "서", true},             // cut in the middle of a character
        {"\xC9\xA1 ", " ", true},                  // the user-defined area
    };
    TextDecoder decoder("CP949");
    for (const Case& c : cases) {
        bool dropped = false;
        EXPECT_EQ(decoder.decode(c.bytes, dropped), c.utf8) << c.utf8;
        EXPECT_EQ(dropped, c.dropped) << c.utf8;
    }
    EXPECT_TRUE(decodes_cleanly("\x8C\x63", "euc-kr"));
    EXPECT_FALSE(decodes_cleanly("\xBC\xAD\xFF", "uhc"));
}

TEST(TextDecoder, OtherCodePagesAndUnknownNames) {
    EXPECT_EQ(TextDecoder("latin1").decode("caf\xE9"), "café");
    EXPECT_EQ(TextDecoder("cp1252").decode("\x80 5"), "€ 5");
    EXPECT_EQ(TextDecoder("UTF-8").decode("서울"), "서울");
    bool dropped = false;
    EXPECT_EQ(TextDecoder("utf8").decode("a\xFF" "b", dropped), "ab");
    EXPECT_TRUE(dropped);
    EXPECT_THROW(TextDecoder("no-such-encoding"), std::exception);
}

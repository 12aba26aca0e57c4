/*
 * Checks the text codec in both directions: EncodeText turns UTF-8 text into a print stream, and
 * Transcript turns a stream back into text. Expected streams come from Line, so a case lists only
 * glyph codes and a line height. Strict encoding yields no result on a character it cannot encode
 * and fills in the error passed to it.
 */
#include "engine/TextCodec.h"

#include <gtest/gtest.h>

using namespace lumetra;

namespace {
std::vector<std::uint8_t> Line(std::vector<std::uint8_t> codes, int dots = 8) {
    // The height byte is 0xEF plus the dots, so 8 dots give 0xF7 and 1 dot gives 0xF0. Pass bare
    // glyph codes: the escape pair and the final line feed are added here.
    codes.insert(codes.begin(), {27, static_cast<std::uint8_t>(0xEF + dots)});
    codes.push_back(10);
    return codes;
}
} // namespace

TEST(TextCodec, AllSixtyFourCharactersRoundTrip) {
    std::string text;
    std::vector<std::uint8_t> codes;
    for (int g = 0; g < 64; ++g) {
        text += kGlyphSpelling[static_cast<std::size_t>(g)];
        codes.push_back(static_cast<std::uint8_t>(32 + g));
    }
    const auto encoded = EncodeText(text, 8, false);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, Line(codes));
    // The input had no newline; the one expected here comes from the line feed that encoding adds
    // to an unfinished line.
    EXPECT_EQ(Transcript(*encoded), text + "\n");
    // Every spelling is different, so the transcript can be read back.
    for (int a = 0; a < 64; ++a)
        for (int b = a + 1; b < 64; ++b)
            EXPECT_NE(kGlyphSpelling[static_cast<std::size_t>(a)],
                      kGlyphSpelling[static_cast<std::size_t>(b)]);
}

TEST(TextCodec, EncodesLinesCaseAndHeights) {
    struct Case {
        const char* name;
        std::string text;
        int dots;
        std::vector<std::uint8_t> expected;
    };
    std::vector<std::uint8_t> two = Line({43});
    const std::vector<std::uint8_t> b = Line({44});
    two.insert(two.end(), b.begin(), b.end());
    const Case cases[] = {
        {"lower case prints as capitals", "ab", 8, Line({43, 44})},
        {"but e has a glyph of its own", "eE", 8, Line({76, 47})},
        {"x with a combining overbar", "x\u0304x", 8, Line({87, 68})},
        {"one-dot lines", "A", 1, Line({43}, 1)},
        {"CR LF and no final newline", "A\r\nB", 8, two},
        {"an empty line still feeds", "\n", 8, Line({})},
        {"byte-order mark ignored",
         "\xEF\xBB\xBF"
         "A",
         8, Line({43})},
        {"nothing at all", "", 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = EncodeText(c.text, c.dots, false);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(*encoded, c.expected);
    }
}

TEST(TextCodec, AnUnknownCharacterNamesItsLineAndColumn) {
    TEncodeError error;
    // The root sign takes three bytes in UTF-8, so '@' is the fifth byte of its line but the third
    // character.
    EXPECT_FALSE(EncodeText("AB\nC√@D\n", 8, false, &error));
    EXPECT_EQ(error.Line, 2);
    EXPECT_EQ(error.Column, 3); // columns count characters, not bytes
    EXPECT_EQ(error.Message(),
              "line 2, column 3: '@' (U+0040) is not one of the printer's characters");

    EXPECT_FALSE(EncodeText("A\xff", 8, false, &error));
    EXPECT_EQ(error.Column, 2);
    EXPECT_EQ(error.Message(), "line 1, column 2: bytes that are not UTF-8");

    // Leniently, unknown characters print as spaces.
    const auto lenient = EncodeText("A@\xffé", 8, true);
    ASSERT_TRUE(lenient);
    // One space for each unknown: '@', the stray byte, and the two-byte é, which counts once.
    EXPECT_EQ(*lenient, Line({43, 32, 32, 32}));
}

TEST(TextCodec, TranscriptShowsWhatThePrinterPrints) {
    // Escape sequences vanish, empty cells are spaces, CR does nothing.
    const std::vector<std::uint8_t> stream = {27, 0xF7, 43, 5, 200, 44, 13, 10, 27, 0x41, 45, 27};
    // 0x41 lies in the glyph range but is used up as the escape's argument; 5 and 200 each leave a
    // blank cell, and the trailing lone 27 adds nothing.
    EXPECT_EQ(Transcript(stream), "A  B\nC");
}

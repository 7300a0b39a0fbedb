// Code page 437 as the VGA draws it, and the UTF-8 that carries it.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

#include "platform/picture/cp437.h"

namespace platform {
namespace {

// The upper half against the C library's own IBM437 table.
TEST(Cp437, UpperHalfMatchesTheSystemCodePage) {
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no IBM437 conversion";
    for (int code = 0x80; code < 0x100; ++code) {
        char in = static_cast<char>(code);
        unsigned char out[4] = {};
        char* in_p = &in;
        char* out_p = reinterpret_cast<char*>(out);
        std::size_t in_left = 1, out_left = 4;
        ASSERT_NE(iconv(cd, &in_p, &in_left, &out_p, &out_left), static_cast<std::size_t>(-1)) << code;
        const char32_t want = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
        EXPECT_EQ(static_cast<unsigned>(platform::picture::cp437_to_unicode(static_cast<byte>(code))),
                  static_cast<unsigned>(want))
            << "byte " << std::hex << code;
    }
    iconv_close(cd);
}

// The pictures of the control codes and the characters the info screens use.
TEST(Cp437, GlyphsOfControlCodesAndBoxes) {
    const std::pair<int, char32_t> cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x08, U'\u25D8'}, {0x09, U'\u25CB'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'},
        {0x18, U'\u2191'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},
        {0x7E, U'~'},      {0x7F, U'\u2302'}, {0xBA, U'\u2551'}, {0xBB, U'\u2557'}, {0xBC, U'\u255D'},
        {0xC8, U'\u255A'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'},
    };
    for (const auto& [code, want] : cases)
        EXPECT_EQ(static_cast<unsigned>(platform::picture::cp437_to_unicode(static_cast<byte>(code))),
                  static_cast<unsigned>(want))
            << "byte " << std::hex << code;
}

// Every byte but the blank 00h has a character of its own, and reading
// the character back gives the byte.
TEST(Cp437, CharactersMapBack) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const char32_t c = platform::picture::cp437_to_unicode(static_cast<byte>(code));
        EXPECT_TRUE(seen.insert(c).second) << "byte " << code << " repeats U+" << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(platform::picture::unicode_to_cp437(c), code);
    }
    EXPECT_EQ(platform::picture::unicode_to_cp437(U'\u20AC'), -1); // the euro sign has no glyph
}

TEST(Cp437, Utf8) {
    const std::pair<char32_t, const char*> cases[] = {
        {U'A', "A"}, {U'\u00E9', "\xC3\xA9"}, {U'\u2554', "\xE2\x95\x94"}, {U'\U0001F600', "\xF0\x9F\x98\x80"}};
    for (const auto& [c, want] : cases) {
        std::string out;
        platform::picture::append_utf8(out, c);
        EXPECT_EQ(out, want);
    }
}

} // namespace
} // namespace platform

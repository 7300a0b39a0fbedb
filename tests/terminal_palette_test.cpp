// Terminal colours: which palette is used, the nearest colour in each, and
// the SGR parameters that select them.
#include <gtest/gtest.h>

#include "platform/hosts/terminal/terminal_palette.h"

namespace platform {
namespace {

TEST(TerminalPalette, DepthFromSettingColortermAndTerm) {
    struct Case {
        std::optional<Color_depth> setting;
        const char* term;
        const char* colorterm;
        Color_depth want;
    };
    const Case cases[] = {
        {std::nullopt, nullptr, nullptr, Color_depth::palette16},
        {std::nullopt, "xterm", nullptr, Color_depth::palette16},
        {std::nullopt, "linux", nullptr, Color_depth::palette16},
        {std::nullopt, "screen", "", Color_depth::palette16},
        {std::nullopt, "xterm-256color", nullptr, Color_depth::palette256},
        {std::nullopt, "tmux-256color", "", Color_depth::palette256},
        {std::nullopt, "xterm-256color", "yes", Color_depth::palette256},
        {std::nullopt, "xterm-256color", "truecolor", Color_depth::truecolor},
        {std::nullopt, "xterm", "24bit", Color_depth::truecolor},
        {std::nullopt, nullptr, "truecolor", Color_depth::truecolor},
        {Color_depth::truecolor, "linux", nullptr, Color_depth::truecolor},
        {Color_depth::palette256, "xterm", "truecolor", Color_depth::palette256},
        {Color_depth::palette16, "xterm-256color", "truecolor", Color_depth::palette16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_color_depth(c.setting, c.term, c.colorterm), c.want)
            << "TERM=" << (c.term != nullptr ? c.term : "(unset)") << " COLORTERM=" << (c.colorterm != nullptr ? c.colorterm : "(unset)");
    EXPECT_TRUE(is_dumb_terminal("dumb"));
    EXPECT_FALSE(is_dumb_terminal(nullptr));
    EXPECT_FALSE(is_dumb_terminal("xterm"));
}

// Each VGA text colour has its own ANSI colour: blue is ANSI 4, red 1,
// brown the dark yellow 3, and so on, bright ones 8 higher.
TEST(TerminalPalette, TextColoursInSixteenColours) {
    const int ansi_of_vga[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i) {
        const Term_color c = quantize(text_colors()[static_cast<std::size_t>(i)], Color_depth::palette16);
        EXPECT_EQ(c, static_cast<Term_color>(ansi_of_vga[i])) << "VGA colour " << i;
        EXPECT_EQ(palette_rgb(c, Color_depth::palette16), text_colors()[static_cast<std::size_t>(i)]);
    }
}

// The 256-colour palette: colours of the cube and of the grey ramp are
// found exactly; the system colours 0..15 are never used, as terminals
// disagree about them; any colour lands close.
TEST(TerminalPalette, NearestOf256) {
    EXPECT_EQ(quantize(0x000000, Color_depth::palette256), 16u);
    EXPECT_EQ(quantize(0xFFFFFF, Color_depth::palette256), 231u);
    EXPECT_EQ(quantize(0x5F87AF, Color_depth::palette256), 16u + 36 * 1 + 6 * 2 + 3);
    EXPECT_EQ(quantize(0x808080, Color_depth::palette256), 244u);
    EXPECT_EQ(quantize(0x0000FF, Color_depth::palette256), 21u);
    for (Rgb c = 0; c < 0x1000000; c += 0x010305) {
        const Term_color q = quantize(c, Color_depth::palette256);
        ASSERT_GE(q, 16u);
        ASSERT_LE(q, 255u);
        const Rgb shown = palette_rgb(q, Color_depth::palette256);
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((shown >> shift) & 0xFF);
            ASSERT_LE(std::abs(d), 48) << std::hex << c << " shown as " << shown;
        }
    }
}

TEST(TerminalPalette, TrueColourIsExact) {
    for (Rgb c : {0x000000u, 0xAA5500u, 0x123456u, 0xFFFFFFu}) {
        EXPECT_EQ(quantize(c, Color_depth::truecolor), c);
        EXPECT_EQ(palette_rgb(quantize(c, Color_depth::truecolor), Color_depth::truecolor), c);
    }
}

TEST(TerminalPalette, SgrParameters) {
    struct Case {
        Term_color color;
        bool background;
        Color_depth depth;
        const char* want;
    };
    const Case cases[] = {
        {0xAA5500, false, Color_depth::truecolor, "38;2;170;85;0"},
        {0x0000AA, true, Color_depth::truecolor, "48;2;0;0;170"},
        {196, false, Color_depth::palette256, "38;5;196"},
        {16, true, Color_depth::palette256, "48;5;16"},
        {1, false, Color_depth::palette16, "31"},
        {7, true, Color_depth::palette16, "47"},
        {9, false, Color_depth::palette16, "91"},
        {15, true, Color_depth::palette16, "107"},
        {default_color, false, Color_depth::truecolor, "39"},
        {default_color, true, Color_depth::palette16, "49"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_sgr_color(out, c.color, c.background, c.depth);
        EXPECT_EQ(out, c.want);
    }
}

} // namespace
} // namespace platform

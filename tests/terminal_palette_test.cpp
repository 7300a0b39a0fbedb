// Terminal colours: which palette is used, the nearest colour in each, and
// the SGR parameters that select them.
#include <gtest/gtest.h>

#include "platform/hosts/terminal/terminal_palette.h"

namespace platform {
namespace {

// The rows spell out the precedence: a setting that is present wins over the environment; without
// one, COLORTERM of "truecolor" or "24bit" wins, even with TERM unset; then a TERM such as
// "tmux-256color" gives 256 colours, and the rest get 16. A COLORTERM of "yes" or "" leaves the
// choice to TERM.
TEST(TerminalPalette, DepthFromSettingColortermAndTerm) {
    struct Case {
        std::optional<platform::hosts::Color_depth> setting;
        const char* term;
        const char* colorterm;
        platform::hosts::Color_depth want;
    };
    const Case cases[] = {
        {std::nullopt, nullptr, nullptr, platform::hosts::Color_depth::palette16},
        {std::nullopt, "xterm", nullptr, platform::hosts::Color_depth::palette16},
        {std::nullopt, "linux", nullptr, platform::hosts::Color_depth::palette16},
        {std::nullopt, "screen", "", platform::hosts::Color_depth::palette16},
        {std::nullopt, "xterm-256color", nullptr, platform::hosts::Color_depth::palette256},
        {std::nullopt, "tmux-256color", "", platform::hosts::Color_depth::palette256},
        {std::nullopt, "xterm-256color", "yes", platform::hosts::Color_depth::palette256},
        {std::nullopt, "xterm-256color", "truecolor", platform::hosts::Color_depth::truecolor},
        {std::nullopt, "xterm", "24bit", platform::hosts::Color_depth::truecolor},
        {std::nullopt, nullptr, "truecolor", platform::hosts::Color_depth::truecolor},
        {platform::hosts::Color_depth::truecolor, "linux", nullptr, platform::hosts::Color_depth::truecolor},
        {platform::hosts::Color_depth::palette256, "xterm", "truecolor", platform::hosts::Color_depth::palette256},
        {platform::hosts::Color_depth::palette16, "xterm-256color", "truecolor",
         platform::hosts::Color_depth::palette16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_color_depth(c.setting, c.term, c.colorterm), c.want)
            << "TERM=" << (c.term != nullptr ? c.term : "(unset)")
            << " COLORTERM=" << (c.colorterm != nullptr ? c.colorterm : "(unset)");
    EXPECT_TRUE(platform::hosts::is_dumb_terminal("dumb"));
    EXPECT_FALSE(platform::hosts::is_dumb_terminal(nullptr));
    EXPECT_FALSE(platform::hosts::is_dumb_terminal("xterm"));
}

// Each VGA text colour has its own ANSI colour: blue is ANSI 4, red 1,
// brown the dark yellow 3, and so on, bright ones 8 higher.
TEST(TerminalPalette, TextColoursInSixteenColours) {
    // Indexed by VGA colour. VGA keeps blue in bit 0 and red in bit 2, ANSI the other way round,
    // so the table swaps those two bits and leaves green and brightness alone: 6 (110) becomes 3
    // (011), 9 (1001) becomes 12 (1100).
    const int ansi_of_vga[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i) {
        const platform::hosts::Term_color c = quantize(platform::picture::text_colors()[static_cast<std::size_t>(i)],
                                                       platform::hosts::Color_depth::palette16);
        EXPECT_EQ(c, static_cast<platform::hosts::Term_color>(ansi_of_vga[i])) << "VGA colour " << i;
        EXPECT_EQ(palette_rgb(c, platform::hosts::Color_depth::palette16),
                  platform::picture::text_colors()[static_cast<std::size_t>(i)]);
    }
}

// The 256-colour palette: colours of the cube and of the grey ramp are
// found exactly; the system colours 0..15 are never used, as terminals
// disagree about them; any colour lands close.
TEST(TerminalPalette, NearestOf256) {
    // Black and white are opposite corners of the 6x6x6 cube, whose index is 16 + 36 * r + 6 * g +
    // b with levels 0 to 5: white is 16 + 180 + 30 + 5 = 231.
    EXPECT_EQ(quantize(0x000000, platform::hosts::Color_depth::palette256), 16u);
    EXPECT_EQ(quantize(0xFFFFFF, platform::hosts::Color_depth::palette256), 231u);
    // The cube's levels are 00, 5F, 87, AF, D7 and FF, so this colour has levels 1, 2, 3 and index
    // 67.
    EXPECT_EQ(quantize(0x5F87AF, platform::hosts::Color_depth::palette256), 16u + 36 * 1 + 6 * 2 + 3);
    // Grey n of the ramp has index 232 + n and 8 + 10 * n in each channel; 0x80 is 128, so n is
    // 12.
    EXPECT_EQ(quantize(0x808080, platform::hosts::Color_depth::palette256), 244u);
    EXPECT_EQ(quantize(0x0000FF, platform::hosts::Color_depth::palette256), 21u);
    // The step adds 1 to red, 3 to green and 5 to blue, with carries, so the channels vary at
    // different rates over 254 samples.
    for (platform::picture::Rgb c = 0; c < 0x1000000; c += 0x010305) {
        const platform::hosts::Term_color q = quantize(c, platform::hosts::Color_depth::palette256);
        ASSERT_GE(q, 16u);
        ASSERT_LE(q, 255u);
        const platform::picture::Rgb shown = palette_rgb(q, platform::hosts::Color_depth::palette256);
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((shown >> shift) & 0xFF);
            // The widest gap between cube levels, 0 to 95, puts a channel at most 47 from its
            // nearer level; 48 leaves one to spare.
            ASSERT_LE(std::abs(d), 48) << std::hex << c << " shown as " << shown;
        }
    }
}

TEST(TerminalPalette, TrueColourIsExact) {
    for (platform::picture::Rgb c : {0x000000u, 0xAA5500u, 0x123456u, 0xFFFFFFu}) {
        // Here a Term_color is the RGB value itself, so both directions change nothing.
        EXPECT_EQ(quantize(c, platform::hosts::Color_depth::truecolor), c);
        EXPECT_EQ(
            palette_rgb(quantize(c, platform::hosts::Color_depth::truecolor), platform::hosts::Color_depth::truecolor),
            c);
    }
}

TEST(TerminalPalette, SgrParameters) {
    struct Case {
        platform::hosts::Term_color color;
        bool background;
        platform::hosts::Color_depth depth;
        const char* want;
    };
    // The colour is read according to the depth: 0xAA5500 splits into 170;85;0, while 196 is an
    // index. In 16 colours, 0 to 7 count from 30 and 8 to 15 from 90, backgrounds 10 higher: 15
    // gives 100 + 7 = 107. The default colour is 39 or 49 at either depth tried.
    const Case cases[] = {
        {0xAA5500, false, platform::hosts::Color_depth::truecolor, "38;2;170;85;0"},
        {0x0000AA, true, platform::hosts::Color_depth::truecolor, "48;2;0;0;170"},
        {196, false, platform::hosts::Color_depth::palette256, "38;5;196"},
        {16, true, platform::hosts::Color_depth::palette256, "48;5;16"},
        {1, false, platform::hosts::Color_depth::palette16, "31"},
        {7, true, platform::hosts::Color_depth::palette16, "47"},
        {9, false, platform::hosts::Color_depth::palette16, "91"},
        {15, true, platform::hosts::Color_depth::palette16, "107"},
        {platform::hosts::default_color, false, platform::hosts::Color_depth::truecolor, "39"},
        {platform::hosts::default_color, true, platform::hosts::Color_depth::palette16, "49"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_sgr_color(out, c.color, c.background, c.depth);
        EXPECT_EQ(out, c.want);
    }
}

} // namespace
} // namespace platform

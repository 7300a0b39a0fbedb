/*
 * Converts RGB colours into what a terminal of a given depth can be told, and back, and writes the
 * codes that select them. The same depth has to go to all three steps, since a Term_color bears no
 * mark of its palette: 20 is an index in one depth and a very dark blue in another. The nearest
 * colour is found by trying each palette entry in turn, with the entries computed on the fly.
 */
#include "platform/hosts/terminal/terminal_palette.h"

#include <string_view>

namespace platform::hosts {

namespace {

// ANSI colour n (red = 1, green = 2, blue = 4, +8 bright) is VGA colour
// n with the red and blue bits swapped; the Linux console shows them so.
int vga_index_of_ansi(int n) { return (n & 8) | ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2); }

// Steps of the xterm 6x6x6 colour cube (indices 16..231).
constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

constexpr int red(picture::Rgb c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int green(picture::Rgb c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blue(picture::Rgb c) { return static_cast<int>(c & 0xFF); }
constexpr picture::Rgb rgb(int r, int g, int b) {
    return (static_cast<picture::Rgb>(r) << 16) | (static_cast<picture::Rgb>(g) << 8) | static_cast<picture::Rgb>(b);
}

int distance2(picture::Rgb a, picture::Rgb c) {
    // Weighted towards green as the eye is; enough to pick a neighbour.
    const int dr = red(a) - red(c), dg = green(a) - green(c), db = blue(a) - blue(c);
    // At most 9 * 255 * 255 = 585225, so an int holds it with ease.
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// Takes 16..255 only; a smaller index would point before the cube. Index 214 is place 198: 198 /
// 36 = 5, 33 % 6 = 3 and 198 % 6 = 0 give red 255, green 175, blue 0. The grey ramp runs from 8 at
// 232 to 238 at 255.
picture::Rgb xterm_rgb(int index) {
    if (index >= 232) {
        const int v = 8 + 10 * (index - 232);
        return rgb(v, v, v);
    }
    const int i = index - 16;
    return rgb(cube_levels[i / 36], cube_levels[(i / 6) % 6], cube_levels[i % 6]);
}

picture::Rgb ansi_rgb(int n) { return picture::text_colors()[static_cast<std::size_t>(vga_index_of_ansi(n & 15))]; }

void append_number(std::string& out, unsigned v) { out += std::to_string(v); }

} // namespace

std::optional<Color_depth> color_depth_setting(const pc::Settings& settings) {
    const std::string v = settings.text("KOB_COLORS");
    if (v == "24bit") return Color_depth::truecolor;
    if (v == "256") return Color_depth::palette256;
    if (v == "16") return Color_depth::palette16;
    // Other text counts as not set, which leaves the choice to TERM and COLORTERM.
    return std::nullopt;
}

Color_depth terminal_color_depth(std::optional<Color_depth> setting, const char* term, const char* colorterm) {
    if (setting) return *setting;
    const std::string_view c = colorterm != nullptr ? colorterm : "";
    if (c == "truecolor" || c == "24bit") return Color_depth::truecolor;
    if (term != nullptr && std::string_view(term).find("256color") != std::string_view::npos)
        return Color_depth::palette256;
    return Color_depth::palette16;
}

bool is_dumb_terminal(const char* term) { return term != nullptr && std::string_view(term) == "dumb"; }

Term_color quantize(picture::Rgb c, Color_depth depth) {
    switch (depth) {
    case Color_depth::truecolor: return c & 0xFFFFFFu;
    case Color_depth::palette256: {
        // Indices 0..15 differ from terminal to terminal: only the cube
        // and the grey ramp are used.
        int best = 16;
        // Only a smaller distance replaces the best, so a tie goes to the lower index. Black
        // becomes 16 and white 231.
        int best_d = distance2(c, xterm_rgb(16));
        for (int i = 17; i < 256; ++i) {
            const int d = distance2(c, xterm_rgb(i));
            if (d < best_d) best_d = d, best = i;
        }
        return static_cast<Term_color>(best);
    }
    case Color_depth::palette16: {
        int best = 0;
        int best_d = distance2(c, ansi_rgb(0));
        for (int i = 1; i < 16; ++i) {
            const int d = distance2(c, ansi_rgb(i));
            if (d < best_d) best_d = d, best = i;
        }
        return static_cast<Term_color>(best);
    }
    }
    return 0;
}

picture::Rgb palette_rgb(Term_color c, Color_depth depth) {
    switch (depth) {
    case Color_depth::truecolor: return c & 0xFFFFFFu;
    case Color_depth::palette256: return xterm_rgb(static_cast<int>(c));
    case Color_depth::palette16: return ansi_rgb(static_cast<int>(c));
    }
    return 0;
}

void append_sgr_color(std::string& out, Term_color c, bool background, Color_depth depth) {
    // Has to come before the switch: the 24-bit case would mask default_color down to plain white.
    if (c == default_color) {
        out += background ? "49" : "39";
        return;
    }
    switch (depth) {
    case Color_depth::truecolor:
        out += background ? "48;2;" : "38;2;";
        append_number(out, (c >> 16) & 0xFF);
        out += ';';
        append_number(out, (c >> 8) & 0xFF);
        out += ';';
        append_number(out, c & 0xFF);
        return;
    case Color_depth::palette256:
        out += background ? "48;5;" : "38;5;";
        append_number(out, c);
        return;
    case Color_depth::palette16:
        // The offset for bright colours allows for the index starting at 8: 82 + 9 = 91 is bright
        // red as foreground, 92 + 9 = 101 as background. The first eight give 30..37 and 40..47.
        append_number(out, (c < 8 ? (background ? 40u : 30u) : (background ? 92u : 82u)) + c);
        return;
    }
}

} // namespace platform::hosts

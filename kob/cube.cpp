// CUBE: the KOB program. A flag of 126 one-pixel dots waves in a window in
// the middle of the 320x200 screen, frame after frame, until ESC.
#include "kob/cube.h"

#include <cstdio>
#include <new>

#include "content/fix.h"
#include "platform/pc/dos.h"
#include "screen/screen.h"

namespace cube {

// The grid, 21 columns by 6 rows, row by row. Rest positions are 5 pixels
// apart: lx = -150 + 5*column, ly = -85 + 5*row (negative flag coordinates
// land in the middle of the screen through the 16-bit buffer index). lt is
// the dot's colour: 14 (yellow) for the cells of the letters, 1 (blue) for
// the rest. st is 1 except in column 12 of rows 0, 1 and 3.
//
//     ##..##..#####..#####.
//     ##.##..##...##.##..##
//     ####...##...##.#####.
//     ####...##...##.##..##
//     ##.##..##...##.##..##
//     ##..##..#####..#####.
//
// Fields: lx, ly, lz, lt, sx, sy, sz, st.
// clang-format off
point_type dot_flag_verts[126] = {
    // row 0: ##..##..#####..#####.
    {-150, -85, 0, 14, 0, 0, 0, 1}, {-145, -85, 0, 14, 0, 0, 0, 1}, {-140, -85, 0, 1, 0, 0, 0, 1},
    {-135, -85, 0, 1, 0, 0, 0, 1}, {-130, -85, 0, 14, 0, 0, 0, 1}, {-125, -85, 0, 14, 0, 0, 0, 1},
    {-120, -85, 0, 1, 0, 0, 0, 1}, {-115, -85, 0, 1, 0, 0, 0, 1}, {-110, -85, 0, 14, 0, 0, 0, 1},
    {-105, -85, 0, 14, 0, 0, 0, 1}, {-100, -85, 0, 14, 0, 0, 0, 1}, {-95, -85, 0, 14, 0, 0, 0, 1},
    {-90, -85, 0, 14, 0, 0, 0, 0}, {-85, -85, 0, 1, 0, 0, 0, 1}, {-80, -85, 0, 1, 0, 0, 0, 1},
    {-75, -85, 0, 14, 0, 0, 0, 1}, {-70, -85, 0, 14, 0, 0, 0, 1}, {-65, -85, 0, 14, 0, 0, 0, 1},
    {-60, -85, 0, 14, 0, 0, 0, 1}, {-55, -85, 0, 14, 0, 0, 0, 1}, {-50, -85, 0, 1, 0, 0, 0, 1},
    // row 1: ##.##..##...##.##..##
    {-150, -80, 0, 14, 0, 0, 0, 1}, {-145, -80, 0, 14, 0, 0, 0, 1}, {-140, -80, 0, 1, 0, 0, 0, 1},
    {-135, -80, 0, 14, 0, 0, 0, 1}, {-130, -80, 0, 14, 0, 0, 0, 1}, {-125, -80, 0, 1, 0, 0, 0, 1},
    {-120, -80, 0, 1, 0, 0, 0, 1}, {-115, -80, 0, 14, 0, 0, 0, 1}, {-110, -80, 0, 14, 0, 0, 0, 1},
    {-105, -80, 0, 1, 0, 0, 0, 1}, {-100, -80, 0, 1, 0, 0, 0, 1}, {-95, -80, 0, 1, 0, 0, 0, 1},
    {-90, -80, 0, 14, 0, 0, 0, 0}, {-85, -80, 0, 14, 0, 0, 0, 1}, {-80, -80, 0, 1, 0, 0, 0, 1},
    {-75, -80, 0, 14, 0, 0, 0, 1}, {-70, -80, 0, 14, 0, 0, 0, 1}, {-65, -80, 0, 1, 0, 0, 0, 1},
    {-60, -80, 0, 1, 0, 0, 0, 1}, {-55, -80, 0, 14, 0, 0, 0, 1}, {-50, -80, 0, 14, 0, 0, 0, 1},
    // row 2: ####...##...##.#####.
    {-150, -75, 0, 14, 0, 0, 0, 1}, {-145, -75, 0, 14, 0, 0, 0, 1}, {-140, -75, 0, 14, 0, 0, 0, 1},
    {-135, -75, 0, 14, 0, 0, 0, 1}, {-130, -75, 0, 1, 0, 0, 0, 1}, {-125, -75, 0, 1, 0, 0, 0, 1},
    {-120, -75, 0, 1, 0, 0, 0, 1}, {-115, -75, 0, 14, 0, 0, 0, 1}, {-110, -75, 0, 14, 0, 0, 0, 1},
    {-105, -75, 0, 1, 0, 0, 0, 1}, {-100, -75, 0, 1, 0, 0, 0, 1}, {-95, -75, 0, 1, 0, 0, 0, 1},
    {-90, -75, 0, 14, 0, 0, 0, 1}, {-85, -75, 0, 14, 0, 0, 0, 1}, {-80, -75, 0, 1, 0, 0, 0, 1},
    {-75, -75, 0, 14, 0, 0, 0, 1}, {-70, -75, 0, 14, 0, 0, 0, 1}, {-65, -75, 0, 14, 0, 0, 0, 1},
    {-60, -75, 0, 14, 0, 0, 0, 1}, {-55, -75, 0, 14, 0, 0, 0, 1}, {-50, -75, 0, 1, 0, 0, 0, 1},
    // row 3: ####...##...##.##..##
    {-150, -70, 0, 14, 0, 0, 0, 1}, {-145, -70, 0, 14, 0, 0, 0, 1}, {-140, -70, 0, 14, 0, 0, 0, 1},
    {-135, -70, 0, 14, 0, 0, 0, 1}, {-130, -70, 0, 1, 0, 0, 0, 1}, {-125, -70, 0, 1, 0, 0, 0, 1},
    {-120, -70, 0, 1, 0, 0, 0, 1}, {-115, -70, 0, 14, 0, 0, 0, 1}, {-110, -70, 0, 14, 0, 0, 0, 1},
    {-105, -70, 0, 1, 0, 0, 0, 1}, {-100, -70, 0, 1, 0, 0, 0, 1}, {-95, -70, 0, 1, 0, 0, 0, 1},
    {-90, -70, 0, 14, 0, 0, 0, 0}, {-85, -70, 0, 14, 0, 0, 0, 1}, {-80, -70, 0, 1, 0, 0, 0, 1},
    {-75, -70, 0, 14, 0, 0, 0, 1}, {-70, -70, 0, 14, 0, 0, 0, 1}, {-65, -70, 0, 1, 0, 0, 0, 1},
    {-60, -70, 0, 1, 0, 0, 0, 1}, {-55, -70, 0, 14, 0, 0, 0, 1}, {-50, -70, 0, 14, 0, 0, 0, 1},
    // row 4: ##.##..##...##.##..##
    {-150, -65, 0, 14, 0, 0, 0, 1}, {-145, -65, 0, 14, 0, 0, 0, 1}, {-140, -65, 0, 1, 0, 0, 0, 1},
    {-135, -65, 0, 14, 0, 0, 0, 1}, {-130, -65, 0, 14, 0, 0, 0, 1}, {-125, -65, 0, 1, 0, 0, 0, 1},
    {-120, -65, 0, 1, 0, 0, 0, 1}, {-115, -65, 0, 14, 0, 0, 0, 1}, {-110, -65, 0, 14, 0, 0, 0, 1},
    {-105, -65, 0, 1, 0, 0, 0, 1}, {-100, -65, 0, 1, 0, 0, 0, 1}, {-95, -65, 0, 1, 0, 0, 0, 1},
    {-90, -65, 0, 14, 0, 0, 0, 1}, {-85, -65, 0, 14, 0, 0, 0, 1}, {-80, -65, 0, 1, 0, 0, 0, 1},
    {-75, -65, 0, 14, 0, 0, 0, 1}, {-70, -65, 0, 14, 0, 0, 0, 1}, {-65, -65, 0, 1, 0, 0, 0, 1},
    {-60, -65, 0, 1, 0, 0, 0, 1}, {-55, -65, 0, 14, 0, 0, 0, 1}, {-50, -65, 0, 14, 0, 0, 0, 1},
    // row 5: ##..##..#####..#####.
    {-150, -60, 0, 14, 0, 0, 0, 1}, {-145, -60, 0, 14, 0, 0, 0, 1}, {-140, -60, 0, 1, 0, 0, 0, 1},
    {-135, -60, 0, 1, 0, 0, 0, 1}, {-130, -60, 0, 14, 0, 0, 0, 1}, {-125, -60, 0, 14, 0, 0, 0, 1},
    {-120, -60, 0, 1, 0, 0, 0, 1}, {-115, -60, 0, 1, 0, 0, 0, 1}, {-110, -60, 0, 14, 0, 0, 0, 1},
    {-105, -60, 0, 14, 0, 0, 0, 1}, {-100, -60, 0, 14, 0, 0, 0, 1}, {-95, -60, 0, 14, 0, 0, 0, 1},
    {-90, -60, 0, 14, 0, 0, 0, 1}, {-85, -60, 0, 1, 0, 0, 0, 1}, {-80, -60, 0, 1, 0, 0, 0, 1},
    {-75, -60, 0, 14, 0, 0, 0, 1}, {-70, -60, 0, 14, 0, 0, 0, 1}, {-65, -60, 0, 14, 0, 0, 0, 1},
    {-60, -60, 0, 14, 0, 0, 0, 1}, {-55, -60, 0, 14, 0, 0, 0, 1}, {-50, -60, 0, 1, 0, 0, 0, 1},
};
// clang-format on

namespace {

constexpr word graphics_mode = 0x13;
constexpr int esc_key = 27;

// The flag window: every position a dot can take lies inside it, so
// clearing it removes the whole previous frame.
constexpr word window_x = 50;
constexpr word window_y = 90;
constexpr word window_width = 270;
constexpr word window_height = 90;

// The BIOS data-area byte holding the current video mode.
constexpr far_ptr<byte> bios_video_mode(0x0040, 0x0049);

} // namespace

void Show_info() {
    window(1, 1, 80, 25);
    clrscr();
    textcolor(3);
    gotoxy(1, 1);
    // Rows 1 to 10, 57 characters each. The credits box uses the code page
    // 437 line characters C9 CD BB BA C8 BC.
    cprintf("                                                         \r\n");
    cprintf("   KOB.EXE Version 2.1!                                  \r\n");
    cprintf("                                                         \r\n");
    cprintf("                                                         \r\n");
    cprintf("   KOB Dot-flag demo/screen saver coded by ...           \r\n");
    cprintf("      \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB                                        \r\n");
    cprintf("      \xBA Quennet \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB                              \r\n");
    cprintf("      \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB Vorskane \xBA                              \r\n");
    cprintf("               \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC                              \r\n");
    cprintf(" }:^)                                                    \r\n");
    textcolor(6);
    cprintf(" \r\n");
    cprintf(" \r\n");
    textcolor(3);
    cprintf(" >>USE THE FORM ");
    textcolor(6);
    cprintf(" KOB NOINFO ");
    textcolor(3);
    cprintf(" TO SKIP THIS INTRO-TEXT!!<<  \r\n");
    textcolor(6);
    cprintf(" Please strike a key and enjoy! \r\n");
    cprintf(" [ESC] when you want to quit. \r\n");
}

int main(int argc, char** /*argv*/) {
    std::int16_t count = 0;
    int key = 0;

    // A whole 64 KiB segment: no 16-bit buffer index can leave it.
    byte* const screen_buffer = new (std::nothrow) byte[screen_buffer_bytes];
    if (screen_buffer == nullptr) {
        std::fputs("kob: cannot allocate the 64000-byte frame buffer\n", stderr);
        return 1;
    }

    const byte oldmode = *bios_video_mode;

    // Exactly one argument, whatever it says, skips the info screen. The
    // key that ends the wait stays queued for the first frame's poll.
    if (argc != 2) {
        Show_info();
        while (!kbhit()) {}
    }

    setmode(graphics_mode);
    cls(screen_buffer);

    while (key != esc_key) {
        clrwin(window_x, window_y, window_width, window_height, screen_buffer);
        count = static_cast<std::int16_t>(count + 1);
        if (count >= NUMBER_OF_DEGREES) count = 0;
        for (int i = 0; i < 126; ++i) {
            point_type& dot = dot_flag_verts[i];
            displace(dot, count);
            putpix(static_cast<word>(dot.sx), static_cast<word>(dot.sy), static_cast<word>(dot.lt), screen_buffer);
        }
        putwindow(window_x, window_y, window_width, window_height, screen_buffer);
        if (kbhit()) key = getch();
    }

    setmode(oldmode);
    delete[] screen_buffer;
    return 0;
}

} // namespace cube

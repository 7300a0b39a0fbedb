#include "kob2/quick.h"

#include <cstdio>
#include <new>

#include "content/fix.h"
#include "content/letters.h"
#include "content/sound.h"
#include "content/text.h"
#include "content/verticie.h"
#include "htimer/htimer.h"
#include "platform/pc/dos.h"
#include "screen/screen.h"

namespace quick {

std::int16_t yesound = 0;
std::int16_t Denob = 1;

namespace {

constexpr int esc_key = 27;
constexpr std::int16_t full_flag = 126;
constexpr std::int16_t flag_after_position = 110; // the flag comes on with the 111th character
constexpr dword frame_us = 30000;
constexpr int frames_per_character = 7;

// The scroller's entry cell, right of the visible band.
constexpr word entry_column = 300;
constexpr word entry_row = 10;

// The greeting's closing pause. A counted loop would last as long as the
// host CPU makes it; this is the time such a loop of 2000000 took on a
// typical PC the demo was written for.
constexpr unsigned greeting_pause_ms = 700;

// Draws the glyph of `character` into the scroller entry cell; transparent
// (0) pixels leave the band as it is. A character the font has no glyph
// for draws nothing.
void draw_glyph(char character, byte* screen_buffer) {
    const std::int16_t g = glyph_index(character);
    if (!has_glyph(g)) return;
    for (word i = 0; i < 8; ++i)
        for (word k = 0; k < 8; ++k) {
            const std::int16_t v = letters[g].pos[k][i];
            if (v != 0)
                putpix(static_cast<word>(entry_column + i), static_cast<word>(entry_row + k), static_cast<word>(v),
                       screen_buffer);
        }
}

void show_scroller(byte* screen_buffer) {
    shiftleft(screen_buffer);
    putwindow(10, 10, 290, 9, screen_buffer);
}

} // namespace

int main(int /*argc*/, char** argv) {
    std::int16_t pos = 0;
    std::int16_t angle = 0;
    std::int16_t position = 0;
    std::int16_t CheckPoint = 1;
    std::int16_t key = 0;

    byte* screen_buffer = new (std::nothrow) byte[screen_buffer_bytes];
    if (screen_buffer == nullptr) {
        std::fputs("kob2: cannot allocate the 64000-byte frame buffer\n", stderr);
        return 1;
    }
    const byte oldmode = *far_ptr<byte>(0x0040, 0x0049);
    {
        // Lives until the very end, after the buffer is freed: destroying it
        // gives back vector 8 and puts channel 0 back into mode 3.
        HTimer Count_Timer;

        yesound = 1;
        Check_command_line(argv);

        setmode(0x13);
        cls(screen_buffer);
        linedraw(10, 20, 300, 20, 4, screen_buffer);
        putwindow(0, 0, 319, 199, screen_buffer);

        Fly_Greet(screen_buffer);

        while (key != esc_key) {
            Put_letter(position, screen_buffer);
            position = static_cast<std::int16_t>(position + 1);
            // Switched on before this step's frames: the step that draws
            // text[110] is the first with the flag.
            if (position > flag_after_position) CheckPoint = 2;
            if (yesound >= 1) {
                sound(static_cast<unsigned>(soundlist[pos]));
                pos = static_cast<std::int16_t>(pos + 1);
            }
            if (pos >= soundlist_length) pos = 0;

            for (int i = 0; i < frames_per_character; ++i) {
                Count_Timer.timerOn();
                if (CheckPoint == 2) {
                    if (Denob < full_flag) Denob = static_cast<std::int16_t>(Denob + 1);
                    Do_sphears(angle, screen_buffer);
                }
                angle = static_cast<std::int16_t>(angle + 1);
                if (angle == NUMBER_OF_DEGREES) angle = 0;
                if (text[position] == '\0') position = 0;
                show_scroller(screen_buffer);
                if (kbhit()) key = static_cast<std::int16_t>(getch());
                while (Count_Timer.getElapsed() < frame_us) {}
                Count_Timer.timerOff();
            }
        }

        nosound();
        setmode(oldmode);
        delete[] screen_buffer;
    }
    return 0;
}

void Check_command_line(char** argv) {
    if (argv[1] != nullptr && argv[1][0] == 'N') {
        yesound = 0;
        return;
    }
    Show_info();
    while (!kbhit()) {}
    // The key stays queued; the first frame's keyboard poll reads it.
    yesound = 1;
}

void Fly_Greet(byte* screen_buffer) {
    for (int p = 1; p <= 29; ++p) {
        draw_glyph(greet_text[p], screen_buffer);
        for (int i = 0; i < frames_per_character; ++i) show_scroller(screen_buffer); // unpaced
    }
    delay(greeting_pause_ms);
}

void Put_letter(std::int16_t position, byte* screen_buffer) { draw_glyph(text[position], screen_buffer); }

void Do_sphears(std::int16_t count, byte* screen_buffer) {
    clrwin(61, 94, 190, 85, screen_buffer);
    for (std::int16_t i = 0; i < Denob; ++i) {
        point_type& dot = dot_flag_verts[i];
        displace(dot, count);
        const word x = static_cast<word>(dot.sx);
        const word y = static_cast<word>(dot.sy);
        if (dot.lt == 1)
            blueball(x, y, screen_buffer);
        else
            goldball(x, y, screen_buffer);
    }
    putwindow(61, 94, 190, 85, screen_buffer);
}

void Show_info() {
    window(1, 1, 80, 25);
    clrscr();
    textcolor(3);
    gotoxy(1, 1);
    cprintf("                                                         \r\n");
    cprintf(" Hello!  This program does some more stuff than the other\r\n");
    cprintf(" one.  It has some text (oh boy :) , a neater 'KOB' sign,\r\n");
    cprintf(" and even (hold that applause) irritating noise!  :)     \r\n");
    cprintf(" So please welcome....                  \t\t    \r\n");
    textcolor(6);
    cprintf("          KOB2              \r\n");
    textcolor(3);
    // The second block starts back on row 5: its first two lines, 57
    // columns each, cover the welcome line and the name line completely,
    // so the finished screen holds the introduction, the credits box on
    // rows 7 to 10 and the instructions, ending with line 20 on row 18.
    // Tabs are bytes like any other: the console shows them as CP437 glyphs.
    gotoxy(1, 5);
    cprintf(" If you want more information read the included doc!     \r\n");
    cprintf(" And now...this was written by....                       \r\n");
    cprintf("      \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB                                        \r\n");
    cprintf("      \xBA Quennet \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB                              \r\n");
    cprintf("      \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB Vorskane \xBA                              \r\n");
    cprintf("               \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC                              \r\n");
    cprintf("                                                                      \r\n");
    cprintf(" (Oh brother...)                                         \r\n");
    cprintf(" \r\n");
    cprintf(" \r\n");
    cprintf(" \r\n");
    cprintf("(To kill this intro and the _anoying_ sound type 'KOB2 N'osound \r\n");
    textcolor(6);
    cprintf(" Please strike a key and enjoy! \r\n");
    cprintf(" [ESC] when you want to quit. \r\n");
}

} // namespace quick

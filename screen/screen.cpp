#include "screen/screen.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/pc/dos.h"

namespace {

constexpr dword segment_bytes = 65536;

// A rectangle's row length: whole pairs of bytes.
word row_bytes(word width) { return static_cast<word>(width & 0xFFFE); }

// Calls `run(first_index, count)` for each row of a rectangle, split in two
// where a row's indices wrap past 65535, so that both the buffer and video
// memory see the same 16-bit index for every byte.
template <class Run>
void walk_rectangle(word X, word Y, word width, word rows, Run run) {
    const word count = row_bytes(width);
    word start = buffer_index(X, Y);
    for (word row = 0; row < rows; ++row) {
        if (count > 0) {
            const word first_part = static_cast<word>(std::min<dword>(count, segment_bytes - start));
            run(start, first_part);
            if (first_part < count) run(word{0}, static_cast<word>(count - first_part));
        }
        start = static_cast<word>(start + SCREEN_WIDTH);
    }
}

// ---- ball sprites ----

struct Sprite_pixel {
    std::int16_t offset; // dy*320 + dx from the anchor's buffer index
    byte color;
};

constexpr Sprite_pixel px(int dx, int dy, byte color) {
    return {static_cast<std::int16_t>(dy * SCREEN_WIDTH + dx), color};
}

using Sprite = std::array<Sprite_pixel, 21>;

// Row by row from the top, each row left to right, ending in a 0 pixel.
constexpr Sprite gold_sprite{{
    px(0, 0, 43), px(1, 0, 43), px(2, 0, 0),  px(-1, 1, 6), px(0, 1, 44), px(1, 1, 30), px(2, 1, 43),
    px(3, 1, 0),  px(-1, 2, 6), px(0, 2, 42), px(1, 2, 44), px(2, 2, 43), px(3, 2, 0),  px(-1, 3, 6),
    px(0, 3, 6),  px(1, 3, 42), px(2, 3, 6),  px(3, 3, 0),  px(0, 4, 6),  px(1, 4, 6),  px(2, 4, 0),
}};

constexpr Sprite blue_sprite{{
    px(0, 0, 33), px(1, 0, 33), px(2, 0, 0), px(-1, 1, 1), px(0, 1, 34), px(1, 1, 30), px(2, 1, 33),
    px(3, 1, 0),  px(-1, 2, 1), px(0, 2, 9), px(1, 2, 34), px(2, 2, 33), px(3, 2, 0),  px(-1, 3, 1),
    px(0, 3, 1),  px(1, 3, 9),  px(2, 3, 1), px(3, 3, 0),  px(0, 4, 1),  px(1, 4, 1),  px(2, 4, 0),
}};

// The sprite's writes as one fixed sequence, in table order: no loop, no test.
template <const Sprite& sprite, std::size_t... I>
void stamp(word anchor, byte* screen_buffer, std::index_sequence<I...>) {
    ((screen_buffer[static_cast<word>(anchor + sprite[I].offset)] = sprite[I].color), ...);
}

// ---- palette ----

constexpr word dac_registers = 256;
constexpr word dac_write_index_port = 0x3C8;
constexpr word dac_data_port = 0x3C9;
constexpr word input_status_port = 0x3DA;
constexpr byte vertical_retrace_bit = 0x08;
constexpr int fade_steps = 64;

byte OPAL[dac_registers * 3];

// Returns at the start of a vertical retrace: first lets a retrace in
// progress end, then waits for the next one to begin.
void wait_for_retrace_start() {
    while ((inportb(input_status_port) & vertical_retrace_bit) != 0) {}
    while ((inportb(input_status_port) & vertical_retrace_bit) == 0) {}
}

} // namespace

// ---- frame-buffer core ----

void setmode(word MODE) { bios_set_video_mode(static_cast<byte>(MODE & 0xFF)); }

void cls(byte* screen_buffer) { std::memset(screen_buffer, 0, static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT); }

void clrwin(word X1, word Y1, word W, word H, byte* screen_buffer) {
    walk_rectangle(X1, Y1, W, H,
                   [screen_buffer](word start, word count) { std::memset(screen_buffer + start, 0, count); });
}

void putwindow(word XPOS, word YPOS, word XSIZE, word YSIZE, byte* screen_buffer) {
    // Row by row as walk_rectangle goes, in one call to the machine.
    begin_video_copy();
    if (row_bytes(XSIZE) > 0)
        video_write_rows(screen_buffer, buffer_index(XPOS, YPOS), row_bytes(XSIZE), YSIZE, SCREEN_WIDTH);
    end_video_copy();
}

// ---- scroll, line and ball sprites ----

void shiftleft(byte* screen_buffer) {
    constexpr word first_row = 10;
    constexpr word last_row = 19;
    constexpr word first_column = 10;
    constexpr word last_column = 309;
    for (word y = first_row; y <= last_row; ++y) {
        byte* row = screen_buffer + y * SCREEN_WIDTH;
        for (word x = first_column; x <= last_column; ++x) row[x] = row[x + 1];
    }
}

void linedraw(word X1, word Y1, word X2, word Y2, word COLOR, byte* screen_buffer) {
    const byte color = static_cast<byte>(COLOR & 0xFF);
    word index = buffer_index(X1, Y1);
    word ERROR_TERM = 0;

    word Y_UNIT = SCREEN_WIDTH;
    word YDIFF = static_cast<word>(Y2 - Y1);
    if (static_cast<std::int16_t>(YDIFF) < 0) {
        Y_UNIT = static_cast<word>(0 - SCREEN_WIDTH);
        YDIFF = static_cast<word>(0 - YDIFF);
    }
    word X_UNIT = 1;
    word XDIFF = static_cast<word>(X2 - X1);
    if (static_cast<std::int16_t>(XDIFF) < 0) {
        X_UNIT = static_cast<word>(0 - 1);
        XDIFF = static_cast<word>(0 - XDIFF);
    }

    if (XDIFF >= YDIFF) {
        for (dword n = dword{XDIFF} + 1; n > 0; --n) {
            screen_buffer[index] = color;
            index = static_cast<word>(index + X_UNIT);
            ERROR_TERM = static_cast<word>(ERROR_TERM + YDIFF);
            if (ERROR_TERM >= XDIFF) {
                ERROR_TERM = static_cast<word>(ERROR_TERM - XDIFF);
                index = static_cast<word>(index + Y_UNIT);
            }
        }
    } else {
        for (dword n = dword{YDIFF} + 1; n > 0; --n) {
            screen_buffer[index] = color;
            index = static_cast<word>(index + Y_UNIT);
            ERROR_TERM = static_cast<word>(ERROR_TERM + XDIFF);
            if (ERROR_TERM >= YDIFF) {
                ERROR_TERM = static_cast<word>(ERROR_TERM - YDIFF);
                index = static_cast<word>(index + X_UNIT);
            }
        }
    }
}

void goldball(word X1, word Y1, byte* screen_buffer) {
    stamp<gold_sprite>(buffer_index(X1, Y1), screen_buffer, std::make_index_sequence<gold_sprite.size()>{});
}

void blueball(word X1, word Y1, byte* screen_buffer) {
    stamp<blue_sprite>(buffer_index(X1, Y1), screen_buffer, std::make_index_sequence<blue_sprite.size()>{});
}

// ---- palette ----

// The BIOS block write always loads the whole DAC; the register range the
// caller names is not used.
void setpalette(const byte* palette, [[maybe_unused]] word FIRSTREG, [[maybe_unused]] word NUMREGS) {
    bios_write_dac_block(0, dac_registers, palette);
}

// Fades by lowering each chosen component once the falling level reaches
// it, so every component ends at min(value, 64 - step) after each step.
void fadepalout(word START, word COUNT) {
    bios_read_dac_block(0, dac_registers, OPAL);
    // Registers past 255 do not exist; a range reaching beyond them stops there.
    const dword end = std::min<dword>(dword{START} + COUNT, dac_registers);
    for (int step = 1; step <= fade_steps; ++step) {
        const byte level = static_cast<byte>(fade_steps + 1 - step);
        for (dword i = dword{START} * 3; i < end * 3; ++i)
            if (OPAL[i] == level) --OPAL[i];
        wait_for_retrace_start();
        for (dword n = START; n < end; ++n) {
            outportb(dac_write_index_port, static_cast<byte>(n));
            outportb(dac_data_port, OPAL[n * 3]);
            outportb(dac_data_port, OPAL[n * 3 + 1]);
            outportb(dac_data_port, OPAL[n * 3 + 2]);
        }
    }
}

const byte* fadepalout_table() { return OPAL; }

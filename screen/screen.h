// SCREEN: the frame-buffer library of both demos.
//
// All drawing goes into the off-screen frame buffer; putwindow is the only
// routine that writes video memory. Pixel (X, Y) is buffer index
// (Y*320 + X) mod 65536 in 16-bit arithmetic, with no clipping. The buffer
// is allocated with screen_buffer_bytes (a whole 64 KiB segment), so no
// 16-bit index can leave it.
#pragma once

#include <cstddef>

#include "platform/pc/types.h"

constexpr word SCREEN_WIDTH = 320;
constexpr word SCREEN_HEIGHT = 200;
constexpr std::size_t screen_buffer_bytes = 65536;

// (Y*320 + X) mod 65536: negative coordinates enter as two's complement and
// every intermediate result keeps only its low 16 bits.
constexpr word buffer_index(word X, word Y) { return static_cast<word>(static_cast<word>(Y * SCREEN_WIDTH) + X); }

// ---- frame-buffer core ----
void setmode(word MODE);
void cls(byte* screen_buffer);
// Inline: a frame plots a dot at a time.
inline void putpix(word X1, word Y1, word COLOR, byte* screen_buffer) {
    screen_buffer[buffer_index(X1, Y1)] = static_cast<byte>(COLOR & 0xFF);
}
void clrwin(word X1, word Y1, word W, word H, byte* screen_buffer);
void putwindow(word XPOS, word YPOS, word XSIZE, word YSIZE, byte* screen_buffer);

// ---- scroll, line and ball sprites ----
void shiftleft(byte* screen_buffer);
void linedraw(word X1, word Y1, word X2, word Y2, word COLOR, byte* screen_buffer);
void goldball(word X1, word Y1, byte* screen_buffer);
void blueball(word X1, word Y1, byte* screen_buffer);

// ---- palette ----
void setpalette(const byte* palette, word FIRSTREG, word NUMREGS);
void fadepalout(word START, word COUNT);
// fadepalout's own DAC table (768 bytes), kept between calls.
const byte* fadepalout_table();

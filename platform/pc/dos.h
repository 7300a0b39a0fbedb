// What the demo programs see of the PC: port I/O, interrupts, the BIOS,
// the speaker, the keyboard and the text console, as plain functions.
//
// Every call below is an access to the virtual PC: it costs machine time,
// lets due timer interrupts in (when the interrupt flag is set) and gives
// the host its turn. The calls act on the machine made current on the
// calling thread by platform::pc::Machine_scope (see machine.h); calling them
// with no current machine is a programming error and aborts.
#pragma once

#include "platform/pc/types.h"

// ---- ports and interrupts -------------------------------------------------
void outportb(word port, byte value);
byte inportb(word port);

void disable(); // clear the interrupt flag
void enable();  // set the interrupt flag; interrupts that came due are taken now

// interrupt_handler: see types.h
interrupt_handler getvect(int vector);
void setvect(int vector, interrupt_handler handler);

// ---- speaker --------------------------------------------------------------
// Through channel 2 of the 8254 and port 61h, as on the PC.
void sound(unsigned freq_hz);
void nosound();

// ---- keyboard -------------------------------------------------------------
int kbhit(); // non-zero while a key waits; consumes nothing
int getch(); // next character code; an extended key gives 0, then its scan code

// ---- text console (80x25, code page 437) -------------------------------------
void window(int left, int top, int right, int bottom);
void clrscr();
void textcolor(int color);
void gotoxy(int x, int y);
// Writes `text` literally at the cursor: "\r" to column 1, "\n" one row
// down, every other byte shown as its CP437 glyph. No format directives.
int cprintf(const char* text);

// ---- machine time -----------------------------------------------------------
// Waits the given milliseconds of machine time.
void delay(unsigned delay_ms);

// ---- BIOS video services (INT 10h) -------------------------------------------
void bios_set_video_mode(byte mode);                                // AH=00h
void bios_write_dac_block(word first, word count, const byte* rgb); // AX=1012h
void bios_read_dac_block(word first, word count, byte* rgb);        // AX=1017h

// ---- real-mode memory ---------------------------------------------------------
// Reads and writes of the PC's first megabyte (BIOS data area at 0040:0000,
// video memory at A000:0000). One call is one bus access of `size` bytes
// (1, 2 or 4, little-endian); the offset wraps within the segment.
dword far_read(word segment, word offset, unsigned size);
void far_write(word segment, word offset, unsigned size, dword value);

// A far pointer to a byte, word or dword in real-mode memory: `*p` reads,
// `*p = v` writes, each one access through the machine.
template <class T>
class far_ptr {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);

public:
    class reference {
    public:
        constexpr reference(word segment, word offset) : segment_(segment), offset_(offset) {}
        operator T() const { return static_cast<T>(far_read(segment_, offset_, sizeof(T))); }
        const reference& operator=(T value) const {
            far_write(segment_, offset_, sizeof(T), static_cast<dword>(value));
            return *this;
        }

    private:
        word segment_;
        word offset_;
    };

    constexpr far_ptr(word segment, word offset) : segment_(segment), offset_(offset) {}
    constexpr reference operator*() const { return reference(segment_, offset_); }
    constexpr word segment() const { return segment_; }
    constexpr word offset() const { return offset_; }

private:
    word segment_;
    word offset_;
};

// Copies `count` bytes from `src` into video memory at A000:`offset`; the
// offset wraps within the 64 KiB segment. Costs bus time per byte.
void video_write(word offset, const byte* src, word count);

// Copies a rectangle of the 64 KiB buffer `buffer` into video memory at the
// same 16-bit indices: `rows` rows of `count` bytes, the first starting at
// `first`, each next one `stride` bytes on; a row whose indices pass 65535
// goes on at 0 in both. The same as video_write row by row (a wrapping row
// in two parts), with the same costs and interrupts between the rows, in one
// call.
void video_write_rows(const byte* buffer, word first, word count, word rows, word stride);

// Marks the video writes between the two calls as one copy of a picture
// (the screen library's putwindow, row by row): a refresh that falls inside
// it is presented once the copy is complete. Neither is an access: they
// cost nothing, and interrupts still come in between the rows.
void begin_video_copy();
void end_video_copy();

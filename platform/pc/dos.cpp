// The program-facing PC operations, each handed to the current machine.
#include "platform/pc/dos.h"

#include "platform/pc/bios.h"
#include "platform/pc/conio.h"
#include "platform/pc/machine.h"

using platform::pc::Bios;
using platform::pc::Conio;
using platform::pc::current_machine;

// The machine is looked up afresh on every call, so these functions hold no state and follow
// whichever machine the calling thread has current.
void outportb(word port, byte value) { current_machine().port_out(port, value); }
byte inportb(word port) { return current_machine().port_in(port); }
void disable() { current_machine().disable_interrupts(); }
void enable() { current_machine().enable_interrupts(); }
interrupt_handler getvect(int vector) { return current_machine().get_vector(vector); }
void setvect(int vector, interrupt_handler handler) { current_machine().set_vector(vector, handler); }
void sound(unsigned freq_hz) { current_machine().sound(freq_hz); }
void nosound() { current_machine().nosound(); }
int kbhit() { return Bios::kbhit(current_machine()); }
// Waits for a key, but a machine told to quit gets ESC when its buffer is empty, so the wait can
// still end.
int getch() { return Bios::getch(current_machine()); }
// The corners are 1-based screen positions, both included; a window off the screen or with swapped
// corners changes nothing, and a valid one puts the cursor at its top left.
void window(int left, int top, int right, int bottom) { Conio::window(current_machine(), left, top, right, bottom); }
void clrscr() { Conio::clrscr(current_machine()); }
// Bits 4-6 of the attribute stay, the rest come from `color`: 0x8E on 0x17 gives 0x9E.
void textcolor(int color) { Conio::textcolor(current_machine(), color); }
// Counted from the window's corner; a position outside the window leaves the cursor where it is.
void gotoxy(int x, int y) { Conio::gotoxy(current_machine(), x, y); }
// The count includes "\r" and "\n": "Hi\r\n" gives 4.
int cprintf(const char* text) { return Conio::write(current_machine(), text); }
void delay(unsigned delay_ms) { Conio::delay_ms(current_machine(), delay_ms); }
void bios_set_video_mode(byte mode) { Bios::set_video_mode(current_machine(), mode); }
void bios_write_dac_block(word first, word count, const byte* rgb) {
    Bios::write_dac_block(current_machine(), first, count, rgb);
}
void bios_read_dac_block(word first, word count, byte* rgb) {
    Bios::read_dac_block(current_machine(), first, count, rgb);
}
dword far_read(word segment, word offset, unsigned size) { return current_machine().far_read(segment, offset, size); }
void far_write(word segment, word offset, unsigned size, dword value) {
    current_machine().far_write(segment, offset, size, value);
}
void video_write(word offset, const byte* src, word count) { current_machine().video_write(offset, src, count); }
// A row with `first` 65530 and `count` 10 covers indices 65530 to 65535, then 0 to 3, in the
// buffer and in video memory alike.
void video_write_rows(const byte* buffer, word first, word count, word rows, word stride) {
    current_machine().video_write_rows(buffer, first, count, rows, stride);
}
void begin_video_copy() { current_machine().begin_video_copy(); }
void end_video_copy() { current_machine().end_video_copy(); }

// The program-facing PC operations, each handed to the current machine.
#include "platform/pc/dos.h"

#include "platform/pc/machine.h"

using platform::current_machine;

void outportb(word port, byte value) { current_machine().port_out(port, value); }
byte inportb(word port) { return current_machine().port_in(port); }
void disable() { current_machine().disable_interrupts(); }
void enable() { current_machine().enable_interrupts(); }
interrupt_handler getvect(int vector) { return current_machine().get_vector(vector); }
void setvect(int vector, interrupt_handler handler) { current_machine().set_vector(vector, handler); }
void sound(unsigned freq_hz) { current_machine().sound(freq_hz); }
void nosound() { current_machine().nosound(); }
int kbhit() { return current_machine().kbhit(); }
int getch() { return current_machine().getch(); }
void window(int left, int top, int right, int bottom) { current_machine().console_window(left, top, right, bottom); }
void clrscr() { current_machine().console_clrscr(); }
void textcolor(int color) { current_machine().console_textcolor(color); }
void gotoxy(int x, int y) { current_machine().console_gotoxy(x, y); }
int cprintf(const char* text) { return current_machine().console_write(text); }
void delay(unsigned delay_ms) { current_machine().delay_ms(delay_ms); }
void bios_set_video_mode(byte mode) { current_machine().bios_set_video_mode(mode); }
void bios_write_dac_block(word first, word count, const byte* rgb) { current_machine().bios_write_dac_block(first, count, rgb); }
void bios_read_dac_block(word first, word count, byte* rgb) { current_machine().bios_read_dac_block(first, count, rgb); }
dword far_read(word segment, word offset, unsigned size) { return current_machine().far_read(segment, offset, size); }
void far_write(word segment, word offset, unsigned size, dword value) { current_machine().far_write(segment, offset, size, value); }
void video_write(word offset, const byte* src, word count) { current_machine().video_write(offset, src, count); }
void begin_video_copy() { current_machine().begin_video_copy(); }
void end_video_copy() { current_machine().end_video_copy(); }

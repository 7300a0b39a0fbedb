// The C library's console and time services on the machine: the conio
// text window, cursor, colour and writes on the VGA's text memory, and
// delay.
//
// Each is a program operation: it enters through the machine's access
// point and costs machine time as the call would.
#pragma once

namespace platform::pc {

class Machine;

class Conio {
public:
    static void window(Machine& m, int left, int top, int right, int bottom);
    static void clrscr(Machine& m);
    static void textcolor(Machine& m, int color);
    static void gotoxy(Machine& m, int x, int y);
    // Writes `text` literally at the cursor; returns the count written.
    static int write(Machine& m, const char* text);
    // Waits `ms` milliseconds of machine time.
    static void delay_ms(Machine& m, unsigned ms);
};

} // namespace platform::pc

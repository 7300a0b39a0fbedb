/*
 * Runs the text console as timed machine operations: each call enters through begin_operation()
 * before it touches the console or reads the clock. The calls that alter text cells announce it
 * with note_change() first and charge by the character afterwards.
 */
#include "platform/pc/conio.h"

#include "platform/pc/machine.h"

namespace platform::pc {

void Conio::window(Machine& m, int left, int top, int right, int bottom) {
    m.begin_operation();
    m.console_.window(left, top, right, bottom);
    m.charge(m.timing_.bios_call_ns);
}

void Conio::clrscr(Machine& m) {
    m.begin_operation();
    m.note_change();
    m.console_.clrscr(m.vga_.text_cells());
    // Charged for all 80 * 25 cells, even when the window cleared is smaller.
    m.charge(m.timing_.bios_call_ns + Console::columns * Console::rows * m.timing_.console_char_ns);
}

void Conio::textcolor(Machine& m, int color) {
    m.begin_operation();
    m.console_.textcolor(color);
}

void Conio::gotoxy(Machine& m, int x, int y) {
    m.begin_operation();
    m.console_.gotoxy(x, y);
    m.charge(m.timing_.bios_call_ns);
}

int Conio::write(Machine& m, const char* text) {
    m.begin_operation();
    m.note_change();
    int length = 0;
    while (text[length] != '\0') ++length;
    const int written = m.console_.write(m.vga_.text_cells(), text, length);
    m.charge(m.timing_.bios_call_ns + written * m.timing_.console_char_ns);
    return written;
}

void Conio::delay_ms(Machine& m, unsigned ms) {
    m.begin_operation();
    // The target is fixed once on entry, so waits that end before it do not add up to a longer
    // delay.
    const std::int64_t target = m.clock_.now_ns() + static_cast<std::int64_t>(ms) * 1'000'000;
    while (m.clock_.now_ns() < target) m.wait_for_next_event(target);
}

} // namespace platform::pc

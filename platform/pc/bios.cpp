/*
 * The BIOS services of the emulated PC, working directly on the Machine passed in. Video, palette
 * and keyboard calls open with begin_operation and charge emulated time for their work. The video
 * mode and tick count are also kept in the BIOS data area in the machine's memory. The timer
 * handler runs from the vector that power_on installs.
 */
#include "platform/pc/bios.h"

#include <algorithm>

#include "platform/pc/machine.h"
#include "platform/pc/pc_keys.h"

namespace platform::pc {

namespace {

// The BIOS data area, at segment 0040h.
namespace bios_data {
constexpr word segment = 0x40;
constexpr word video_mode = 0x49;    // byte: the current video mode
constexpr word columns = 0x4A;       // word: text columns
constexpr word tick_counter = 0x6C;  // dword: timer ticks since midnight
constexpr word midnight_flag = 0x70; // byte: set when the tick counter wraps
// Real-mode address: 0x40 * 16 + 0x6C = 0x46C for the tick counter.
constexpr dword linear(word offset) { return (dword{segment} << 4) + offset; }
} // namespace bios_data

// 1573040 ticks, 24 hours at about 18.2 a second.
constexpr dword ticks_per_day = 0x1800B0;
constexpr std::int64_t mode13_screen_bytes = 320 * 200;

} // namespace

void Bios::power_on(Machine& m) {
    m.ram_[bios_data::linear(bios_data::video_mode)] = m.vga_.mode();
    m.ram_[bios_data::linear(bios_data::columns)] = Vga::text_columns;
    m.vectors_[Machine::timer_vector] = &Bios::timer_interrupt;
}

// ---------------------------------------------------------------------------
// Video services

void Bios::set_video_mode(Machine& m, byte mode) {
    m.begin_operation();
    m.note_change();
    const bool supported = m.vga_.set_mode(mode);
    // An unsupported mode leaves the data area and console alone, but is still traced and charged
    // as a call.
    if (supported) {
        m.ram_[bios_data::linear(bios_data::video_mode)] = m.vga_.mode();
        m.console_.reset();
    }
    m.trace(Trace_line(m.clock_.now_ns(), "mode")
                .field("mode", mode & ~Vga::keep_memory_bit)
                .field("supported", supported));
    if (supported && m.vga_.mode() == static_cast<byte>(Video_mode::graphics320x200))
        m.trace(Trace_line(m.clock_.now_ns(), "dac").field("via", "mode_set").field("first", 0).field("count", 256));
    // With the keep-memory bit set no clearing time is charged, only the call itself.
    const bool cleared = supported && (mode & Vga::keep_memory_bit) == 0;
    m.charge(m.timing_.bios_call_ns + (cleared ? mode13_screen_bytes * m.timing_.video_byte_ns : 0));
}

void Bios::write_dac_block(Machine& m, word first, word count, const byte* rgb) {
    m.begin_operation();
    m.note_change();
    m.vga_.write_dac(first, count, rgb);
    m.trace(
        Trace_line(m.clock_.now_ns(), "dac").field("via", "bios_write").field("first", first).field("count", count));
    // Three port accesses a colour, so 256 colours cost 768 of them plus the call.
    m.charge(m.timing_.bios_call_ns + 3 * static_cast<std::int64_t>(count) * m.timing_.port_access_ns);
}

void Bios::read_dac_block(Machine& m, word first, word count, byte* rgb) {
    m.begin_operation();
    m.vga_.read_dac(first, count, rgb);
    m.charge(m.timing_.bios_call_ns + 3 * static_cast<std::int64_t>(count) * m.timing_.port_access_ns);
}

// ---------------------------------------------------------------------------
// Keyboard

void Bios::press_quit_key(Machine& m) {
    // Waits for an empty buffer, so keys already queued are read first and repeated calls do not
    // pile up ESCs.
    if (!m.quitting() || m.keyboard_.kbhit()) return;
    const Key esc = pc_key(Pc_key::escape);
    m.trace(Trace_line(m.clock_.now_ns(), "key_queued").field("code", esc.code).field("scan", esc.scan));
    m.keyboard_.push(esc);
}

int Bios::kbhit(Machine& m) {
    // Both values are taken ahead of begin_operation: whether the previous kbhit found no key, and
    // the interrupt count before this call.
    const bool polling = m.polling_keyboard_;
    const std::uint64_t irq_before = m.irq_delivered_;
    m.begin_operation();
    if (polling) m.sleep_through_keyboard_poll(irq_before);
    press_quit_key(m);
    m.charge(m.timing_.bios_call_ns);
    const bool hit = m.keyboard_.kbhit();
    // A miss makes the next kbhit go through sleep_through_keyboard_poll; a hit ends the polling.
    m.polling_keyboard_ = !hit;
    return hit ? 1 : 0;
}

int Bios::getch(Machine& m) {
    m.begin_operation();
    press_quit_key(m);
    while (!m.keyboard_.kbhit()) {
        m.wait_for_next_event();
        // Repeated after each wait because quitting may begin during it; without the ESC the loop
        // could wait for a key that never comes.
        press_quit_key(m);
    }
    m.charge(m.timing_.bios_call_ns);
    const int code = m.keyboard_.getch();
    m.trace(Trace_line(m.clock_.now_ns(), "key_read").field("code", code));
    return code;
}

// ---------------------------------------------------------------------------
// The timer tick

void Bios::timer_interrupt() {
    // An interrupt handler gets no arguments, so the machine has to be looked up.
    Machine& m = current_machine();
    dword ticks = m.far_read(bios_data::segment, bios_data::tick_counter, 4) + 1;
    // Tick 0x1800AF is the last of the day: the next one stores 0 and sets the midnight flag,
    // which this handler never clears.
    if (ticks >= ticks_per_day) {
        ticks = 0;
        m.far_write(bios_data::segment, bios_data::midnight_flag, 1, 1);
    }
    m.far_write(bios_data::segment, bios_data::tick_counter, 4, ticks);
    // Until it gets this command the interrupt controller holds back further timer interrupts, and
    // the clock would stop.
    m.port_out(Pic8259::command_port, Pic8259::end_of_interrupt);
}

} // namespace platform::pc

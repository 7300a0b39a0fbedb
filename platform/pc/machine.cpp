#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

Machine* g_current = nullptr;

constexpr dword bda_video_mode = 0x449;
constexpr dword bda_columns = 0x44A;
constexpr dword bda_tick_counter = 0x46C;
constexpr dword bda_midnight_flag = 0x470;
constexpr dword ticks_per_day = 0x1800B0;
constexpr dword vram_base = 0xA0000;
constexpr word pic_command_port = 0x20;

std::int64_t refresh_ns() { return Vga::frame_start_ns(1); }

} // namespace

Machine::Machine(const Machine_config& config)
    : clock_(config.clock),
      wall_(Clock_kind::real),
      timing_(config.timing),
      pace_to_real_(config.pace_to_real),
      ram_(1 << 20, 0),
      script_(config.keys),
      quit_at_ns_(config.quit_at_ns),
      pause_at_ns_(config.pause_at_ns),
      state_(std::make_unique<Screen_state>()) {
    if (!config.trace_path.empty()) trace_ = std::make_unique<Trace>(config.trace_path);
    std::stable_sort(script_.begin(), script_.end(),
                     [](const Scripted_key& a, const Scripted_key& b) { return a.t_ns < b.t_ns; });
    ram_[bda_video_mode] = vga_.mode();
    ram_[bda_columns] = 80;
    vectors_[timer_vector] = &Machine::bios_timer_interrupt;
    next_retrace_ns_ = Vga::frame_start_ns(1);
    next_irq_ns_ = Pit8254::time_of_pulse(pit_.next_channel0_period_end(0));
    plan_next_event();
}

Machine::~Machine() {
    if (g_current == this) g_current = nullptr;
}

// ---------------------------------------------------------------------------
// The access point

void Machine::plan_next_event() {
    std::int64_t next = std::min(next_retrace_ns_, next_irq_ns_);
    if (next_script_key_ < script_.size()) next = std::min(next, script_[next_script_key_].t_ns);
    if (quit_at_ns_ && !quitting_) next = std::min(next, *quit_at_ns_);
    if (pause_at_ns_) next = std::min(next, *pause_at_ns_);
    if (present_due_) next = 0; // look again at the next access
    next_event_ns_ = next;
}

void Machine::count_raised_interrupts() {
    const std::int64_t pulse = Pit8254::pulse_at(clock_.now_ns());
    const std::uint64_t raised = irq_raised_before_ + static_cast<std::uint64_t>(pit_.channel0_periods(pulse));
    irq_waiting_ = raised > irq_delivered_;
    next_irq_ns_ = Pit8254::time_of_pulse(pit_.next_channel0_period_end(pulse));
}

void Machine::deliver_interrupts() {
    const std::int64_t pulse = Pit8254::pulse_at(clock_.now_ns());
    const std::uint64_t raised = irq_raised_before_ + static_cast<std::uint64_t>(pit_.channel0_periods(pulse));
    std::uint64_t count = 0;
    while (irq_delivered_ < raised && interrupt_flag_) {
        ++irq_delivered_;
        ++count;
        interrupt_flag_ = false; // the CPU clears IF on entry; IRET restores it
        in_handler_ = true;
        // The handler's own accesses do not end the program's run of video writes.
        const bool in_video_burst = in_video_burst_;
        if (interrupt_handler handler = vectors_[timer_vector]) handler();
        in_video_burst_ = in_video_burst;
        in_handler_ = false;
        interrupt_flag_ = true;
    }
    irq_waiting_ = irq_delivered_ < raised;
    if (count > 0)
        trace(Trace_line(clock_.now_ns(), "irq")
                  .field("vector", timer_vector)
                  .field("count", static_cast<std::int64_t>(count))
                  .field("total", static_cast<std::int64_t>(irq_delivered_)));
}

void Machine::service() {
    if (in_service_) return;
    in_service_ = true;
    if (attention_.load()) {
        std::unique_lock lock(inbox_mutex_);
        attention_ = false;
        resume_cv_.wait(lock, [this] { return !paused_.load(); });
        for (const Key& key : inbox_keys_) {
            trace(Trace_line(clock_.now_ns(), "key_queued").field("code", key.code).field("scan", key.scan));
            keyboard_.push(key);
        }
        inbox_keys_.clear();
        if (inbox_quit_) quitting_ = true;
    }
    const std::int64_t now = clock_.now_ns();
    while (next_script_key_ < script_.size() && script_[next_script_key_].t_ns <= now) {
        const Key key = script_[next_script_key_++].key;
        trace(Trace_line(now, "key_queued").field("code", key.code).field("scan", key.scan));
        keyboard_.push(key);
    }
    if (quit_at_ns_ && now >= *quit_at_ns_) quitting_ = true;

    count_raised_interrupts();
    if (irq_waiting_ && interrupt_flag_ && !in_handler_) deliver_interrupts();

    const std::int64_t t = clock_.now_ns();
    if (t >= next_retrace_ns_) {
        present_due_ = true;
        next_retrace_ns_ = Vga::frame_start_ns(Vga::frame_at(t) + 1);
        if (pace_to_real_ && clock_.kind() == Clock_kind::virtual_time) wall_.wait_until(t);
    }
    // A run of video-memory writes is presented whole, unless it goes on
    // for longer than a frame and a half (an unpaced animation).
    if (present_due_ && (!in_video_burst_ || t - burst_start_ns_ > refresh_ns() * 3 / 2)) {
        present_due_ = false;
        present_if_changed(t);
    }
    if (pause_at_ns_ && t >= *pause_at_ns_) {
        pause_at_ns_.reset();
        present_if_changed(t);
        pause();
        std::unique_lock lock(inbox_mutex_);
        resume_cv_.wait(lock, [this] { return !paused_.load(); });
    }
    plan_next_event();
    in_service_ = false;
}

void Machine::note_change() {
    if (!first_change_ns_) first_change_ns_ = clock_.now_ns();
}

void Machine::present_if_changed(std::int64_t now) {
    if (vga_.generation() == presented_generation_) return;
    presented_generation_ = vga_.generation();
    clock_.settle(); // the host gets the picture at its machine time
    if (dac_port_writes_ > 0) {
        trace(Trace_line(now, "dac").field("via", "ports").field("writes", static_cast<std::int64_t>(dac_port_writes_)));
        dac_port_writes_ = 0;
    }
    Screen_state& s = *state_;
    s.mode = vga_.mode();
    s.vram = vga_.vram();
    s.text = vga_.text();
    s.dac = vga_.dac();
    s.cursor_column = console_.screen_column();
    s.cursor_row = console_.screen_row();
    s.t_ns = now;
    s.drawn_ns = first_change_ns_.value_or(now);
    s.number = ++frames_presented_;
    first_change_ns_.reset();
    trace(Trace_line(now, "frame")
              .field("n", static_cast<std::int64_t>(s.number))
              .field("mode", s.mode)
              .field("drawn_us", static_cast<double>(s.drawn_ns) / 1000.0));
    for (Machine_observer* o : observers_) o->on_frame(s);
}

// ---------------------------------------------------------------------------
// Ports and interrupts

void Machine::port_out(word port, byte value) {
    in_video_burst_ = false;
    access();
    const std::int64_t now = clock_.now_ns();
    const std::int64_t pulse = Pit8254::pulse_at(now);
    switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43: {
        const std::int64_t periods_before = pit_.channel0_periods(pulse);
        if (pit_.write_port(port, value, pulse)) {
            const int ch = port - 0x40;
            if (ch == 0) {
                irq_raised_before_ += static_cast<std::uint64_t>(periods_before);
                count_raised_interrupts();
                plan_next_event();
            }
            const Pit8254::Channel& c = pit_.channel(ch);
            trace(Trace_line(now, "pit")
                      .field("channel", ch)
                      .field("mode", c.mode)
                      .field("count", static_cast<std::int64_t>(c.count)));
        }
        // Only channel 2 feeds the speaker; a latch or a channel-0 command
        // (the frame timer's, thousands a second) cannot change the tone.
        if (port == 0x42 || (port == 0x43 && (value >> 6) == 2)) update_tone();
        break;
    }
    case Speaker::control_port:
        speaker_.write_port61(value);
        update_tone();
        break;
    case Vga::dac_read_index_port:
    case Vga::dac_write_index_port:
        vga_.write_port(port, value);
        break;
    case Vga::dac_data_port:
        vga_.write_port(port, value);
        ++dac_port_writes_;
        note_change();
        break;
    case pic_command_port:
        break; // end of interrupt: delivery needs no acknowledgement here
    default:
        break;
    }
    charge(timing_.port_access_ns);
}

byte Machine::port_in(word port) {
    in_video_burst_ = false;
    access();
    if (port >= 0x40 && port <= 0x42 && clock_.kind() == Clock_kind::real) sleep_through_timer_poll();
    const std::int64_t now = clock_.now_ns();
    byte value = 0xFF;
    switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
        value = pit_.read_port(port, Pit8254::pulse_at(now));
        break;
    case Speaker::control_port:
        value = speaker_.port61();
        break;
    case Vga::dac_read_index_port:
    case Vga::dac_write_index_port:
    case Vga::dac_data_port:
    case Vga::input_status_port:
        value = vga_.read_port(port, now);
        break;
    default:
        break;
    }
    charge(timing_.port_access_ns);
    return value;
}

std::int64_t Machine::next_event_to_wake_for() const {
    std::int64_t next = next_irq_ns_;
    if (next_script_key_ < script_.size()) next = std::min(next, script_[next_script_key_].t_ns);
    if (quit_at_ns_ && !quitting_) next = std::min(next, *quit_at_ns_);
    if (pause_at_ns_) next = std::min(next, *pause_at_ns_);
    // A retrace with nothing new to show changes nothing.
    if (present_due_ || vga_.generation() != presented_generation_) next = std::min(next, next_retrace_ns_);
    return next;
}

void Machine::sleep_through_timer_poll() {
    const std::optional<std::int64_t> wake = timer_poll_.on_read(clock_.now_ns(), clock_.charged_ns());
    // An interrupt already raised waits for the program to enable them: it
    // is not to wait longer.
    if (!wake || irq_waiting_ || in_handler_ || attention_.load(std::memory_order_relaxed)) return;
    constexpr std::int64_t min_sleep_ns = 2'000'000; // shorter stretches are emulated
    const std::int64_t until = std::min(*wake, next_event_to_wake_for());
    if (until - clock_.now_ns() < min_sleep_ns) return;
    clock_.wait_until(until);
    access(); // what fell due meanwhile comes first, as it would have
}

void Machine::disable_interrupts() {
    in_video_burst_ = false;
    access();
    interrupt_flag_ = false;
}

void Machine::enable_interrupts() {
    in_video_burst_ = false;
    interrupt_flag_ = true;
    access();
}

interrupt_handler Machine::get_vector(int vector) {
    in_video_burst_ = false;
    access();
    charge(timing_.bios_call_ns);
    return vectors_[static_cast<std::size_t>(vector & 0xFF)];
}

void Machine::set_vector(int vector, interrupt_handler handler) {
    in_video_burst_ = false;
    access();
    vectors_[static_cast<std::size_t>(vector & 0xFF)] = handler;
    if ((vector & 0xFF) == timer_vector)
        trace(Trace_line(clock_.now_ns(), "vector").field("vector", timer_vector).field("original", vector8_is_original()));
    charge(timing_.bios_call_ns);
}

bool Machine::vector8_is_original() const { return vectors_[timer_vector] == &Machine::bios_timer_interrupt; }

void Machine::bios_timer_interrupt() {
    Machine& m = current_machine();
    dword ticks = m.far_read(0x40, 0x6C, 4) + 1;
    if (ticks >= ticks_per_day) {
        ticks = 0;
        m.far_write(0x40, 0x70, 1, 1);
    }
    m.far_write(0x40, 0x6C, 4, ticks);
    m.port_out(pic_command_port, 0x20);
}

// ---------------------------------------------------------------------------
// Speaker

void Machine::update_tone() {
    const double hz = speaker_.tone_hz(pit_);
    if (hz == tone_hz_) return;
    tone_hz_ = hz;
    clock_.settle();
    for (Machine_observer* o : observers_) o->on_tone(clock_.now_ns(), hz);
}

void Machine::sound(unsigned freq_hz) {
    in_video_burst_ = false;
    access();
    if (freq_hz == 0) { // no tone has frequency 0; the divisor would be undefined
        nosound();
        return;
    }
    dword divisor = static_cast<dword>(Pit8254::input_hz / freq_hz);
    divisor = std::clamp<dword>(divisor, 1, 65535);
    trace(Trace_line(clock_.now_ns(), "sound")
              .field("requested_hz", freq_hz)
              .field("divisor", static_cast<std::int64_t>(divisor))
              .field("freq_hz", static_cast<double>(Pit8254::input_hz) / divisor));
    port_out(0x43, 0xB6); // channel 2, low then high byte, mode 3
    port_out(0x42, static_cast<byte>(divisor & 0xFF));
    port_out(0x42, static_cast<byte>(divisor >> 8));
    port_out(Speaker::control_port, static_cast<byte>(port_in(Speaker::control_port) | 0x03));
}

void Machine::nosound() {
    in_video_burst_ = false;
    access();
    trace(Trace_line(clock_.now_ns(), "nosound"));
    port_out(Speaker::control_port, static_cast<byte>(port_in(Speaker::control_port) & 0xFC));
}

// ---------------------------------------------------------------------------
// Keyboard

void Machine::press_quit_key() {
    if (!quitting_ || keyboard_.kbhit()) return;
    const Key esc{27, 0x01};
    trace(Trace_line(clock_.now_ns(), "key_queued").field("code", esc.code).field("scan", esc.scan));
    keyboard_.push(esc);
}

int Machine::kbhit() {
    in_video_burst_ = false;
    access();
    press_quit_key();
    charge(timing_.bios_call_ns);
    return keyboard_.kbhit() ? 1 : 0;
}

int Machine::getch() {
    in_video_burst_ = false;
    access();
    press_quit_key();
    while (!keyboard_.kbhit()) { // getch waits for a key
        clock_.wait_until(std::max(clock_.now_ns() + 1, next_event_ns_));
        access();
        press_quit_key();
    }
    charge(timing_.bios_call_ns);
    const int code = keyboard_.getch();
    trace(Trace_line(clock_.now_ns(), "key_read").field("code", code));
    return code;
}

void Machine::post_key(Key key) {
    std::lock_guard lock(inbox_mutex_);
    inbox_keys_.push_back(key);
    attention_ = true;
}

void Machine::request_quit() {
    {
        std::lock_guard lock(inbox_mutex_);
        inbox_quit_ = true;
        attention_ = true;
    }
    resume(); // a paused machine has to run on to its end
}

void Machine::pause() {
    std::lock_guard lock(inbox_mutex_);
    if (paused_) return;
    clock_.pause();
    wall_.pause();
    paused_ = true;
    attention_ = true;
}

void Machine::resume() {
    {
        std::lock_guard lock(inbox_mutex_);
        if (!paused_) return;
        clock_.resume();
        wall_.resume();
        paused_ = false;
    }
    resume_cv_.notify_all();
}

// ---------------------------------------------------------------------------
// Console

void Machine::console_window(int left, int top, int right, int bottom) {
    in_video_burst_ = false;
    access();
    console_.window(left, top, right, bottom);
    charge(timing_.bios_call_ns);
}

void Machine::console_clrscr() {
    in_video_burst_ = false;
    access();
    note_change();
    console_.clrscr(vga_.text_cells());
    charge(timing_.bios_call_ns + Console::columns * Console::rows * timing_.console_char_ns);
}

void Machine::console_textcolor(int color) {
    in_video_burst_ = false;
    access();
    console_.textcolor(color);
}

void Machine::console_gotoxy(int x, int y) {
    in_video_burst_ = false;
    access();
    console_.gotoxy(x, y);
    charge(timing_.bios_call_ns);
}

int Machine::console_write(const char* text) {
    in_video_burst_ = false;
    access();
    note_change();
    int length = 0;
    while (text[length] != '\0') ++length;
    const int written = console_.write(vga_.text_cells(), text, length);
    charge(timing_.bios_call_ns + written * timing_.console_char_ns);
    return written;
}

// ---------------------------------------------------------------------------
// Time

void Machine::delay_ms(unsigned ms) {
    in_video_burst_ = false;
    access();
    const std::int64_t target = clock_.now_ns() + static_cast<std::int64_t>(ms) * 1'000'000;
    while (clock_.now_ns() < target) {
        clock_.wait_until(std::min(target, std::max(clock_.now_ns() + 1, next_event_ns_)));
        access();
    }
}

// ---------------------------------------------------------------------------
// BIOS video services

void Machine::bios_set_video_mode(byte mode) {
    in_video_burst_ = false;
    access();
    note_change();
    const bool supported = vga_.set_mode(mode);
    if (supported) {
        ram_[bda_video_mode] = vga_.mode();
        console_.reset();
    }
    trace(Trace_line(clock_.now_ns(), "mode").field("mode", mode & 0x7F).field("supported", supported));
    if (supported && vga_.mode() == static_cast<byte>(Video_mode::graphics320x200))
        trace(Trace_line(clock_.now_ns(), "dac").field("via", "mode_set").field("first", 0).field("count", 256));
    const bool cleared = supported && (mode & 0x80) == 0;
    charge(timing_.bios_call_ns + (cleared ? 64000 * timing_.video_byte_ns : 0));
}

void Machine::bios_write_dac_block(word first, word count, const byte* rgb) {
    in_video_burst_ = false;
    access();
    note_change();
    vga_.write_dac(first, count, rgb);
    trace(Trace_line(clock_.now_ns(), "dac").field("via", "bios_write").field("first", first).field("count", count));
    charge(timing_.bios_call_ns + 3 * static_cast<std::int64_t>(count) * timing_.port_access_ns);
}

void Machine::bios_read_dac_block(word first, word count, byte* rgb) {
    in_video_burst_ = false;
    access();
    vga_.read_dac(first, count, rgb);
    charge(timing_.bios_call_ns + 3 * static_cast<std::int64_t>(count) * timing_.port_access_ns);
}

// ---------------------------------------------------------------------------
// Memory

byte Machine::ram_read(dword linear) {
    linear &= 0xFFFFF;
    if (linear >= vram_base && linear < vram_base + Vga::vram_bytes) return vga_.read_vram(static_cast<word>(linear - vram_base));
    return ram_[linear];
}

void Machine::ram_write(dword linear, byte value) {
    linear &= 0xFFFFF;
    if (linear >= vram_base && linear < vram_base + Vga::vram_bytes) {
        note_change();
        vga_.write_vram_byte(static_cast<word>(linear - vram_base), value);
        return;
    }
    if (linear == bda_video_mode) {
        ram_[linear] = value; // programs may read it back; the mode is the VGA's
        return;
    }
    ram_[linear] = value;
}

dword Machine::far_read(word segment, word offset, unsigned size) {
    in_video_burst_ = false;
    access();
    dword value = 0;
    const dword base = static_cast<dword>(segment) << 4;
    for (unsigned i = 0; i < size && i < 4; ++i)
        value |= static_cast<dword>(ram_read(base + static_cast<word>(offset + i))) << (8 * i);
    charge(timing_.memory_access_ns);
    return value;
}

void Machine::far_write(word segment, word offset, unsigned size, dword value) {
    in_video_burst_ = false;
    access();
    const dword base = static_cast<dword>(segment) << 4;
    for (unsigned i = 0; i < size && i < 4; ++i)
        ram_write(base + static_cast<word>(offset + i), static_cast<byte>(value >> (8 * i)));
    charge(timing_.memory_access_ns);
}

void Machine::video_write(word offset, const byte* src, word count) {
    if (!in_video_burst_) {
        in_video_burst_ = true;
        burst_start_ns_ = clock_.now_ns();
    }
    access();
    note_change();
    vga_.write_vram(offset, src, count);
    charge(static_cast<std::int64_t>(count) * timing_.video_byte_ns);
}

// ---------------------------------------------------------------------------
// Hosts

void Machine::add_observer(Machine_observer* observer) { observers_.push_back(observer); }

void Machine::finish(int status) {
    if (finished_) return;
    finished_ = true;
    in_video_burst_ = false;
    clock_.settle();
    const std::int64_t now = clock_.now_ns();
    present_if_changed(now);
    const Pit8254::Channel& c0 = pit_.channel(0);
    trace(Trace_line(now, "exit")
              .field("mode", vga_.mode())
              .field("vector8_original", vector8_is_original())
              .field("pit0_mode", c0.mode)
              .field("pit0_count", static_cast<std::int64_t>(c0.count))
              .field("speaker_on", tone_hz_ > 0.0)
              .field("frames", static_cast<std::int64_t>(frames_presented_))
              .field("status", status));
    if (trace_) trace_->flush();
    for (Machine_observer* o : observers_) o->on_exit(now, status);
}

// ---------------------------------------------------------------------------

Machine_scope::Machine_scope(Machine& machine) : previous_(g_current) { g_current = &machine; }
Machine_scope::~Machine_scope() { g_current = previous_; }

Machine& current_machine() {
    if (g_current == nullptr) {
        std::fputs("internal error: a PC operation was called with no machine running\n", stderr);
        std::abort();
    }
    return *g_current;
}

} // namespace platform

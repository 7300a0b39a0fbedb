#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/pc/pc_keys.h"

namespace platform {

namespace {

thread_local Machine* t_current = nullptr;

// The BIOS data area, at segment 0040h.
namespace bios_data {
constexpr word segment = 0x40;
constexpr word video_mode = 0x49;    // byte: the current video mode
constexpr word columns = 0x4A;       // word: text columns
constexpr word tick_counter = 0x6C;  // dword: timer ticks since midnight
constexpr word midnight_flag = 0x70; // byte: set when the tick counter wraps
constexpr dword linear(word offset) { return (dword{segment} << 4) + offset; }
} // namespace bios_data

constexpr dword ticks_per_day = 0x1800B0;
constexpr dword memory_bytes = dword{1} << 20; // the 20 address lines of the 8086
constexpr dword address_mask = memory_bytes - 1;
constexpr dword vram_base = 0xA0000;
constexpr std::int64_t mode13_screen_bytes = 320 * 200;

// An interrupt vector number is a byte.
std::size_t vector_slot(int vector) { return static_cast<std::size_t>(vector & 0xFF); }

std::int64_t refresh_ns() { return Vga::frame_start_ns(1); }

// How long one host turn of a paused machine lasts at most; a host that
// resumes the machine ends the turn sooner.
constexpr std::int64_t paused_turn_ns = 250'000'000;

} // namespace

Machine::Machine(const Machine_config& config)
    : clock_(config.clock, config.host_turn),
      wall_(Clock_kind::real, config.host_turn),
      timing_(config.timing),
      pace_to_real_(config.pace_to_real),
      ram_(memory_bytes, 0),
      script_(config.keys),
      quit_at_ns_(config.quit_at_ns),
      pause_at_ns_(config.pause_at_ns),
      state_(std::make_unique<Screen_state>()),
      host_turn_(config.host_turn) {
    if (!config.trace_path.empty()) trace_ = std::make_unique<Trace>(config.trace_path, config.trace_replaces_file);
    std::stable_sort(script_.begin(), script_.end(),
                     [](const Scripted_key& a, const Scripted_key& b) { return a.t_ns < b.t_ns; });
    ram_[bios_data::linear(bios_data::video_mode)] = vga_.mode();
    ram_[bios_data::linear(bios_data::columns)] = Vga::text_columns;
    vectors_[timer_vector] = &Machine::bios_timer_interrupt;
    attach_devices();
    next_retrace_ns_ = Vga::frame_start_ns(1);
    next_irq_ns_ = Pit8254::time_of_pulse(pit_.next_channel0_period_end(0));
    plan_next_event();
}

Machine::~Machine() {
    if (t_current == this) t_current = nullptr;
}

void Machine::attach_devices() {
    pic_.attach_ports(ports_);
    pit_.attach_ports(ports_, {.count_loaded = [this](int channel, std::int64_t t_ns) { pit_count_loaded(channel, t_ns); },
                               .channel2_written = [this] { update_tone(); }});
    speaker_.attach_ports(ports_, [this] { update_tone(); });
    vga_.attach_ports(ports_, [this] {
        ++dac_port_writes_;
        note_change();
    });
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
    const std::uint64_t raised = pit_.channel0_period_ends(pulse);
    irq_waiting_ = raised > irq_delivered_;
    next_irq_ns_ = Pit8254::time_of_pulse(pit_.next_channel0_period_end(pulse));
}

void Machine::deliver_interrupts() {
    const std::int64_t pulse = Pit8254::pulse_at(clock_.now_ns());
    const std::uint64_t raised = pit_.channel0_period_ends(pulse);
    std::uint64_t count = 0;
    // Entered with the flag set; each handler's return (IRET) sets it again.
    while (irq_delivered_ < raised) {
        ++irq_delivered_;
        ++count;
        interrupt_flag_ = false; // the CPU clears IF on entry; IRET restores it
        // The handler's own accesses do not end the program's run of video writes.
        const bool in_video_burst = in_video_burst_;
        if (interrupt_handler handler = vectors_[timer_vector]) handler();
        in_video_burst_ = in_video_burst;
        interrupt_flag_ = true;
    }
    irq_waiting_ = irq_delivered_ < raised;
    if (count > 0 && trace_)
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
        wait_while_paused(lock);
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
    if (irq_waiting_ && interrupt_flag_) deliver_interrupts();

    const std::int64_t t = clock_.now_ns();
    if (t >= next_retrace_ns_) {
        present_due_ = true;
        next_retrace_ns_ = Vga::frame_start_ns(Vga::frame_at(t) + 1);
        if (pace_to_real_ && clock_.kind() == Clock_kind::virtual_time) wall_.wait_until(t);
    }
    // A run of video-memory writes is presented whole. One that goes on for
    // longer than a frame and a half (an unpaced animation) is presented
    // between two copies, never inside one (see end_video_copy).
    if (present_due_ && (!in_video_burst_ || (long_video_burst(t) && !in_video_copy_))) {
        present_due_ = false;
        present_if_changed(t);
    }
    if (pause_at_ns_ && t >= *pause_at_ns_) {
        pause_at_ns_.reset();
        present_if_changed(t);
        pause();
        std::unique_lock lock(inbox_mutex_);
        wait_while_paused(lock);
    }
    plan_next_event();
    in_service_ = false;
}

void Machine::wait_while_paused(std::unique_lock<std::mutex>& lock) {
    if (host_turn_ == nullptr) {
        resume_cv_.wait(lock, [this] { return !paused_.load(); });
        return;
    }
    // The host resumes the machine during one of its turns.
    while (paused_.load()) {
        lock.unlock();
        host_turn_->sleep_ns(paused_turn_ns);
        lock.lock();
    }
}

bool Machine::long_video_burst(std::int64_t now) const {
    return in_video_burst_ && now - burst_start_ns_ > refresh_ns() * 3 / 2;
}

// The end of a copy in a long run of them: a refresh that fell inside the
// copy is presented now, before the next copy starts. Presenting only
// looks; machine time and interrupts are as they were.
void Machine::end_video_copy() {
    in_video_copy_ = false;
    const std::int64_t now = clock_.now_ns();
    if (!present_due_ || !long_video_burst(now)) return;
    present_due_ = false;
    present_if_changed(now);
    plan_next_event();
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
    if (trace_)
        trace(Trace_line(now, "frame")
                  .field("n", static_cast<std::int64_t>(s.number))
                  .field("mode", s.mode)
                  .field("drawn_us", static_cast<double>(s.drawn_ns) / 1000.0));
    for (Machine_observer* o : observers_) o->on_frame(s);
}

// ---------------------------------------------------------------------------
// Ports and interrupts

void Machine::port_out(word port, byte value) {
    begin_operation();
    ports_.write(port, value, clock_.now_ns());
    charge(timing_.port_access_ns);
}

byte Machine::port_in(word port) {
    begin_operation();
    if (port >= Pit8254::channel0_port && port <= Pit8254::channel2_port && clock_.kind() == Clock_kind::real)
        sleep_through_timer_poll();
    const byte value = ports_.read(port, clock_.now_ns());
    charge(timing_.port_access_ns);
    return value;
}

void Machine::pit_count_loaded(int channel, std::int64_t t_ns) {
    if (channel == 0) {
        count_raised_interrupts();
        plan_next_event();
    }
    const Pit8254::Channel& c = pit_.channel(channel);
    trace(Trace_line(t_ns, "pit").field("channel", channel).field("mode", c.mode).field("count", static_cast<std::int64_t>(c.count)));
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
    if (!wake || irq_waiting_ || in_service_ || attention_.load(std::memory_order_relaxed)) return;
    constexpr std::int64_t min_sleep_ns = 2'000'000; // shorter stretches are emulated
    const std::int64_t until = std::min(*wake, next_event_to_wake_for());
    if (until - clock_.now_ns() < min_sleep_ns) return;
    clock_.wait_until(until);
    access(); // what fell due meanwhile comes first, as it would have
}

void Machine::disable_interrupts() {
    begin_operation();
    interrupt_flag_ = false;
}

void Machine::enable_interrupts() {
    interrupt_flag_ = true; // before the access point: what came due is taken now
    begin_operation();
}

interrupt_handler Machine::get_vector(int vector) {
    begin_operation();
    charge(timing_.bios_call_ns);
    return vectors_[vector_slot(vector)];
}

void Machine::set_vector(int vector, interrupt_handler handler) {
    begin_operation();
    vectors_[vector_slot(vector)] = handler;
    if (vector_slot(vector) == vector_slot(timer_vector))
        trace(Trace_line(clock_.now_ns(), "vector").field("vector", timer_vector).field("original", vector8_is_original()));
    charge(timing_.bios_call_ns);
}

bool Machine::vector8_is_original() const { return vectors_[timer_vector] == &Machine::bios_timer_interrupt; }

void Machine::bios_timer_interrupt() {
    Machine& m = current_machine();
    dword ticks = m.far_read(bios_data::segment, bios_data::tick_counter, 4) + 1;
    if (ticks >= ticks_per_day) {
        ticks = 0;
        m.far_write(bios_data::segment, bios_data::midnight_flag, 1, 1);
    }
    m.far_write(bios_data::segment, bios_data::tick_counter, 4, ticks);
    m.port_out(Pic8259::command_port, Pic8259::end_of_interrupt);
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
    begin_operation();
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
    port_out(Pit8254::command_port, Pit8254::speaker_tone_command);
    port_out(Pit8254::channel2_port, static_cast<byte>(divisor & 0xFF));
    port_out(Pit8254::channel2_port, static_cast<byte>(divisor >> 8));
    port_out(Speaker::control_port, static_cast<byte>(port_in(Speaker::control_port) | Speaker::tone_bits));
}

void Machine::nosound() {
    begin_operation();
    trace(Trace_line(clock_.now_ns(), "nosound"));
    port_out(Speaker::control_port, static_cast<byte>(port_in(Speaker::control_port) & ~Speaker::tone_bits));
}

// ---------------------------------------------------------------------------
// Keyboard

void Machine::press_quit_key() {
    if (!quitting_ || keyboard_.kbhit()) return;
    const Key esc = pc_key(Pc_key::escape);
    trace(Trace_line(clock_.now_ns(), "key_queued").field("code", esc.code).field("scan", esc.scan));
    keyboard_.push(esc);
}

int Machine::kbhit() {
    begin_operation();
    press_quit_key();
    charge(timing_.bios_call_ns);
    return keyboard_.kbhit() ? 1 : 0;
}

int Machine::getch() {
    begin_operation();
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
    begin_operation();
    console_.window(left, top, right, bottom);
    charge(timing_.bios_call_ns);
}

void Machine::console_clrscr() {
    begin_operation();
    note_change();
    console_.clrscr(vga_.text_cells());
    charge(timing_.bios_call_ns + Console::columns * Console::rows * timing_.console_char_ns);
}

void Machine::console_textcolor(int color) {
    begin_operation();
    console_.textcolor(color);
}

void Machine::console_gotoxy(int x, int y) {
    begin_operation();
    console_.gotoxy(x, y);
    charge(timing_.bios_call_ns);
}

int Machine::console_write(const char* text) {
    begin_operation();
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
    begin_operation();
    const std::int64_t target = clock_.now_ns() + static_cast<std::int64_t>(ms) * 1'000'000;
    while (clock_.now_ns() < target) {
        clock_.wait_until(std::min(target, std::max(clock_.now_ns() + 1, next_event_ns_)));
        access();
    }
}

// ---------------------------------------------------------------------------
// BIOS video services

void Machine::bios_set_video_mode(byte mode) {
    begin_operation();
    note_change();
    const bool supported = vga_.set_mode(mode);
    if (supported) {
        ram_[bios_data::linear(bios_data::video_mode)] = vga_.mode();
        console_.reset();
    }
    trace(Trace_line(clock_.now_ns(), "mode").field("mode", mode & ~Vga::keep_memory_bit).field("supported", supported));
    if (supported && vga_.mode() == static_cast<byte>(Video_mode::graphics320x200))
        trace(Trace_line(clock_.now_ns(), "dac").field("via", "mode_set").field("first", 0).field("count", 256));
    const bool cleared = supported && (mode & Vga::keep_memory_bit) == 0;
    charge(timing_.bios_call_ns + (cleared ? mode13_screen_bytes * timing_.video_byte_ns : 0));
}

void Machine::bios_write_dac_block(word first, word count, const byte* rgb) {
    begin_operation();
    note_change();
    vga_.write_dac(first, count, rgb);
    trace(Trace_line(clock_.now_ns(), "dac").field("via", "bios_write").field("first", first).field("count", count));
    charge(timing_.bios_call_ns + 3 * static_cast<std::int64_t>(count) * timing_.port_access_ns);
}

void Machine::bios_read_dac_block(word first, word count, byte* rgb) {
    begin_operation();
    vga_.read_dac(first, count, rgb);
    charge(timing_.bios_call_ns + 3 * static_cast<std::int64_t>(count) * timing_.port_access_ns);
}

// ---------------------------------------------------------------------------
// Memory

byte Machine::ram_read(dword linear) {
    linear &= address_mask;
    if (linear >= vram_base && linear < vram_base + Vga::vram_bytes) return vga_.read_vram(static_cast<word>(linear - vram_base));
    return ram_[linear];
}

void Machine::ram_write(dword linear, byte value) {
    linear &= address_mask;
    if (linear >= vram_base && linear < vram_base + Vga::vram_bytes) {
        note_change();
        vga_.write_vram_byte(static_cast<word>(linear - vram_base), value);
        return;
    }
    ram_[linear] = value; // a program may write the BIOS's mode byte; the mode stays the VGA's
}

dword Machine::far_read(word segment, word offset, unsigned size) {
    begin_operation();
    dword value = 0;
    const dword base = static_cast<dword>(segment) << 4;
    for (unsigned i = 0; i < size && i < 4; ++i)
        value |= static_cast<dword>(ram_read(base + static_cast<word>(offset + i))) << (8 * i);
    charge(timing_.memory_access_ns);
    return value;
}

void Machine::far_write(word segment, word offset, unsigned size, dword value) {
    begin_operation();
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
    if (trace_) trace_->close();
    for (Machine_observer* o : observers_) o->on_exit(now, status);
}

// ---------------------------------------------------------------------------

Machine_scope::Machine_scope(Machine& machine) : previous_(t_current) { t_current = &machine; }
Machine_scope::~Machine_scope() { t_current = previous_; }

Machine& current_machine() {
    if (t_current == nullptr) {
        std::fputs("internal error: a PC operation was called with no machine running\n", stderr);
        std::abort();
    }
    return *t_current;
}

} // namespace platform

/*
 * Carries out a program's PC operations on one machine clock and passes them through an access
 * point, where whatever has fallen due is handled. The access point calls service when a host has
 * news, the next planned event is reached or an interrupt can be taken. Service works in a fixed
 * order: host input, scripted keys, quit time, timer interrupts, retrace, presentation, start and
 * pause. It then plans the next event as the earliest of the stored event times, so code that
 * changes one of those times outside service has to plan again.
 */
#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/pc/bios.h"

namespace platform::pc {

namespace {

constexpr dword memory_bytes = dword{1} << 20; // the 20 address lines of the 8086
// Addresses past the first megabyte wrap to its start: FFFF:0010 is 0xFFFF0 + 0x10 = 0x100000,
// which the mask turns into 0.
constexpr dword address_mask = memory_bytes - 1;
constexpr dword vram_base = 0xA0000;

// An interrupt vector number is a byte.
std::size_t vector_slot(int vector) { return static_cast<std::size_t>(vector & 0xFF); }

std::unique_ptr<Trace> open_trace(const std::string& path, bool replaces_file) {
    return path.empty() ? nullptr : std::make_unique<Trace>(path, replaces_file);
}

} // namespace

// Members are initialised in the order the class declares them, not in the order of this list. The
// presenter and the inbox are declared after the clocks, devices, trace and observer list they are
// given; keep them there.
Machine::Machine(const Machine_config& config)
    : clock_(config.clock, config.host_turn),
      wall_(Clock_kind::real, config.host_turn, false),
      timing_(config.timing),
      pace_to_real_(config.pace_to_real),
      trace_(open_trace(config.trace_path, config.trace_replaces_file)),
      ram_(memory_bytes, 0),
      script_(config.keys),
      quit_at_ns_(config.quit_at_ns),
      pause_at_ns_(config.pause_at_ns),
      host_turn_(config.host_turn),
      presenter_(vga_, console_, clock_, trace_.get(), observers_),
      inbox_(clock_, wall_, config.host_turn) {
    // Service walks the script with a single index and stops at the first key not yet due, so the
    // keys must be in time order, whatever order the configuration had.
    std::stable_sort(script_.begin(), script_.end(),
                     [](const Scripted_key& a, const Scripted_key& b) { return a.t_ns < b.t_ns; });
    Bios::power_on(*this);
    attach_devices();
    next_retrace_ns_ = Vga::frame_start_ns(1);
    next_irq_ns_ = Pit8254::time_of_pulse(pit_.next_channel0_period_end(0));
    if (config.start_at_ns && *config.start_at_ns > 0) {
        // While this holds a value the machine is not shown yet: retraces are not paced and tones
        // are not reported. start_showing clears it.
        start_at_ns_ = config.start_at_ns;
        clock_.run_ahead();
        presenter_.hold_back();
        last_turn_host_ns_ = Machine_clock::host_ns();
    }
    plan_next_event();
}

Machine::~Machine() {
    // Only the calling thread's pointer can be cleared here, since each thread has its own.
    if (t_current_machine == this) t_current_machine = nullptr;
}

// The devices call back through lambdas that hold `this`, so the machine must stay at the address
// where it was made; its copy operations are deleted.
void Machine::attach_devices() {
    pic_.attach_ports(ports_);
    pit_.attach_ports(ports_,
                      {.count_loaded = [this](int channel, std::int64_t t_ns) { pit_count_loaded(channel, t_ns); },
                       .channel2_written = [this] { update_tone(); }});
    speaker_.attach_ports(ports_, [this] { update_tone(); });
    vga_.attach_ports(ports_, [this] { presenter_.note_dac_port_write(clock_.now_ns()); });
}

// ---------------------------------------------------------------------------
// The access point

void Machine::plan_next_event() {
    std::int64_t next = std::min(next_retrace_ns_, next_irq_ns_);
    if (next_script_key_ < script_.size()) next = std::min(next, script_[next_script_key_].t_ns);
    // Once the machine is quitting, the quit time is left out. It would lie in the past and send
    // every later access into service.
    if (quit_at_ns_ && !quitting()) next = std::min(next, *quit_at_ns_);
    if (pause_at_ns_) next = std::min(next, *pause_at_ns_);
    if (start_at_ns_) next = std::min(next, *start_at_ns_);
    if (presenter_.due()) next = 0; // look again at the next access
    next_event_ns_ = next;
}

// Compares the periods channel 0 has completed with the interrupts already delivered. With 5
// raised and 3 delivered, interrupts are waiting and deliver_interrupts will run the handler
// twice.
void Machine::count_raised_interrupts() {
    const std::int64_t pulse = Pit8254::pulse_at(clock_.now_ns());
    const std::uint64_t raised = pit_.channel0_period_ends(pulse);
    irq_waiting_ = raised > irq_delivered_;
    next_irq_ns_ = Pit8254::time_of_pulse(pit_.next_channel0_period_end(pulse));
}

void Machine::deliver_interrupts() {
    const std::int64_t pulse = Pit8254::pulse_at(clock_.now_ns());
    // Fixed before the loop: periods that end while the handlers run are left for a later access,
    // so slow handlers cannot keep this loop going forever.
    const std::uint64_t raised = pit_.channel0_period_ends(pulse);
    std::uint64_t count = 0;
    // Entered with the flag set; each handler's return (IRET) sets it again.
    while (irq_delivered_ < raised) {
        // Counted before the handler runs. A handler that reloads channel 0 gets back to
        // count_raised_interrupts, which must not see this interrupt as still waiting.
        ++irq_delivered_;
        ++count;
        interrupt_flag_ = false; // the CPU clears IF on entry; IRET restores it
        // The handler's own accesses do not end the program's run of video writes.
        const bool in_video_burst = presenter_.in_video_burst();
        // With no handler in the vector the interrupt still counts as delivered.
        if (interrupt_handler handler = vectors_[timer_vector]) handler();
        presenter_.restore_burst(in_video_burst);
        interrupt_flag_ = true;
    }
    irq_waiting_ = irq_delivered_ < raised;
    if (count > 0 && trace_)
        trace(Trace_line(clock_.now_ns(), "irq")
                  .field("vector", timer_vector)
                  .field("count", static_cast<std::int64_t>(count))
                  .field("total", static_cast<std::int64_t>(irq_delivered_)));
}

// Keys and a quit posted by hosts, after any pause they asked for.
void Machine::take_inbox() {
    const bool quit = inbox_.collect(posted_keys_);
    for (const Key& key : posted_keys_) {
        trace(Trace_line(clock_.now_ns(), "key_queued").field("code", key.code).field("scan", key.scan));
        // A key that finds the buffer full is dropped by push, but it has been traced and the
        // observers are still told of it.
        keyboard_.push(key);
        for (Machine_observer* o : observers_) o->on_host_key(clock_.now_ns(), key);
    }
    posted_keys_.clear();
    if (quit) quitting_ = true;
}

void Machine::service() {
    // Handlers run from here and make accesses of their own, which come back to this function.
    // They return at once, so deliveries and retraces do not nest.
    if (in_service_) return;
    in_service_ = true;
    if (inbox_.attention()) take_inbox();
    const std::int64_t now = clock_.now_ns();
    // All keys due by now go in before the interrupts, so a handler that runs in this pass already
    // finds them in the buffer.
    while (next_script_key_ < script_.size() && script_[next_script_key_].t_ns <= now) {
        const Key key = script_[next_script_key_++].key;
        trace(Trace_line(now, "key_queued").field("code", key.code).field("scan", key.scan));
        keyboard_.push(key);
    }
    if (quit_at_ns_ && now >= *quit_at_ns_) quitting_ = true;

    count_raised_interrupts();
    if (irq_waiting_ && interrupt_flag_) deliver_interrupts();

    // The time is read again because the handlers' operations may have let machine time pass.
    const std::int64_t t = clock_.now_ns();
    if (t >= next_retrace_ns_) {
        presenter_.retrace();
        // Counted from the current frame, not from the last planned retrace: if a long operation
        // passed three frame starts, retrace runs once and the next one is planned after `t`.
        next_retrace_ns_ = Vga::frame_start_ns(Vga::frame_at(t) + 1);
        if (start_at_ns_)
            give_host_turn_while_ahead();
        else if (pace_to_real_ && clock_.kind() == Clock_kind::virtual_time)
            wall_.wait_until(t);
    }
    presenter_.at_access(t);
    if (start_at_ns_ && t >= *start_at_ns_) start_showing();
    if (pause_at_ns_ && t >= *pause_at_ns_) {
        // A pause before the start time shows the machine from the pause.
        if (start_at_ns_) start_showing();
        // The pause shows what was presented last: presenting here could
        // show a copy half done and would add a frame the run does not have.
        pause_at_ns_.reset();
        // The machine's own thread sets the pause and then waits in it. The pause time was cleared
        // first, so it takes effect once.
        inbox_.pause();
        inbox_.wait_while_paused();
    }
    plan_next_event();
    in_service_ = false;
}

// Ends the run ahead, at the start time or earlier when a pause or the program's end comes first.
// Both clocks are paced from the same moment, and observers hear on_start before they get the held
// picture and the tone.
void Machine::start_showing() {
    start_at_ns_.reset();
    const std::int64_t now = clock_.now_ns();
    clock_.start_pacing(now);
    wall_.start_pacing(now);
    for (Machine_observer* o : observers_) o->on_start(now);
    presenter_.show_held(now);
    // update_tone recorded tones without reporting them during the run ahead, so one that is still
    // sounding is announced now.
    if (tone_hz_ != 0.0)
        for (Machine_observer* o : observers_) o->on_tone(now, tone_hz_);
}

void Machine::give_host_turn_while_ahead() {
    // Often enough that a page takes its input and shows its controls
    // (a browser counts a script that holds its thread for seconds as hung),
    // seldom enough that the run ahead costs little.
    constexpr std::int64_t turn_every_ns = 100'000'000;
    if (host_turn_ == nullptr) return;
    const std::int64_t host = Machine_clock::host_ns();
    if (host - last_turn_host_ns_ < turn_every_ns) return;
    host_turn_->sleep_ns(0);
    // Read again after the turn, so that the time the host took does not count towards the next
    // interval.
    last_turn_host_ns_ = Machine_clock::host_ns();
}

void Machine::wait_for_next_event(std::int64_t until_ns) {
    // Goes forward at least 1 ns unless until_ns forbids it, even when the planned event is 0 or
    // past, so a loop of waits makes progress. At 500 with an event at 900 and a limit of 700, it
    // waits until 700.
    clock_.wait_until(std::min(until_ns, std::max(clock_.now_ns() + 1, next_event_ns_)));
    access();
}

void Machine::end_video_copy() {
    polling_keyboard_ = false;
    if (presenter_.end_copy(clock_.now_ns())) plan_next_event();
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
    // Only a read of a timer channel on the real clock can be part of a foretold wait. The sleep
    // comes before the read, so the program gets the value of the moment it wakes.
    if (port >= Pit8254::channel0_port && port <= Pit8254::channel2_port && clock_.kind() == Clock_kind::real)
        sleep_through_timer_poll();
    const byte value = ports_.read(port, clock_.now_ns());
    charge(timing_.port_access_ns);
    return value;
}

void Machine::pit_count_loaded(int channel, std::int64_t t_ns) {
    // A new count for channel 0 moves the ends of its periods, so the planned interrupt time no
    // longer holds and is worked out again.
    if (channel == 0) {
        count_raised_interrupts();
        plan_next_event();
    }
    const Pit8254::Channel& c = pit_.channel(channel);
    trace(Trace_line(t_ns, "pit")
              .field("channel", channel)
              .field("mode", c.mode)
              .field("count", static_cast<std::int64_t>(c.count)));
}

// Like plan_next_event, but for sleeping: it leaves out the start time, and counts a retrace only
// when there is something to present.
std::int64_t Machine::next_event_to_wake_for() const {
    std::int64_t next = next_irq_ns_;
    if (next_script_key_ < script_.size()) next = std::min(next, script_[next_script_key_].t_ns);
    if (quit_at_ns_ && !quitting()) next = std::min(next, *quit_at_ns_);
    if (pause_at_ns_) next = std::min(next, *pause_at_ns_);
    // A retrace with nothing new to show changes nothing.
    if (presenter_.due() || presenter_.changed()) next = std::min(next, next_retrace_ns_);
    return next;
}

void Machine::sleep_through_timer_poll() {
    const std::optional<std::int64_t> wake = timer_poll_.on_read(clock_.now_ns(), clock_.charged_ns());
    // An interrupt already raised waits for the program to enable them: it
    // is not to wait longer.
    if (!wake || irq_waiting_ || in_service_ || inbox_.attention()) return;
    constexpr std::int64_t min_sleep_ns = 2'000'000; // shorter stretches are emulated
    const std::int64_t until = std::min(*wake, next_event_to_wake_for());
    // With a foretold wake 10 ms ahead and an interrupt due in 4 ms, it sleeps 4 ms; with 1.5 ms
    // left it returns and the program goes on polling.
    if (until - clock_.now_ns() < min_sleep_ns) return;
    clock_.wait_until(until);
    access(); // what fell due meanwhile comes first, as it would have
}

void Machine::sleep_through_keyboard_poll(std::uint64_t irq_before) {
    if (clock_.kind() != Clock_kind::real || irq_delivered_ != irq_before || irq_waiting_ || in_service_ ||
        inbox_.attention() || keyboard_.kbhit() || quitting())
        return;
    const std::int64_t until = next_event_to_wake_for();
    // An event already due is left to the next access instead of being slept on.
    if (until <= clock_.now_ns()) return;
    inbox_.sleep_until(until);
    clock_.catch_up(until);
    access(); // what fell due meanwhile comes first, as it would have
}

void Machine::disable_interrupts() {
    // The access point comes before the flag is cleared, so an interrupt already due is still
    // taken, the reverse of enable_interrupts.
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
    // Slots are compared, not raw numbers: only the low byte of a vector number counts, so 0x108
    // also sets the timer's vector.
    if (vector_slot(vector) == vector_slot(timer_vector))
        trace(Trace_line(clock_.now_ns(), "vector")
                  .field("vector", timer_vector)
                  .field("original", vector8_is_original()));
    charge(timing_.bios_call_ns);
}

bool Machine::vector8_is_original() const { return vectors_[timer_vector] == &Bios::timer_interrupt; }

// ---------------------------------------------------------------------------
// Speaker

void Machine::update_tone() {
    const double hz = speaker_.tone_hz(pit_);
    // This runs after speaker port and channel 2 writes, many of which leave the tone as it was;
    // observers hear only of changes.
    if (hz == tone_hz_) return;
    tone_hz_ = hz;
    if (start_at_ns_) return; // heard from the start time on
    if (clock_.pacing().settle_for_tones) clock_.settle();
    for (Machine_observer* o : observers_) o->on_tone(clock_.now_ns(), hz);
}

void Machine::sound(unsigned freq_hz) {
    begin_operation();
    if (freq_hz == 0) { // no tone has frequency 0; the divisor would be undefined
        nosound();
        return;
    }
    dword divisor = static_cast<dword>(Pit8254::input_hz / freq_hz);
    // The divisor has to fit the counter's two bytes. A frequency above the input rate divides to
    // 0 and is raised to 1; a very low one is held at 65535.
    divisor = std::clamp<dword>(divisor, 1, 65535);
    trace(Trace_line(clock_.now_ns(), "sound")
              .field("requested_hz", freq_hz)
              .field("divisor", static_cast<std::int64_t>(divisor))
              .field("freq_hz", static_cast<double>(Pit8254::input_hz) / divisor));
    port_out(Pit8254::command_port, Pit8254::speaker_tone_command);
    // Low byte first, then high: a divisor of 1193 (0x04A9) goes out as 0xA9 and 0x04.
    port_out(Pit8254::channel2_port, static_cast<byte>(divisor & 0xFF));
    port_out(Pit8254::channel2_port, static_cast<byte>(divisor >> 8));
    // The port is read back and only the tone bits are set, so its other bits keep their values;
    // nosound clears the same bits in the same way.
    port_out(Speaker::control_port, static_cast<byte>(port_in(Speaker::control_port) | Speaker::tone_bits));
}

void Machine::nosound() {
    begin_operation();
    trace(Trace_line(clock_.now_ns(), "nosound"));
    port_out(Speaker::control_port, static_cast<byte>(port_in(Speaker::control_port) & ~Speaker::tone_bits));
}

// ---------------------------------------------------------------------------
// Memory

byte Machine::ram_read(dword linear) {
    linear &= address_mask;
    if (linear >= vram_base && linear < vram_base + Vga::vram_bytes)
        return vga_.read_vram(static_cast<word>(linear - vram_base));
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
    // The cast to word wraps the offset inside the segment: two bytes at offset 0xFFFF come from
    // 0xFFFF and 0x0000. The lowest address gives the low byte, so 0x34, 0x12 reads as 0x1234.
    // Sizes above 4 are cut to 4.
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
    // One charge for the whole access, whatever its size, as in far_read.
    charge(timing_.memory_access_ns);
}

// Copies rows from a buffer laid out like video memory: each row is read from the buffer at the
// offset it is written to. The first row is done in full, and if nothing can fall due during the
// others they are copied in one go.
void Machine::video_write_rows(const byte* buffer, word first, word count, word rows, word stride) {
    word start = first;
    word row = 0;
    // Where the last row ends: 200 rows of 320 bytes with stride 320 from offset 0 give 199 * 320
    // + 320 = 64000. With no rows the condition below fails and nothing is written.
    const std::size_t last_end = first + static_cast<std::size_t>(rows > 0 ? rows - 1 : 0) * stride + count;
    if (rows > 1 && count > 0 && last_end <= Vga::vram_bytes) { // no row wraps past the end of video memory
        video_write(start, buffer + start, count);
        ++row;
        start = static_cast<word>(start + stride);
        const word rest = static_cast<word>(rows - 1);
        if (quiet_for_rows(count, rest)) {
            // What video_write does besides the copy, each of these rows
            // would find done: the burst begun, the change noted, nothing
            // due at its access point.
            vga_.write_vram_rows(start, buffer, count, rest, stride);
            // The same machine time as row by row: 199 rows of 320 bytes at 588 ns a byte cost
            // 37,443,840 ns.
            charge(static_cast<std::int64_t>(count) * timing_.video_byte_ns * rest);
            return;
        }
    }
    for (; row < rows; ++row) {
        // A row that crosses the end of video memory is split: starting 100 bytes before the end,
        // a row of 320 writes 100 bytes there and 220 from offset 0.
        const word first_part = static_cast<word>(std::min<std::size_t>(count, Vga::vram_bytes - start));
        video_write(start, buffer + start, first_part);
        if (first_part < count) video_write(0, buffer, static_cast<word>(count - first_part));
        start = static_cast<word>(start + stride);
    }
}

// `rows` must be at least 1. The last row's own cost falls after its access point, hence rows - 1:
// for 199 rows of 320 bytes at 588 ns, the last starts 37,255,680 ns from now.
bool Machine::quiet_for_rows(word count, word rows) const {
    // The last of them starts by then: nothing may be due, no interrupt
    // wait, no host have news, and the real clock not look at the host
    // before it.
    const std::int64_t last_start_ns =
        clock_.now_ns() + static_cast<std::int64_t>(count) * timing_.video_byte_ns * (rows - 1);
    return !inbox_.attention() && !(irq_waiting_ && interrupt_flag_) && last_start_ns < next_event_ns_ &&
           !clock_.syncs_by(last_start_ns);
}

// ---------------------------------------------------------------------------
// Hosts

void Machine::add_observer(Machine_observer* observer) {
    if (observer->takes_frames()) presenter_.set_frame_taker(observer);
    // Only the pointer is kept, so the observer has to live as long as the machine may report to
    // it.
    observers_.push_back(observer);
}

void Machine::finish(int status) {
    if (finished_) return;
    finished_ = true;
    if (start_at_ns_) start_showing(); // an end before the start time is shown
    presenter_.end_burst();
    clock_.settle();
    // Read after the clock has settled; the last frame, the exit line and on_exit all carry this
    // one time.
    const std::int64_t now = clock_.now_ns();
    presenter_.present_if_changed(now);
    const Pit8254::Channel& c0 = pit_.channel(0);
    // A quit by signal 2 is traced as status 130 (128 + 2), while on_exit gets the plain `status`
    // the caller passed.
    const int signal_number = quit_signal_.load();
    Trace_line exit_line = Trace_line(now, "exit")
                               .field("mode", vga_.mode())
                               .field("vector8_original", vector8_is_original())
                               .field("pit0_mode", c0.mode)
                               .field("pit0_count", static_cast<std::int64_t>(c0.count))
                               .field("speaker_on", tone_hz_ > 0.0)
                               .field("frames", static_cast<std::int64_t>(presenter_.frames_presented()))
                               .field("status", signal_number != 0 ? 128 + signal_number : status);
    if (signal_number != 0) exit_line.field("signal", signal_number);
    trace(exit_line);
    if (trace_) trace_->close();
    for (Machine_observer* o : observers_) o->on_exit(now, status);
}

// ---------------------------------------------------------------------------

Machine_scope::Machine_scope(Machine& machine) : previous_(t_current_machine) { t_current_machine = &machine; }
// Restoring the previous machine lets scopes nest; they have to end in reverse order, on the
// thread that opened them.
Machine_scope::~Machine_scope() { t_current_machine = previous_; }

// constinit guarantees that no code runs to set this up, so a thread's first read already finds
// null.
constinit thread_local Machine* t_current_machine = nullptr;

void no_current_machine() {
    std::fputs("internal error: a PC operation was called with no machine running\n", stderr);
    std::abort();
}

} // namespace platform::pc

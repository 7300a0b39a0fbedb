// The virtual PC: one clock, the devices, and the access point through
// which every program operation passes, with the events it schedules
// (timer interrupts, retraces, scripted keys, the quit and pause times).
//
// The program runs on one thread and reaches the machine only through the
// functions of dos.h (the BIOS and conio services are bios.h and conio.h;
// when a screen state is shown is presenter.h). Hosts watch it through
// Machine_observer (frames, speaker tone, exit) and feed it from any thread
// through post_key, request_quit, pause and resume (host_inbox.h).
#pragma once

#include <atomic>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/host_inbox.h"
#include "platform/pc/host_turn.h"
#include "platform/pc/key_script.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine_observer.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/port_table.h"
#include "platform/pc/presenter.h"
#include "platform/pc/screen_state.h"
#include "platform/pc/speaker.h"
#include "platform/pc/timer_poll.h"
#include "platform/pc/trace.h"
#include "platform/pc/types.h"
#include "platform/pc/vga.h"

namespace platform::pc {

// Modelled costs of the operations, in nanoseconds of machine time.
struct Timing {
    std::int64_t port_access_ns = 1'000;  // one IN or OUT on the ISA bus
    std::int64_t memory_access_ns = 100;  // one far-pointer access
    std::int64_t video_byte_ns = 588;     // ISA video memory, about 1.7 MB/s
    std::int64_t bios_call_ns = 2'000;    // entering a BIOS or DOS service
    std::int64_t console_char_ns = 1'176; // one character cell of text memory

    static Timing period() { return {}; }
    // No bus-rate limit for video memory ("as fast as the host allows").
    static Timing max() {
        Timing t;
        t.video_byte_ns = 0;
        t.console_char_ns = 0;
        return t;
    }
    // Everything free: tests place operations on exact machine times.
    static Timing zero() { return {0, 0, 0, 0, 0}; }
};

struct Machine_config {
    Clock_kind clock = Clock_kind::virtual_time;
    Timing timing = Timing::period();
    std::vector<Scripted_key> keys;
    // From this machine time on, ESC is pressed whenever the keyboard
    // buffer is empty, until the program ends.
    std::optional<std::int64_t> quit_at_ns;
    // Keep machine time from running ahead of the host clock (a virtual
    // clock shown in a window).
    bool pace_to_real = false;
    // The machine pauses itself at this machine time, until a host resumes
    // it, showing the state it presented last, as the Pause key does.
    std::optional<std::int64_t> pause_at_ns;
    // The run is shown from this machine time: until then the machine runs
    // on the virtual clock as fast as it can, its states and tones kept
    // from the observers (the trace has them all); then its observers get
    // the state shown at that time and the tone sounding, and the clock
    // goes on as its kind, paced from there.
    std::optional<std::int64_t> start_at_ns;
    std::string trace_path; // empty: no trace
    // A file at trace_path when the machine is made is replaced; else
    // the trace never replaces a file.
    bool trace_replaces_file = true;
    // The host's turn for every wait, pauses included (none: this thread
    // sleeps, and a pause waits for resume from another thread).
    Host_turn* host_turn = nullptr;
};

class Machine {
public:
    static constexpr int timer_vector = 8;

    explicit Machine(const Machine_config& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- the program's operations (dos.h; the BIOS and conio services are
    // in bios.h and conio.h) ----
    void port_out(word port, byte value);
    byte port_in(word port);
    void disable_interrupts();
    void enable_interrupts();
    interrupt_handler get_vector(int vector);
    void set_vector(int vector, interrupt_handler handler);
    void sound(unsigned freq_hz);
    void nosound();
    dword far_read(word segment, word offset, unsigned size);
    void far_write(word segment, word offset, unsigned size, dword value);
    // Inline: a frame's copy is a call of this per row.
    void video_write(word offset, const byte* src, word count) {
        polling_keyboard_ = false;
        presenter_.video_write(clock_.now_ns());
        access();
        note_change();
        vga_.write_vram(offset, src, count);
        charge(static_cast<std::int64_t>(count) * timing_.video_byte_ns);
    }
    // dos.h's video_write_rows: video_write row by row, in one call.
    void video_write_rows(const byte* buffer, word first, word count, word rows, word stride);
    void begin_video_copy() {
        polling_keyboard_ = false;
        presenter_.begin_copy();
    }
    void end_video_copy();

    // ---- hosts ----
    void add_observer(Machine_observer* observer);
    void post_key(Key key) { inbox_.post_key(key); } // any thread
    // Any thread: ESC until the program ends (a pause ends too).
    void request_quit() { inbox_.request_quit(); }
    // Any thread: the same for a quit signal (the first one counts), which
    // the exit trace line then gives, with the run's status 128 + its number.
    void request_quit_on_signal(int signal_number) {
        int none = 0;
        quit_signal_.compare_exchange_strong(none, signal_number);
        inbox_.request_quit();
    }
    void pause() { inbox_.pause(); } // any thread: machine time stops at the next access
    void resume() { inbox_.resume(); }
    bool paused() const { return inbox_.paused(); }
    // Records the program's end: a last presentation, the exit trace line,
    // on_exit for every observer. Call once, after the program returned.
    void finish(int status);

    // ---- inspection (tests, hosts on the machine thread) ----
    std::int64_t now_ns() { return clock_.now_ns(); }
    Machine_clock& clock() { return clock_; }
    const Vga& vga() const { return vga_; }
    const Pit8254& pit() const { return pit_; }
    const Pic8259& pic() const { return pic_; }
    const Port_table& ports() const { return ports_; }
    const Keyboard& keyboard() const { return keyboard_; }
    const Console& console() const { return console_; }
    bool interrupts_enabled() const { return interrupt_flag_; }
    bool in_video_copy() const { return presenter_.in_video_copy(); }
    std::uint64_t interrupts_delivered() const { return irq_delivered_; }
    std::uint64_t frames_presented() const { return presenter_.frames_presented(); }
    double tone_hz() const { return tone_hz_; }
    bool vector8_is_original() const;
    const Timing& timing() const { return timing_; }
    // After finish: why the trace could not be written, or empty.
    std::string trace_error() const { return trace_ ? trace_->error() : std::string(); }
    // Runs the access point once (delivering due interrupts, presenting).
    void access() {
        if (inbox_.attention() || clock_.now_ns() >= next_event_ns_ || (irq_waiting_ && interrupt_flag_)) service();
    }

private:
    // The services work on the devices and the access point as the
    // machine's own operations do.
    friend class Bios;
    friend class Conio;

    // Every program operation starts here: it ends a run of video writes
    // and runs the access point.
    void begin_operation() {
        polling_keyboard_ = false;
        presenter_.end_burst();
        access();
    }
    void service();
    void take_inbox();
    void plan_next_event();
    void deliver_interrupts();
    void count_raised_interrupts();
    // Lets machine time pass to the next event (at least 1 ns, at most to
    // until_ns), then runs the access point: one step of a wait.
    void wait_for_next_event(std::int64_t until_ns = std::numeric_limits<std::int64_t>::max());
    void note_change() { presenter_.note_change(clock_.now_ns()); }
    // The start time is reached: the observers see the machine from now.
    void start_showing();
    // Running ahead to the start time, a host with turns gets one now and
    // then, so that its page stays responsive.
    void give_host_turn_while_ahead();
    void attach_devices();
    void pit_count_loaded(int channel, std::int64_t t_ns);
    void update_tone();
    // ESC is pressed from now on: asked for by a host or the quit time, or
    // the trace cannot be written.
    bool quitting() const { return quitting_ || (trace_ && trace_->failed()); }
    // Real clock: sleeps a foretold wait on the 8254 down to its last
    // stretch, up to the next event the machine has to be awake for.
    void sleep_through_timer_poll();
    // Real clock: a program that polls the keyboard with nothing else in
    // between (the last operation was a kbhit that found no key) sleeps
    // until a host posts a key (or a quit or a pause) or the next event the
    // machine has to be awake for: every poll in between would find the
    // same. `irq_before` is the count of interrupts delivered before this
    // call's access point: one delivered there may have changed what the
    // program looks at next, so that poll does not sleep.
    void sleep_through_keyboard_poll(std::uint64_t irq_before);
    std::int64_t next_event_to_wake_for() const;
    void charge(std::int64_t ns) { clock_.charge(ns); }
    // Whether `rows` video writes of `count` bytes each, starting now, would
    // find nothing to do at their access points, so they can be left out.
    bool quiet_for_rows(word count, word rows) const;
    void trace(const Trace_line& line) {
        if (trace_) trace_->write(line);
    }
    byte ram_read(dword linear);
    void ram_write(dword linear, byte value);

    Machine_clock clock_;
    Machine_clock wall_; // host time for pacing a virtual clock
    Timing timing_;
    bool pace_to_real_;
    std::unique_ptr<Trace> trace_;
    std::vector<Machine_observer*> observers_;

    Pit8254 pit_;
    Vga vga_;
    Keyboard keyboard_;
    Speaker speaker_;
    Console console_;
    Pic8259 pic_;
    Port_table ports_;
    std::vector<byte> ram_; // the first megabyte, video memory apart
    std::array<interrupt_handler, 256> vectors_{};

    // interrupts
    bool interrupt_flag_ = true;
    bool in_service_ = false; // also while a handler runs: it is called from service
    bool irq_waiting_ = false;
    std::uint64_t irq_delivered_ = 0;

    // events
    std::int64_t next_event_ns_ = 0;
    std::int64_t next_retrace_ns_ = 0;
    std::int64_t next_irq_ns_ = 0;
    std::vector<Scripted_key> script_;
    std::size_t next_script_key_ = 0;
    std::optional<std::int64_t> quit_at_ns_;
    std::optional<std::int64_t> pause_at_ns_;
    std::optional<std::int64_t> start_at_ns_; // until the machine is shown
    Host_turn* host_turn_;
    std::int64_t last_turn_host_ns_ = 0;
    bool quitting_ = false;

    double tone_hz_ = 0.0; // the speaker's
    Timer_poll_predictor timer_poll_;
    // The last program operation was a kbhit that found no key.
    bool polling_keyboard_ = false;
    Presenter presenter_;
    Host_inbox inbox_;
    std::vector<Key> posted_keys_; // taken from the inbox, reused
    bool finished_ = false;
    std::atomic<int> quit_signal_{0};
};

// Makes a machine the one the dos.h functions act on, for a scope, on the
// calling thread (each thread has its own current machine).
class Machine_scope {
public:
    explicit Machine_scope(Machine& machine);
    ~Machine_scope();
    Machine_scope(const Machine_scope&) = delete;
    Machine_scope& operator=(const Machine_scope&) = delete;

private:
    Machine* previous_;
};

// The calling thread's machine (Machine_scope sets it); current_machine()
// is inline because every PC operation of a program asks for it.
extern constinit thread_local Machine* t_current_machine;
[[noreturn]] void no_current_machine();

inline Machine& current_machine() {
    Machine* const m = t_current_machine;
    if (m == nullptr) [[unlikely]]
        no_current_machine();
    return *m;
}

} // namespace platform::pc

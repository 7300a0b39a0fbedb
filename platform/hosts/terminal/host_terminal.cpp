// The terminal host: the machine in the text terminal the program was
// started from (also over SSH). The program runs on a worker thread; this
// thread reads the keyboard and draws each presented frame, only the cells
// that changed, and when the terminal falls behind only the latest frame.
// Mode 13h is an image where the terminal shows kitty graphics or sixel.
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/hosts/audio/audio_output.h"
#include "platform/picture/console_font.h"
#include "platform/picture/render.h"
#include "platform/hosts/frame_handoff.h"
#include "platform/hosts/host.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"
#include "platform/hosts/program_thread.h"
#include "platform/record/screenshot.h"
#include "platform/hosts/terminal/graphics_probe.h"
#include "platform/hosts/terminal/terminal_input.h"
#include "platform/hosts/terminal/terminal_session.h"
#include "platform/hosts/terminal/terminal_view.h"
#include "platform/hosts/wake_pipe.h"

namespace platform::hosts {

namespace {

constexpr int min_columns = pc::Vga::text_columns;
constexpr int min_rows = pc::Vga::text_rows;

std::string too_small_message(picture::Size cells) {
    return "the terminal is " + std::to_string(cells.width) + "x" + std::to_string(cells.height) +
           " characters; it needs at least " + std::to_string(min_columns) + "x" + std::to_string(min_rows);
}

class Terminal_host final : public Host, private pc::Machine_observer {
public:
    explicit Terminal_host(const pc::Settings& settings)
        : colors_(color_depth_setting(settings)),
          graphics_(graphics_setting(settings)),
          aspect_(picture::aspect_setting(settings)),
          look_(picture::look_setting(settings)),
          volume_(sound::volume_setting(settings)),
          speaker_(sound::speaker_setting(settings)),
          font_path_(picture::font_setting(settings)) {}
    int run(pc::Machine& machine, const Program& program) override;

private:
    // machine thread
    bool takes_frames() const override { return true; }
    void take_frame(std::unique_ptr<pc::Screen_state>& state) override;
    void program_ended();

    void loop(pc::Machine& machine, const Program& program, Terminal_session& session, Terminal_view& view,
              picture::Size cells, const std::string& typed);
    void save_screenshot_of(const pc::Screen_state& state, const Program& program);
    // Asks the machine to quit for `signal_number`, the first such cause
    // setting the run's status.
    void quit_for(pc::Machine& machine, int signal_number);

    std::optional<Color_depth> colors_;
    Graphics_setting graphics_;
    picture::Aspect aspect_;
    picture::Look look_;
    int volume_;
    sound::Speaker speaker_;
    std::string font_path_;
    // Read once at the start: only text-mode screenshots need it, and a
    // missing default font then matters only to them.
    std::optional<picture::Console_font> font_;
    std::string font_error_;
    Wake_pipe wake_;
    Frame_handoff frames_;
    std::atomic<bool> exited_{false};
    int quit_signal_ = 0;            // main thread only
    std::vector<std::string> notes_; // main thread: printed once the terminal is back
};

int Terminal_host::run(pc::Machine& machine, const Program& program) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        throw std::runtime_error("the terminal host needs a terminal on standard input and output");
    if (is_dumb_terminal(std::getenv("TERM")))
        throw std::runtime_error("the terminal host cannot draw on a terminal that cannot move its cursor (TERM=dumb)");
    const std::optional<picture::Size> cells = query_terminal_size(STDOUT_FILENO);
    if (!cells) throw std::runtime_error("cannot read the size of the terminal");
    if (cells->width < min_columns || cells->height < min_rows) throw std::runtime_error(too_small_message(*cells));
    const Color_depth depth = terminal_color_depth(colors_, std::getenv("TERM"), std::getenv("COLORTERM"));
    try {
        font_ = picture::Console_font::load(font_path_);
    } catch (const picture::Console_font_error& e) {
        if (!font_path_.empty()) throw; // asked for by name: it has to be there
        font_error_ = e.what();
    }

    // The session handles the signals itself; SDL is not to take them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Opened before the alternate screen, so that whatever the sound
    // system prints stays readable. The warning of a missing device waits
    // until the terminal is given back: a run that the checks below refuse
    // then shows their line alone.
    Audio_output audio(machine, volume_, Audio_output::Opening::now, Audio_output::Warning::keep, speaker_);
    audio.wait_until_open();
    machine.add_observer(&audio.observer());
    machine.add_observer(this);

    Terminal_session session(STDIN_FILENO, STDOUT_FILENO);
    // Asked in raw mode, so that no answer is echoed, after what the
    // session sent so far; the probe writes to the session's own
    // non-blocking descriptor, within its time limit.
    session.drain(Terminal_session::restore_stall_limit_ms);
    const Terminal_graphics graphics =
        probe_terminal_graphics(STDIN_FILENO, session.output_fd(), *cells, graphics_,
                                multiplexer_from(std::getenv("TERM"), std::getenv("TMUX"), std::getenv("STY")));
    Terminal_view view(depth, graphics, aspect_);
    view.set_look(look_);
    session.set_leave_prefix(view.leave_sequence());
    int status = 0;
    {
        Program_thread worker(machine, program, [this] { program_ended(); });
        loop(machine, program, session, view, *cells, graphics.typed);
        status = worker.join();
    }
    // A signal, or a hang-up, that came while the program ended counts too.
    if (const int late = session.take_signals().quit_signal; late != 0 && quit_signal_ == 0) quit_signal_ = late;
    if (session.lost() && quit_signal_ == 0) quit_signal_ = SIGHUP;
    session.restore();
    if (!audio.warning().empty() && (session.restored_fully() || ::isatty(STDERR_FILENO) == 0))
        std::fprintf(stderr, "%s\n", audio.warning().c_str());
    // A terminal that stopped taking output would hold the notes up for ever.
    if (session.restored_fully() || ::isatty(STDERR_FILENO) == 0)
        for (const std::string& note : notes_) std::fprintf(stderr, "%s: %s\n", program.name, note.c_str());
    return quit_signal_ != 0 ? 128 + quit_signal_ : status;
}

void Terminal_host::quit_for(pc::Machine& machine, int signal_number) {
    if (quit_signal_ == 0) quit_signal_ = signal_number;
    machine.request_quit_on_signal(signal_number);
}

void Terminal_host::take_frame(std::unique_ptr<pc::Screen_state>& state) {
    if (frames_.offer(state)) wake_.wake();
}

void Terminal_host::program_ended() {
    exited_ = true;
    wake_.wake();
}

void Terminal_host::save_screenshot_of(const pc::Screen_state& state, const Program& program) {
    try {
        if (!font_ && !picture::is_graphics(state)) throw std::runtime_error(font_error_);
        notes_.push_back("saved " + record::save_screenshot(state, program.name, font_ ? &*font_ : nullptr, aspect_));
    } catch (const std::exception& e) {
        notes_.push_back(e.what());
    }
}

void Terminal_host::loop(pc::Machine& machine, const Program& program, Terminal_session& session, Terminal_view& view,
                         picture::Size cells, const std::string& typed) {
    Terminal_input input;
    std::vector<Terminal_event> events;
    std::string out;
    view.reset(cells, picture::Size{}, out);
    session.write(out);
    out.clear();
    input.feed(typed.data(), typed.size(), pc::Machine_clock::host_ns(), events);
    auto frame = std::make_unique<pc::Screen_state>();
    bool have_frame = false;
    bool input_open = true;
    // Drawing waits while the terminal has not taken the last output: a
    // frame that comes meanwhile replaces the one waiting, and a size
    // change is taken once the terminal has taken everything.
    bool redraw = false;
    bool reset_view = false;

    for (;;) {
        pollfd fds[4] = {{input_open ? session.input_fd() : -1, POLLIN, 0},
                         {session.signal_fd(), POLLIN, 0},
                         {wake_.read_fd(), POLLIN, 0},
                         {session.output_pending() > 0 ? session.output_fd() : -1, POLLOUT, 0}};
        int timeout_ms = -1;
        if (const auto deadline = input.deadline_ns()) {
            const std::int64_t wait_ns = *deadline - pc::Machine_clock::host_ns();
            timeout_ms = wait_ns <= 0 ? 0 : static_cast<int>((wait_ns + 999'999) / 1'000'000);
        }
        if (::poll(fds, 4, timeout_ms) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        if (fds[3].revents != 0 && !session.flush()) quit_for(machine, SIGHUP); // the terminal hung up

        if (input_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(session.input_fd(), buffer, sizeof buffer);
            if (n > 0) {
                input.feed(buffer, static_cast<std::size_t>(n), pc::Machine_clock::host_ns(), events);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                input_open = false; // the terminal hung up
                quit_for(machine, SIGHUP);
            }
        }
        input.expire(pc::Machine_clock::host_ns(), events);
        bool stop_job = false;
        for (const Terminal_event& e : events) {
            switch (e.kind) {
            case Terminal_event::Kind::quit:
                // Ctrl+C as a key ends the run as SIGINT does, as in a shell.
                quit_for(machine, SIGINT);
                break;
            case Terminal_event::Kind::screenshot:
                if (have_frame) save_screenshot_of(*frame, program);
                break;
            case Terminal_event::Kind::pause:
                if (machine.paused())
                    machine.resume();
                else
                    machine.pause();
                break;
            case Terminal_event::Kind::stop_job: stop_job = true; break;
            case Terminal_event::Kind::key: machine.post_key(e.key); break;
            }
        }
        events.clear();

        if ((fds[1].revents & POLLIN) != 0) {
            const Terminal_session::Signals signals = session.take_signals();
            if (signals.quit_signal != 0) quit_for(machine, signals.quit_signal);
            stop_job = (stop_job || signals.stop) && quit_signal_ == 0;
            // The SIGCONT that follows a hang-up's SIGHUP finds the terminal
            // gone: once the run is ending, nothing is taken again.
            if (signals.continued && !stop_job && quit_signal_ == 0 && !session.retake()) quit_for(machine, SIGHUP);
            if (signals.resized || signals.continued) reset_view = true;
        }
        if (stop_job) {
            // The machine's clock stands still while the job is stopped.
            const bool was_paused = machine.paused();
            if (!was_paused) machine.pause();
            session.stop_job();
            if (!was_paused) machine.resume();
            // The SIGCONT that woke us needs nothing more; a quit signal sent meanwhile does.
            const Terminal_session::Signals meanwhile = session.take_signals();
            if (meanwhile.quit_signal != 0) quit_for(machine, meanwhile.quit_signal);
            if (session.lost()) quit_for(machine, SIGHUP);
            reset_view = true;
        }
        if ((fds[2].revents & POLLIN) != 0) wake_.drain();
        const bool exited = exited_;
        if (frames_.take(frame)) {
            have_frame = true;
            redraw = true;
        }
        if (exited) return;
        if (session.output_pending() > 0) continue;
        if (reset_view) {
            if (const auto now_size = query_terminal_size(STDOUT_FILENO)) cells = *now_size;
            view.reset(cells, cell_pixels_of(STDOUT_FILENO, cells).value_or(picture::Size{}), out);
            reset_view = false;
            redraw = true;
        }
        if (redraw && (cells.width < min_columns || cells.height < min_rows)) {
            view.show_message(too_small_message(cells), out);
        } else if (redraw && have_frame) {
            view.show(*frame, out);
        }
        redraw = false;
        if (!out.empty()) {
            if (!session.write(out)) quit_for(machine, SIGHUP); // the terminal hung up
            out.clear();
        }
    }
}

} // namespace

namespace {

constexpr pc::Setting terminal_rows[] = {
    {"KOB_COLORS", "24bit | 256 | 16", "from COLORTERM and TERM", "Terminal: the colours used.",
     pc::Value_rule::choice("24bit", "256", "16")},
    {"KOB_GRAPHICS", "auto | kitty | sixel | blocks", "auto",
     "Terminal: mode 13h as an image (kitty graphics protocol or sixel) or as half blocks; auto asks the terminal.",
     pc::Value_rule::choice("auto", "kitty", "sixel", "blocks")},
};

} // namespace

extern const Host_entry terminal_host = {
    "terminal",
    terminal_rows,
    {.interactive = true, .paced = true},
    [] { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; },
    "on a terminal",
    [](const pc::Settings& settings) -> std::unique_ptr<Host> { return std::make_unique<Terminal_host>(settings); },
};

} // namespace platform::hosts

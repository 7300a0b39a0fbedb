// The window host: the machine in an SDL window with the speaker on SDL
// audio, or (as a screen saver) in an existing X window without sound.
//
// The program runs on a worker thread. This thread waits for SDL events;
// each screen state the machine presents wakes it, and it renders and
// presents the latest one (with vsync where the renderer has it), so it
// never spins and never shows a half-written state. On X the wake-up is a
// byte in a pipe this thread polls beside the X connection: SDL's own
// wake-up event would cost a message through the X server each frame.
#include <SDL.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/hosts/audio/audio_output.h"
#include "platform/hosts/frame_handoff.h"
#include "platform/hosts/host.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"
#include "platform/hosts/program_thread.h"
#include "platform/hosts/quit_signals.h"
#include "platform/picture/render.h"
#include "platform/record/screenshot.h"
#include "platform/hosts/window/window_keys.h"
#include "platform/pc/quoted.h"
#include "platform/hosts/window/window_view.h"
#include "platform/hosts/screensaver/screensaver_args.h"
#include "platform/hosts/screensaver/x11_target.h"
#include "platform/hosts/wake_pipe.h"

namespace platform::hosts {

namespace {

// Longest wait for an event: how soon a pause the machine took by itself
// shows in the title, and how often a foreign window is looked at.
constexpr int idle_wait_ms = 100;

enum class Wake_code { frame = 1, exited = 2 };

const char* environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The displays the environment names, for the message when none opens.
std::string named_displays(const char* wayland, const char* x) {
    const std::string w = wayland ? "the Wayland display " + pc::quoted(wayland) + " (WAYLAND_DISPLAY)" : "";
    const std::string d = x ? "the X display " + pc::quoted(x) + " (DISPLAY)" : "";
    if (wayland && x) return "neither " + w + " nor " + d + " can be opened";
    return (wayland ? w : d) + " cannot be opened";
}

// SDL's video stays up until the process ends: quitting it would unload
// the X and OpenGL libraries it loaded, and with them the one-time
// allocations that leak checkers would then report as leaks.
void start_sdl_video() {
    const char* asked = environment_value("SDL_VIDEODRIVER");
    const char* wayland = environment_value("WAYLAND_DISPLAY");
    const char* x = environment_value("DISPLAY");
    // Where the environment names one kind of display only, SDL tries that
    // one only: trying the other too prints the other library's own
    // complaint (libwayland's about XDG_RUNTIME_DIR) before ours.
    if (asked == nullptr && (wayland == nullptr) != (x == nullptr))
        // Over an empty SDL_VIDEODRIVER too, which would refuse a hint.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, wayland != nullptr ? "wayland" : "x11", SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started && asked != nullptr)
        throw std::runtime_error(std::string("cannot open a window with SDL_VIDEODRIVER=") + pc::quoted(asked) + ": " +
                                 SDL_GetError());
    if (!started && (wayland != nullptr || x != nullptr))
        throw std::runtime_error("cannot open a window: " + named_displays(wayland, x));
    if (!started) throw std::runtime_error(std::string("cannot open a window (no display?): ") + SDL_GetError());
    // Without a display SDL falls back to drivers that show nothing; a
    // window nobody can see is no window (unless asked for by name).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && asked == nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error("cannot open a window: " +
                                 (wayland != nullptr || x != nullptr
                                      ? named_displays(wayland, x)
                                      : std::string("there is no display (DISPLAY or WAYLAND_DISPLAY)")));
    }
}

class Window_host final : public Host, private pc::Machine_observer {
public:
    explicit Window_host(const pc::Settings& settings)
        : window_settings_(Window_settings::from(settings)),
          x_window_(screensaver_x_window(settings)),
          volume_(sound::volume_setting(settings)),
          speaker_(sound::speaker_setting(settings)),
          font_path_(picture::font_setting(settings)) {}
    int run(pc::Machine& machine, const Program& program) override;

private:
    // machine thread
    bool takes_frames() const override { return true; }
    void take_frame(std::unique_ptr<pc::Screen_state>& state) override;
    void wake(Wake_code code);

    void loop(pc::Machine& machine, const Program& program, Window_view& view, X11_target* target, Audio_output* audio);
    // Waits up to idle_wait_ms for the next event; false when none came.
    bool next_event(SDL_Event& event, int x_fd);
    // Presents the newest state if there is one; `whole`: the window needs
    // its whole picture again (resized, exposed).
    void show_latest(Window_view& view, bool whole);
    static void tell_look_notice(Window_view& view);
    std::string title(const Program& program, const pc::Machine& machine) const;

    Window_settings window_settings_;
    std::optional<unsigned long> x_window_;
    int volume_;
    sound::Speaker speaker_;
    std::string font_path_;
    Uint32 wake_event_ = 0;
    std::optional<Wake_pipe> wake_pipe_; // on X only
    std::atomic<bool> exited_{false};
    // Set when a foreign window has gone: SDL's wake-up message would go to
    // it and fail, so the loop then finds news by its timeout alone.
    std::atomic<bool> wake_quietly_{false};
    picture::Console_font font_;
    picture::Screen_renderer renderer_; // main thread

    Frame_handoff frames_;
    std::unique_ptr<pc::Screen_state> shown_ = std::make_unique<pc::Screen_state>(); // main thread
    bool have_shown_ = false;
};

int Window_host::run(pc::Machine& machine, const Program& program) {
    const bool foreign = x_window_.has_value();
    font_ = picture::Console_font::load(font_path_);

    std::unique_ptr<X11_target> target;
    if (foreign) target = std::make_unique<X11_target>(*x_window_);
    // SIGINT, SIGTERM and SIGHUP end the run as ESC does, with the signal's status.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    Quit_signals signals(machine, Quit_signals::Watching::later);
    start_sdl_video();
    // SDL's X11 start-up reads Xlib's compose table with getc: in a
    // process that has started no thread yet that is without a lock per
    // character, about a fifth of SDL's start-up.
    signals.start_watching();
    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ == static_cast<Uint32>(-1)) throw std::runtime_error("SDL has no user events left");
    std::unique_ptr<Window_view> view = foreign ? std::make_unique<Window_view>(target->window_id(), window_settings_)
                                                : std::make_unique<Window_view>(program.name, window_settings_);
    if (foreign) X11_target::tolerate_x_errors();

    std::unique_ptr<Audio_output> audio;
    if (!foreign) {
        audio = std::make_unique<Audio_output>(machine, volume_, Audio_output::Opening::when_asked,
                                               Audio_output::Warning::print, speaker_);
        machine.add_observer(&audio->observer());
    }
    const int x_fd = view->x_connection_fd();
    if (x_fd >= 0) {
        try {
            wake_pipe_.emplace();
        } catch (const std::runtime_error&) {
            // SDL's own wake-up event serves then, only dearer.
        }
    }
    machine.add_observer(this);
    if (!foreign) SDL_StartTextInput();

    int status = 0;
    {
        Program_thread worker(machine, program, [this] {
            exited_ = true;
            wake(Wake_code::exited);
        });
        loop(machine, program, *view, target.get(), audio.get());
        status = worker.join();
    }
    wake_pipe_.reset();
    return signals.status_for(status);
}

bool Window_host::next_event(SDL_Event& event, int x_fd) {
    if (!wake_pipe_ || x_fd < 0) return SDL_WaitEventTimeout(&event, idle_wait_ms) != 0;
    // Events Xlib has already read (while presenting) are not on the
    // connection any more: they are taken before waiting on it.
    if (SDL_PollEvent(&event) != 0) return true;
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_pipe_->read_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, idle_wait_ms);
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) wake_pipe_->drain();
    // A wake-up from the machine alone brings no events (SDL was asked
    // just before the wait): SDL is asked again only when the X connection
    // has something or the wait timed out.
    if (ready > 0 && fds[0].revents == 0) return false;
    return SDL_PollEvent(&event) != 0;
}

void Window_host::wake(Wake_code code) {
    if (wake_pipe_) {
        wake_pipe_->wake(static_cast<unsigned char>(code));
        return;
    }
    if (wake_quietly_) return;
    SDL_Event event{};
    event.type = wake_event_;
    event.user.code = static_cast<Sint32>(code);
    SDL_PushEvent(&event);
}

void Window_host::take_frame(std::unique_ptr<pc::Screen_state>& state) {
    if (frames_.offer(state)) wake(Wake_code::frame);
}

void Window_host::tell_look_notice(Window_view& view) {
    const std::string notice = view.take_look_notice();
    if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
}

void Window_host::show_latest(Window_view& view, bool whole) {
    if (frames_.take(shown_)) {
        have_shown_ = true;
        renderer_.update(*shown_, font_);
        if (!whole) {
            view.present(renderer_.picture(), renderer_.changed_bands());
            tell_look_notice(view);
            return;
        }
    }
    if (whole && have_shown_) view.present_again(renderer_.picture());
    tell_look_notice(view);
}

std::string Window_host::title(const Program& program, const pc::Machine& machine) const {
    std::string t = program.name;
    if (machine.paused()) t += " (paused)";
    return t;
}

void Window_host::loop(pc::Machine& machine, const Program& program, Window_view& view, X11_target* target,
                       Audio_output* audio) {
    bool paused_shown = false;
    const int x_fd = view.x_connection_fd();
    // The sound device opens once the first picture is shown (or when none
    // came within the idle wait), so that its start does not delay it.
    const std::int64_t open_audio_by_ns = pc::Machine_clock::host_ns() + std::int64_t{idle_wait_ms} * 1'000'000;
    for (;;) {
        SDL_Event event;
        bool redraw = false;
        if (next_event(event, x_fd)) {
            do {
                if (event.type == wake_event_) continue;
                switch (event.type) {
                case SDL_QUIT: // the window's close button
                    machine.request_quit();
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE) machine.request_quit();
                    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        event.window.event == SDL_WINDOWEVENT_EXPOSED)
                        redraw = true;
                    break;
                case SDL_SYSWMEVENT:
                    if (view.system_event(event.syswm.msg)) redraw = true;
                    break;
                case SDL_KEYDOWN: {
                    if (target != nullptr) break;
                    const SDL_Keysym& k = event.key.keysym;
                    switch (host_action_for(k.sym, k.mod)) {
                    case Host_action::toggle_fullscreen:
                        if (event.key.repeat == 0) view.toggle_fullscreen();
                        break;
                    case Host_action::toggle_pause:
                        if (event.key.repeat != 0) break;
                        if (machine.paused())
                            machine.resume();
                        else
                            machine.pause();
                        break;
                    case Host_action::screenshot:
                        if (event.key.repeat == 0 && have_shown_) {
                            try {
                                const picture::Rect r = view.picture_rect(renderer_.picture());
                                const std::string file =
                                    record::save_screenshot(*shown_, program.name, &font_, window_settings_.aspect,
                                                            {view.look_at(renderer_.picture()), r.width, r.height, {}});
                                std::fprintf(stderr, "%s: screenshot %s\n", program.name, file.c_str());
                            } catch (const std::exception& e) {
                                std::fprintf(stderr, "%s: no screenshot: %s\n", program.name, e.what());
                            }
                        }
                        break;
                    case Host_action::none:
                        if (const auto key = pc_key_for(k.sym, k.mod)) machine.post_key(*key);
                        break;
                    }
                    break;
                }
                case SDL_TEXTINPUT:
                    if (target != nullptr) break;
                    for (const pc::Key& key : pc_keys_for_text(event.text.text)) machine.post_key(key);
                    break;
                default: break;
                }
            } while (SDL_PollEvent(&event) != 0);
        }
        if (target != nullptr && target->poll()) {
            if (target->gone()) {
                wake_quietly_ = true;
                machine.request_quit();
            } else {
                view.foreign_resized(target->width(), target->height());
                redraw = true;
            }
        }
        if (exited_) return;
        if (target != nullptr && target->gone()) continue; // nothing to draw on
        if (machine.paused() != paused_shown) {
            paused_shown = machine.paused();
            view.set_title(title(program, machine));
        }
        show_latest(view, redraw);
        if (audio != nullptr && (have_shown_ || pc::Machine_clock::host_ns() >= open_audio_by_ns))
            audio->start_opening();
    }
}

} // namespace

namespace {

constexpr pc::Setting window_rows[] = {
    {"KOB_SCALE", "1..16", "the largest that fits the screen", "Window: starting size as a multiple of the picture.",
     pc::Value_rule::whole_number(1, 16)},
    {"KOB_FULLSCREEN", "0 | 1", "0", "Window: start in full screen.", pc::Value_rule::choice("0", "1")},
};

bool display_present() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

} // namespace

extern const Host_entry window_host = {
    "window",
    window_rows,
    {.interactive = true, .paced = true},
    &display_present,
    "with a display",
    [](const pc::Settings& settings) -> std::unique_ptr<Host> { return std::make_unique<Window_host>(settings); },
};

} // namespace platform::hosts

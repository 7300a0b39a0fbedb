/*
 * Runs the machine inside a browser page, with sleep_ns as the meeting point: when the machine
 * waits, it renders the sound that is due, brings the pause display up to date and gives the
 * browser its turn. The observer callbacks pass frames, tones and the exit on to web_page and
 * Web_audio as they come. The page's input methods reach the machine through machine_, which is
 * null before a run, so a key or tap then has no effect.
 */
#include "platform/hosts/web/host_web.h"

#include <cmath>

#include "platform/hosts/web/web_keys.h"
#include "platform/hosts/web/web_page.h"
#include "platform/pc/key_script.h"
#include "platform/pc/pc_keys.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"

namespace platform::hosts {

namespace {

constexpr double ns_per_ms = 1e6;

} // namespace

Web_host::Web_host(const pc::Settings& settings, const picture::Console_font& font)
    : settings_(settings),
      font_(font),
      audio_(sound::speaker_setting(settings)) {}

int Web_host::run(pc::Machine& machine, const Program& program) {
    machine_ = &machine;
    machine.add_observer(this);
    // The stretch without a turn is measured from the start of the run, not from the field's
    // initial 0.
    last_turn_host_ns_ = pc::Machine_clock::host_ns();
    sound_waits_for_start_ = machine.clock().running_ahead();
    web_page::start(program.name, picture::aspect_setting(settings_) == picture::Aspect::square,
                    sound::volume_setting(settings_));
    const int status = run_on_machine(machine, program);
    machine_ = nullptr;
    return status;
}

void Web_host::sleep_ns(std::int64_t ns) {
    if (machine_ != nullptr) {
        // Running ahead to a later start nothing sounds: the sound starts there.
        if (!machine_->clock().running_ahead()) {
            start_sound_once_shown(machine_->now_ns());
            audio_.play_until(machine_->now_ns());
        }
        show_pause_state();
    }
    // Browsers time in whole milliseconds: a shorter wait would end at
    // once, and the clock would ask again for the same wait.
    const double ms = ns > 0 ? std::ceil(static_cast<double>(ns) / ns_per_ms) : 0.0;
    // A wait of 1,200,000 ns arrives here as 2 ms; one of zero or less still calls the page, with
    // 0 ms.
    web_page::sleep_ms(ms);
    // Taken after the sleep, so that on_frame counts only the time since the browser gave control
    // back.
    last_turn_host_ns_ = pc::Machine_clock::host_ns();
}

// Works once a run: whichever comes first of a frame, a tone, the exit or a turn that is not
// running ahead fixes the start, and later calls return at once.
void Web_host::start_sound_once_shown(std::int64_t t_ns) {
    if (!sound_waits_for_start_) return;
    sound_waits_for_start_ = false;
    audio_.start_at(t_ns);
}

void Web_host::show_pause_state() {
    const bool paused = machine_->paused();
    // Checked at each turn, so the page hears of changes only, also of a pause that did not come
    // through toggle_pause.
    if (paused == paused_shown_) return;
    paused_shown_ = paused;
    web_page::show_paused(paused);
}

void Web_host::on_frame(const pc::Screen_state& state) {
    start_sound_once_shown(state.t_ns);
    const picture::Row_span redrawn = renderer_.update(state, font_);
    // Compares only the rows the renderer has just drawn again, so both updates have to see every
    // frame in the same order.
    const picture::Rect changed = page_picture_.update(renderer_.picture(), redrawn);
    web_page::draw(page_picture_.rgba(), page_picture_.width(), page_picture_.height(), changed,
                   static_cast<double>(state.t_ns) / ns_per_ms);
    // A machine that never waits (it fell behind the host) still lets the
    // page show what it drew.
    if (pc::Machine_clock::host_ns() - last_turn_host_ns_ > max_without_turn_ns) sleep_ns(0);
}

void Web_host::on_tone(std::int64_t t_ns, double freq_hz) {
    start_sound_once_shown(t_ns);
    audio_.set_tone(t_ns, freq_hz);
}

void Web_host::on_exit(std::int64_t t_ns, int status) {
    start_sound_once_shown(t_ns);
    // Passing true sends the last piece even when it is shorter than min_piece_samples.
    audio_.play_until(t_ns, true);
    web_page::show_end(status);
}

void Web_host::on_host_key(std::int64_t t_ns, pc::Key key) { web_page::key_typed(pc::key_script_item({t_ns, key})); }

int Web_host::key_down(const char* key, bool ctrl, bool alt, bool meta, bool repeat) {
    const Web_key k = web_key_for(key, ctrl, alt, meta);
    if (machine_ == nullptr) return static_cast<int>(Web_key_action::none);
    switch (k.action) {
    case Web_key_action::to_machine: machine_->post_key(k.key); break;
    case Web_key_action::toggle_pause:
        // A held key repeats; without this test the pause would flip on and off until it is let
        // go.
        if (!repeat) toggle_pause();
        break;
    case Web_key_action::toggle_fullscreen: // the page's own
    case Web_key_action::none: break;
    }
    return static_cast<int>(k.action);
}

void Web_host::tap() {
    if (machine_ != nullptr) machine_->post_key(pc_key(pc::Pc_key::space));
}

void Web_host::quit() {
    if (machine_ != nullptr) machine_->request_quit();
}

bool Web_host::toggle_pause() {
    if (machine_ == nullptr) return false;
    if (machine_->paused())
        machine_->resume();
    else
        machine_->pause();
    // Tells the page now instead of at the next turn, which then finds paused_shown_ already
    // right.
    show_pause_state();
    return machine_->paused();
}

} // namespace platform::hosts

// The web host: the machine on a page in a browser. The program runs on
// the page's own thread; each wait of the machine is a host turn that
// hands the browser control until the machine's next event is due, so the
// page never spins and stays responsive. Screen states are drawn as they
// are presented, the speaker plays through the page's Web Audio, and the
// page's keys reach the machine between turns.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hosts/host.h"
#include "platform/hosts/web/web_audio.h"
#include "platform/hosts/web/web_picture.h"
#include "platform/picture/render.h"

namespace platform::hosts {

class Web_host final : public Host, public pc::Host_turn, private pc::Machine_observer {
public:
    // The real clock looks at the browser's clock after this much charged
    // machine time (each look is a call out to the browser)...
    static constexpr std::int64_t sync_interval_ns = 1'000'000;
    // ...and rides out lags behind it up to this (a late timer, a busy page).
    static constexpr std::int64_t max_lag_ns = 100'000'000;
    // A wait is one turn: the page ends a turn early for its input (a key,
    // the pause key, the end), so waits need no shorter pieces.
    static constexpr std::int64_t max_sleep_ns = 250'000'000;
    // Waits that end this near pass at once (the page schedules the sound
    // 60 ms ahead of its audio clock by machine time): about one turn a
    // picture instead of one for every timer interrupt the program waits for.
    static constexpr std::int64_t wait_ahead_ns = 35'000'000;
    static constexpr std::int64_t max_lead_ns = 40'000'000;
    // Longest stretch of host time without a turn while frames are drawn.
    static constexpr std::int64_t max_without_turn_ns = 50'000'000;

    Web_host(const pc::Settings& settings, const picture::Console_font& font);

    // Give the machine this host as its host turn before it is built.
    int run(pc::Machine& machine, const Program& program) override;

    // Host turn
    void sleep_ns(std::int64_t ns) override;
    pc::Real_clock_pacing pacing() const override {
        return {.sync_interval_ns = sync_interval_ns,
                .max_lead_ns = max_lead_ns,
                .max_lag_ns = max_lag_ns,
                .max_sleep_ns = max_sleep_ns,
                .wait_ahead_ns = wait_ahead_ns,
                .settle_for_tones = false};
    }

    // The page's input, between turns.
    // Returns the Web_key_action the key press led to.
    int key_down(const char* key, bool ctrl, bool alt, bool meta, bool repeat);
    void tap();
    void quit();
    bool toggle_pause();

private:
    void on_frame(const pc::Screen_state& state) override;
    void on_tone(std::int64_t t_ns, double freq_hz) override;
    void on_exit(std::int64_t t_ns, int status) override;
    void on_host_key(std::int64_t t_ns, pc::Key key) override;
    void show_pause_state();
    // Once a machine that ran ahead to a later start is shown: the sound
    // starts at `t_ns`.
    void start_sound_once_shown(std::int64_t t_ns);

    pc::Settings settings_;
    picture::Console_font font_;
    pc::Machine* machine_ = nullptr;
    Web_audio audio_;
    picture::Screen_renderer renderer_;
    Web_picture page_picture_;
    std::int64_t last_turn_host_ns_ = 0;
    bool paused_shown_ = false;
    bool sound_waits_for_start_ = false;
};

} // namespace platform::hosts

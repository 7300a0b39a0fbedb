// The PC speaker through waveOut: watches the machine's tone changes and
// plays them a small fixed latency behind machine time, from a thread of
// its own that refills the device's buffers as each one finishes. Without
// a usable device it prints one warning line and the machine runs silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/sound/speaker_synth.h"

namespace platform::hosts {

class Win32_audio : public pc::Machine_observer {
public:
    // How far the sound runs behind machine time (besides what the device
    // holds in its buffers).
    static constexpr std::int64_t latency_ns = 30'000'000;
    // Machine time is estimated from the last event's stamp for at most
    // this long; past it the machine counts as standing still.
    static constexpr std::int64_t estimate_limit_ns = 100'000'000;

    // Make it before the program starts on `machine`, then add it as an
    // observer; the device opens at start_opening(). Tones from the start
    // on are kept and played once the device runs.
    Win32_audio(pc::Machine& machine, int volume);
    ~Win32_audio() override;
    Win32_audio(const Win32_audio&) = delete;
    Win32_audio& operator=(const Win32_audio&) = delete;

    // Opens the device on the sound thread (once), so that its start holds
    // up nothing else.
    void start_opening();
    bool playing() const { return playing_.load(); }

    void on_frame(const pc::Screen_state& state) override;
    void on_tone(std::int64_t t_ns, double freq_hz) override;
    void on_exit(std::int64_t t_ns, int status) override;

private:
    struct Tone {
        std::int64_t t_ns;
        double freq_hz;
    };

    void play();
    void fill(std::int16_t* out, std::size_t count);
    void stamp(std::int64_t t_ns);
    std::int64_t target_sample();

    pc::Machine& machine_;
    std::thread thread_;
    void* stop_event_ = nullptr; // a HANDLE
    std::atomic<bool> playing_{false};

    std::mutex mutex_; // guards the pending tones and the stamp
    std::vector<Tone> pending_;
    std::int64_t stamp_machine_ns_ = 0;
    std::int64_t stamp_host_ns_ = 0;

    sound::Speaker_synth synth_; // sound thread only
};

} // namespace platform::hosts

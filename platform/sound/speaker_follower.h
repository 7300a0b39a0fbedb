// Follows the machine's speaker for a sound device: keeps the tone changes
// the machine reports and renders them a small fixed latency behind
// machine time, as the device asks for samples from a thread of its own.
// The sound outputs of the hosts own one each and add it as the machine's
// observer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/sound/speaker_synth.h"

namespace platform::sound {

class Speaker_follower : public pc::Machine_observer {
public:
    // How far the sound runs behind machine time (besides what the device
    // holds in its buffers).
    static constexpr std::int64_t latency_ns = 30'000'000;
    // Machine time is estimated from the last event's stamp for at most
    // this long; past it the machine counts as standing still.
    static constexpr std::int64_t estimate_limit_ns = 100'000'000;

    // Make it before the program starts on `machine`; `device_buffer_samples`
    // is how many samples the device asks for at a time. Tones from the
    // start on are kept until the device first asks.
    Speaker_follower(pc::Machine& machine, std::int64_t device_buffer_samples, int volume,
                     Speaker speaker = Speaker::ideal);
    Speaker_follower(const Speaker_follower&) = delete;
    Speaker_follower& operator=(const Speaker_follower&) = delete;

    void on_frame(const pc::Screen_state& state) override;
    void on_tone(std::int64_t t_ns, double freq_hz) override;
    void on_exit(std::int64_t t_ns, int status) override;

    // Renders the device's next `count` samples (device thread only).
    void fill(std::int16_t* out, std::size_t count);

private:
    struct Tone {
        std::int64_t t_ns;
        double freq_hz;
    };

    void stamp(std::int64_t t_ns);
    std::int64_t target_sample();

    pc::Machine& machine_;
    const std::int64_t jump_samples_;
    const std::int64_t jump_reserve_samples_;

    std::mutex mutex_; // guards the pending tones and the stamp
    std::vector<Tone> pending_;
    std::int64_t stamp_machine_ns_ = 0;
    std::int64_t stamp_host_ns_ = 0;

    Speaker_synth synth_; // device thread only
};

} // namespace platform::sound

#include "platform/sound/speaker_follower.h"

#include <algorithm>

namespace platform::sound {

// Further behind machine time than two device buffers (after the machine
// stood still for a while), the sound jumps ahead instead of keeping the
// extra delay. A jump leaves half a buffer of sound in hand: the device's
// calls come a little unevenly, and one that finds nothing made yet holds
// the tone, lengthening it.
Speaker_follower::Speaker_follower(pc::Machine& machine, std::int64_t device_buffer_samples, int volume,
                                   Speaker speaker)
    : machine_(machine),
      jump_samples_(2 * device_buffer_samples),
      jump_reserve_samples_(device_buffer_samples / 2),
      synth_(volume, speaker) {
    stamp_machine_ns_ = machine.now_ns();
    stamp_host_ns_ = pc::Machine_clock::host_ns();
}

// With the real clock a machine time has its host time, which the stamp
// takes rather than the moment the event arrives: the machine may be a
// little ahead of the host or behind it.
void Speaker_follower::stamp(std::int64_t t_ns) {
    stamp_machine_ns_ = t_ns;
    stamp_host_ns_ = machine_.clock().host_ns_at(t_ns).value_or(pc::Machine_clock::host_ns());
}

void Speaker_follower::on_frame(const pc::Screen_state& state) {
    std::lock_guard lock(mutex_);
    stamp(state.t_ns);
}

void Speaker_follower::on_tone(std::int64_t t_ns, double freq_hz) {
    std::lock_guard lock(mutex_);
    pending_.push_back({t_ns, freq_hz});
    stamp(t_ns);
}

void Speaker_follower::on_exit(std::int64_t t_ns, int) {
    std::lock_guard lock(mutex_);
    stamp(t_ns);
}

std::int64_t Speaker_follower::target_sample() {
    std::lock_guard lock(mutex_);
    for (const Tone& t : pending_) synth_.set_tone(t.t_ns, t.freq_hz);
    pending_.clear();
    const std::int64_t since_ns = std::min(pc::Machine_clock::host_ns() - stamp_host_ns_, estimate_limit_ns);
    return Speaker_synth::sample_at(stamp_machine_ns_ + since_ns - latency_ns);
}

// Renders in machine time. The first samples (and any the machine has not
// reached yet) hold the sound as it is: they set the device's distance
// behind the machine. While the machine is paused the sound holds still.
void Speaker_follower::fill(std::int16_t* out, std::size_t count) {
    const std::int64_t target = target_sample();
    std::size_t ready = 0;
    if (!machine_.paused()) {
        const auto wanted = static_cast<std::int64_t>(count);
        if (target - synth_.position() > wanted + jump_samples_)
            synth_.skip_to(target - wanted - jump_reserve_samples_);
        ready = static_cast<std::size_t>(std::clamp<std::int64_t>(target - synth_.position(), 0, wanted));
    }
    synth_.render(out, ready);
    synth_.hold(out + ready, count - ready);
}

} // namespace platform::sound

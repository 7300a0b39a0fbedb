/*
 * Keeps the last byte written to port 61h. The tone is not stored: tone_hz works it out at each
 * call from that byte and channel 2 of the 8254.
 */
#include "platform/pc/speaker.h"

#include <utility>

#include "platform/pc/pit.h"

namespace platform::pc {

void Speaker::attach_ports(Port_table& ports, std::function<void()> written) {
    written_ = std::move(written);
    // The table keeps `this`, so the speaker must stay at its address while the ports are used.
    ports.claim(
        control_port, this, [](void* speaker, word, std::int64_t) { return static_cast<Speaker*>(speaker)->port61_; },
        [](void* speaker, word, byte value, std::int64_t) {
            Speaker& s = *static_cast<Speaker*>(speaker);
            s.port61_ = value;
            // Runs after the store, so the callback already sees the new byte.
            if (s.written_) s.written_();
        });
}

double Speaker::tone_hz(const Pit8254& pit) const {
    if ((port61_ & tone_bits) != tone_bits) return 0.0;
    const Pit8254::Channel& c = pit.channel(2);
    if (c.mode != pit_command::mode_square_wave) return 0.0;
    const double hz = static_cast<double>(Pit8254::input_hz) / static_cast<double>(c.count);
    // Above about 20 kHz nobody hears a tone (and no program here asks).
    return hz > 20000.0 ? 0.0 : hz;
}

} // namespace platform::pc

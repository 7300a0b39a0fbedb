#include "platform/pc/speaker.h"

#include "platform/pc/pit.h"

namespace platform {

double Speaker::tone_hz(const Pit8254& pit) const {
    if ((port61_ & (gate_bit | data_bit)) != (gate_bit | data_bit)) return 0.0;
    const Pit8254::Channel& c = pit.channel(2);
    if (c.mode != 3) return 0.0;
    const double hz = static_cast<double>(Pit8254::input_hz) / static_cast<double>(c.count);
    // Above about 20 kHz nobody hears a tone (and no program here asks).
    return hz > 20000.0 ? 0.0 : hz;
}

} // namespace platform

/*
 * Describes the volume and speaker settings as table rows and converts their configured values
 * into what the speaker synthesis takes.
 */
#include "platform/sound/sound_settings.h"

namespace platform::sound {

namespace {

constexpr pc::Setting rows[] = {
    {"KOB_VOLUME", "0..100", "50", "Speaker volume; 50 gives a peak of about -12 dBFS.",
     pc::Value_rule::whole_number(0, 100)},
    {"KOB_SPEAKER", "ideal | small", "ideal",
     "The speaker heard in the window, the terminal, the page, the WAV and videos: the ideal square wave, or a "
     "small speaker in a PC case (high-pass 120 Hz, 3rd order; low-pass 4.8 kHz, 2nd order; as loud at 500 Hz).",
     pc::Value_rule::choice("ideal", "small")},
};

} // namespace

std::span<const pc::Setting> sound_settings() { return rows; }

// The fallback repeats the default text in the row above; change both together.
int volume_setting(const pc::Settings& settings) { return settings.whole_number("KOB_VOLUME", 50); }

} // namespace platform::sound

namespace platform::sound {

Speaker speaker_setting(const pc::Settings& settings) {
    // Any text other than "small" gives the ideal speaker, so a further choice in the row needs a
    // case here.
    return settings.text("KOB_SPEAKER") == "small" ? Speaker::small : Speaker::ideal;
}

} // namespace platform::sound

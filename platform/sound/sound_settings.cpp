#include "platform/sound/sound_settings.h"

namespace platform::sound {

namespace {

constexpr pc::Setting rows[] = {
    {"KOB_VOLUME", "0..100", "50", "Speaker volume; 50 gives a peak of about -12 dBFS.",
     pc::Value_rule::whole_number(0, 100)},
};

} // namespace

std::span<const pc::Setting> sound_settings() { return rows; }

int volume_setting(const pc::Settings& settings) { return settings.whole_number("KOB_VOLUME", 50); }

} // namespace platform::sound

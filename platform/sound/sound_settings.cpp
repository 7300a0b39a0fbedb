#include "platform/sound/sound_settings.h"

namespace platform {

namespace {

constexpr Setting rows[] = {
    {"KOB_VOLUME", "0..100", "50", "Speaker volume; 50 gives a peak of about -12 dBFS.",
     Value_rule::whole_number(0, 100)},
};

} // namespace

std::span<const Setting> sound_settings() { return rows; }

int volume_setting(const Settings& settings) { return settings.whole_number("KOB_VOLUME", 50); }

} // namespace platform

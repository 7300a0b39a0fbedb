// The speaker's settings, which every host and recording that sounds reads
// alike.
#pragma once

#include <span>

#include "platform/pc/settings.h"
#include "platform/sound/speaker_synth.h"

namespace platform::sound {

std::span<const pc::Setting> sound_settings();

int volume_setting(const pc::Settings& settings); // 0..100
Speaker speaker_setting(const pc::Settings& settings);

} // namespace platform::sound

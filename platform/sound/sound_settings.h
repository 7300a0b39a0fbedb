// The speaker's setting, which every host and recording that sounds reads
// alike.
#pragma once

#include <span>

#include "platform/pc/settings.h"

namespace platform {

std::span<const Setting> sound_settings();

int volume_setting(const Settings& settings); // 0..100

} // namespace platform

// Settings that every host and recording showing the machine reads alike:
// the pixel shape, the console font and the speaker's volume.
#pragma once

#include <span>
#include <string>

#include "platform/pc/settings.h"

namespace platform {

// Pixel shape: 1.2 times as tall as wide, as on the monitors of the time,
// or square.
enum class Aspect { classic, square };

std::span<const Setting> presentation_settings();

Aspect aspect_setting(const Settings& settings);
int volume_setting(const Settings& settings);         // 0..100
std::string font_setting(const Settings& settings);   // empty: the default font

} // namespace platform
